// Direct writes into the text page: colours of the bevel, frame character
// sets, frames and padded status texts. Cell coordinates unless named
// otherwise.
#pragma once

#include <cstdint>
#include <string_view>

namespace ui {

// Same background, a bright foreground (the raised edge of a bevel).
std::uint8_t light_colour(std::uint8_t colour);
// Black on the same background (the shaded edge).
std::uint8_t dark_colour(std::uint8_t colour);
// Dark grey on black; blinking where the cell under it blinked.
std::uint8_t shadow_colour(std::uint8_t attr_under);

struct FrameSet {
  std::uint8_t top_left, top_right, bottom_left, bottom_right, vertical, horizontal;
};
extern const FrameSet kSingleFrame;
extern const FrameSet kDoubleFrame;
extern const FrameSet kDoubleVerticalFrame;
extern const FrameSet kDoubleHorizontalFrame;

// The two colours of the bevel rule.
struct Bevel {
  std::uint8_t first;   // top-left corner, top edge, left edge, bottom-left corner
  std::uint8_t second;  // top-right corner, right edge, bottom edge, bottom-right corner
};
Bevel raised(std::uint8_t colour);
Bevel sunken(std::uint8_t colour);

// Flags of draw_frame.
enum : std::uint16_t {
  kFrameRaised = 1,
  kFrameDouble = 2,
  kFrameDoubleVertical = 4,
  kFrameDoubleHorizontal = 8,
};

// A frame straight into the text page; its inside, (left + 2, top + 2) -
// (right, bottom) in window coordinates, becomes the text window with text
// colour `colour`, cleared.
void draw_frame(int left, int top, int right, int bottom, std::uint8_t colour, std::uint16_t flags);

// The text centred in a field of `width` cells, padded with blanks.
void put_centered_text(int column, int row, std::string_view text, std::uint8_t colour, int width);

}  // namespace ui
