/*
 * Keeps a stack of text windows, each record holding the screen cells its window covered, so that
 * closing from the top down brings the earlier picture back. paint_desktop fills the screen and
 * restarts the stack with the desktop as record 0. open_window composes frame, title and shadow in
 * memory before writing them out in one go. close_window writes the saved cells back and hands
 * text area, colour and cursor to the window beneath.
 */
#include "sender/ui/window_stack.h"

#include <new>

#include "platform/screen/conio.h"
#include "sender/ui/alarms.h"
#include "sender/ui/draw.h"
#include "sender/ui/mouse.h"

namespace ui {

WindowRecord window_stack[kWindowStackSize];
std::uint16_t window_depth = 0;
std::uint16_t video_segment = 0xB800;
std::uint16_t open_window_count = 0;
std::uint16_t saved_text_mode = screen::C80;

namespace {

// The nothrow form gives null on failure, which ends in fatal_out_of_memory instead of an
// exception, so callers use the result unchecked.
std::unique_ptr<screen::Cell[]> allocate(int cells) {
  std::unique_ptr<screen::Cell[]> p(new (std::nothrow) screen::Cell[static_cast<std::size_t>(cells)]);
  if (!p) fatal_out_of_memory();
  return p;
}

// Rectangles of a window may reach past the screen's edge (the shadow of a
// window on the last column); those cells read as blanks and are not written.
void read_rect(int left, int top, int right, int bottom, screen::Cell* out) {
  // Rectangles are 1-based with both ends included, as in conio, while screen cells count from 0.
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) *out++ = screen::at(c - 1, r - 1);
}

void write_rect(int left, int top, int right, int bottom, const screen::Cell* in) {
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) screen::put(c - 1, r - 1, *in++);
}

}  // namespace

void paint_desktop(std::uint8_t ch, std::uint8_t colour) {
  conio::text_info ti;
  conio::gettextinfo(&ti);
  int width = ti.screenwidth, height = ti.screenheight;
  conio::window(1, 1, width, height);
  conio::textattr(colour);

  auto image = allocate(width * height);
  unsigned k = 0;
  for (int r = 0; r < height; ++r) {
    // At 80 columns a row takes 27 blocks of three cells, so k grows by 29 a row and its parity
    // flips: row 0 starts at 2 with colour - 12, row 1 at 31 with colour, giving a checkerboard.
    k += 2;
    for (int c = 0; c < width; c += 3, ++k) {
      std::uint8_t attr = (k & 1) ? colour : static_cast<std::uint8_t>(colour - 12);
      for (int i = c; i < c + 3 && i < width; ++i) image[static_cast<std::size_t>(r * width + i)] = {ch, attr};
    }
  }
  write_rect(1, 1, width, height, image.get());
  image.reset();

  // Saved images are dropped unwritten, as the repaint has replaced what they covered; windows
  // still open are forgotten.
  for (WindowRecord& w : window_stack) w.saved.reset();
  window_depth = 0;
  WindowRecord& desk = window_stack[0];
  desk.left = 1;
  desk.top = 1;
  desk.right = static_cast<std::uint8_t>(width);
  desk.bottom = static_cast<std::uint8_t>(height);
  desk.colour = colour;
  video_segment = ti.currmode == screen::MONO ? 0xB000 : 0xB800;
}

void open_window(int left, int top, int right, int bottom, std::string_view title, std::uint8_t colour,
                 std::uint16_t flags) {
  // Callers nest at most 12 windows; one more would have no record to live
  // in, which is as fatal as having no memory for its image.
  if (window_depth + 1 >= kWindowStackSize) fatal_out_of_memory();
  WindowRecord& below = window_stack[window_depth];
  // Read before conio::window below homes the cursor; close_window restores it from this record.
  below.cursor_column = static_cast<std::uint8_t>(conio::wherex());
  below.cursor_row = static_cast<std::uint8_t>(conio::wherey());
  ++window_depth;
  WindowRecord& rec = window_stack[window_depth];
  rec.left = static_cast<std::uint8_t>(left);
  rec.top = static_cast<std::uint8_t>(top);
  rec.right = static_cast<std::uint8_t>(right);
  rec.bottom = static_cast<std::uint8_t>(bottom);
  rec.colour = colour;

  const int w = right - left + 1, h = bottom - top + 1;
  const int iw = w + 2;
  // Two more columns and one more row make room for the shadow: a 48 by 9 window saves 50 by 10
  // cells.
  rec.saved = allocate(iw * (h + 1));
  auto work = allocate(iw * (h + 1));
  read_rect(left, top, right + 2, bottom + 1, rec.saved.get());
  // The work copy also starts from the screen, so the shadow can tint what lies there and the
  // cells it skips go back unchanged.
  read_rect(left, top, right + 2, bottom + 1, work.get());

  const FrameSet& f = (flags & kWinDoubleHorizontal) ? kDoubleHorizontalFrame
                      : (flags & kWinDoubleVertical) ? kDoubleVerticalFrame
                      : (flags & kWinDouble)         ? kDoubleFrame
                                                     : kSingleFrame;
  const Bevel bevel = raised(colour);
  const std::uint8_t light = light_colour(colour);
  auto cell = [&](int i, int j) -> screen::Cell& { return work[static_cast<std::size_t>(i * iw + j)]; };

  for (int i = 0; i <= h; ++i) {
    for (int j = 0; j <= w + 1; ++j) {
      screen::Cell& c = cell(i, j);
      if (i < h && j < w) {
        bool top_row = i == 0, bottom_row = i == h - 1;
        bool left_col = j == 0, right_col = j == w - 1;
        c.ch = ' ';
        if (top_row || bottom_row) c.ch = f.horizontal;
        if (left_col || right_col) c.ch = f.vertical;
        if (!(flags & kWinRaised)) {
          c.attr = colour;
        } else if (top_row) {
          c.attr = right_col ? bevel.second : bevel.first;
        } else if (bottom_row) {
          c.attr = left_col ? bevel.first : bevel.second;
        } else if (left_col) {
          c.attr = bevel.first;
        } else if (right_col) {
          c.attr = bevel.second;
        } else {
          // The text area set below is cleared in `colour`, so this shade stays visible only in
          // the one-column margins beside the left and right edges.
          c.attr = light;
        }
      } else if ((j >= w && i >= 1) || (i == h && j >= 2)) {
        // The shadow starts one row down and two columns in, and changes only the attribute, so
        // the text under it still shows.
        c.attr = shadow_colour(c.attr);
      }
    }
  }
  cell(0, 0).ch = f.top_left;
  cell(0, w - 1).ch = f.top_right;
  cell(h - 1, 0).ch = f.bottom_left;
  cell(h - 1, w - 1).ch = f.bottom_right;

  int len = static_cast<int>(title.size());
  // Offset from the left edge, 2 unless a flag moves it: 17 characters centred in 48 columns start
  // at 24 - 8 - 1 = 15. Characters falling outside the top row are dropped.
  int p = 2;
  if (flags & kWinTitleRight)
    p = w - 1 - len;
  else if (flags & kWinTitleCentred)
    p = w / 2 - len / 2 - 1;
  for (int i = 0; i < len; ++i)
    if (p + i >= 0 && p + i < w)
      cell(0, p + i) = {static_cast<std::uint8_t>(title[static_cast<std::size_t>(i)]), colour};

  mouse_hide();
  write_rect(left, top, right + 2, bottom + 1, work.get());
  work.reset();

  conio::window(left + 2, top + 1, right - 2, bottom - 1);
  conio::textattr(colour);
  conio::clrscr();
  if (flags & kWinInnerFrame) draw_frame(left, top, right - 2, bottom - 2, colour, 0);
  mouse_show();
}

void close_window() {
  if (window_depth == 0) return;  // only the desktop: nothing to close
  mouse_hide();
  WindowRecord& rec = window_stack[window_depth];
  if (rec.saved) write_rect(rec.left, rec.top, rec.right + 2, rec.bottom + 1, rec.saved.get());
  rec.saved.reset();
  --window_depth;
  const WindowRecord& now = window_stack[window_depth];
  // The desktop has no frame and gets its whole rectangle back; other windows need the same insets
  // as in open_window.
  if (window_depth == 0)
    conio::window(now.left, now.top, now.right, now.bottom);
  else
    conio::window(now.left + 2, now.top + 1, now.right - 2, now.bottom - 1);
  conio::textattr(now.colour);
  // Comes after conio::window, since the position is relative to the text area.
  conio::gotoxy(now.cursor_column, now.cursor_row);
  mouse_show();
}

}  // namespace ui
