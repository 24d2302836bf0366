/*
 * Works out the colours of bevelled edges and draws frames and centred text with them. A colour is
 * an attribute byte with the background in its high four bits; the light and dark edge colours are
 * derived from that background alone, so the text colour passed in does not affect a frame.
 * draw_frame also leaves the conio window set to the frame's inside.
 */
#include "sender/ui/draw.h"

#include <string>

#include "platform/screen/conio.h"
#include "platform/screen/screen.h"

namespace ui {

const FrameSet kSingleFrame{0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4};
const FrameSet kDoubleFrame{0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD};
const FrameSet kDoubleVerticalFrame{0xD6, 0xB7, 0xD3, 0xBD, 0xBA, 0xC4};
const FrameSet kDoubleHorizontalFrame{0xD5, 0xB8, 0xD4, 0xBE, 0xB3, 0xCD};

// The edge takes the bright partner of the background: 0x1E has background 1, so the foreground
// becomes 9 and the result 0x19. From background 8 up the foreground equals the background, as 128
// only repeats a bit already set.
std::uint8_t light_colour(std::uint8_t colour) {
  unsigned bg = (colour >> 4) & 15u;
  unsigned fg = bg < 8 ? bg + 8 : bg + 128;
  return static_cast<std::uint8_t>((bg << 4) | fg);
}

std::uint8_t dark_colour(std::uint8_t colour) { return static_cast<std::uint8_t>(((colour >> 4) & 15u) << 4); }

std::uint8_t shadow_colour(std::uint8_t attr_under) { return (attr_under & 0x80) ? 136 : 8; }

Bevel raised(std::uint8_t colour) { return {light_colour(colour), dark_colour(colour)}; }
Bevel sunken(std::uint8_t colour) { return {dark_colour(colour), light_colour(colour)}; }

void draw_frame(int left, int top, int right, int bottom, std::uint8_t colour, std::uint16_t flags) {
  const FrameSet& f = (flags & kFrameDoubleHorizontal) ? kDoubleHorizontalFrame
                      : (flags & kFrameDoubleVertical) ? kDoubleVerticalFrame
                      : (flags & kFrameDouble)         ? kDoubleFrame
                                                       : kSingleFrame;
  Bevel b = (flags & kFrameRaised) ? raised(colour) : sunken(colour);
  screen::put(left, top, f.top_left, b.first);
  screen::put(left, bottom, f.bottom_left, b.first);
  for (int c = left + 1; c < right; ++c) {
    screen::put(c, top, f.horizontal, b.first);
    screen::put(c, bottom, f.horizontal, b.second);
  }
  screen::put(right, top, f.top_right, b.second);
  screen::put(right, bottom, f.bottom_right, b.second);
  for (int r = top + 1; r < bottom; ++r) {
    screen::put(left, r, f.vertical, b.first);
    screen::put(right, r, f.vertical, b.second);
  }
  // conio windows count from 1 and screen::put from 0: a frame from column 12 to 60 has its inside
  // at 13 to 59, which is 14 to 60 here. The attribute is set first because clrscr fills with it.
  conio::window(left + 2, top + 2, right, bottom);
  conio::textattr(colour);
  conio::clrscr();
}

void put_centered_text(int column, int row, std::string_view text, std::uint8_t colour, int width) {
  int len = static_cast<int>(text.size());
  // With width 20 and 4 characters, 9 blanks precede the text and 7 follow. Longer text is not cut
  // to width, only to 79 cells.
  int pad = (width - len) / 2 + 1;
  std::string out(pad > 0 ? static_cast<std::size_t>(pad) : 0, ' ');
  out += text;
  if (static_cast<int>(out.size()) < width) out.resize(static_cast<std::size_t>(width), ' ');
  if (out.size() > 79) out.resize(79);
  for (std::size_t i = 0; i < out.size(); ++i)
    screen::put(column + static_cast<int>(i), row, static_cast<std::uint8_t>(out[i]), colour);
}

}  // namespace ui
