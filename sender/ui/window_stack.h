// The desktop and the stack of overlapping framed windows with a drop
// shadow: closing a window puts back exactly the cells that were under it
// and under its shadow. Window coordinates (1-based) throughout.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/screen/screen.h"

namespace ui {

struct WindowRecord {
  // The cells under the window and its shadow: (left, top) - (right + 2,
  // bottom + 1), row by row.
  std::unique_ptr<screen::Cell[]> saved;
  std::uint8_t left = 0, top = 0, right = 0, bottom = 0;
  // Where the cursor was inside this window when the next one was opened.
  std::uint8_t cursor_column = 1, cursor_row = 1;
  std::uint8_t colour = 0;
};

constexpr int kWindowStackSize = 13;  // the desktop and 12 windows
extern WindowRecord window_stack[kWindowStackSize];
extern std::uint16_t window_depth;
extern std::uint16_t video_segment;  // 0xB000 in the monochrome mode, else 0xB800
// Windows the sender opened, counted, and not yet closed.
extern std::uint16_t open_window_count;
// The text mode found at start-up; every end of the program goes back to it.
extern std::uint16_t saved_text_mode;

// Flags of open_window.
enum : std::uint16_t {
  kWinRaised = 1,
  kWinTitleCentred = 2,
  kWinTitleRight = 4,
  kWinDouble = 8,
  kWinDoubleVertical = 16,
  kWinDoubleHorizontal = 32,
  kWinInnerFrame = 64,
};

void paint_desktop(std::uint8_t ch, std::uint8_t colour);
void open_window(int left, int top, int right, int bottom, std::string_view title, std::uint8_t colour,
                 std::uint16_t flags);
void close_window();

}  // namespace ui
