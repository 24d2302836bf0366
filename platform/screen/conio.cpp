/*
 * Keeps one shared text window, attribute and saved key half, and turns window coordinates into
 * 0-based cells of the cell screen. Text output from putch and cprintf goes through cputs, which
 * moves the cursor, wraps, and scrolls through line_feed and scroll_up. The cursor itself lives in
 * the screen layer and is read afresh for each character. Keys come from the BIOS layer, and getch
 * splits an extended one over two calls.
 */
#include "platform/screen/conio.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/files/console.h"
#include "platform/screen/pc.h"

namespace platform::conio {
namespace {

// The window edges are 1-based and inclusive, so a loop over 0-based cells runs from left - 1
// while below right.
struct State {
  int left = 1, top = 1, right = 80, bottom = 25;  // screen coordinates
  std::uint8_t attr = 7;
  std::uint8_t normattr = 7;
  int last_mode = screen::C80;
  int pending_scan = -1;  // second half of an extended key
};

State& st() {
  static State s;
  return s;
}

// Absolute 0-based cursor.
int cur_col() { return screen::cursor().col; }
int cur_row() { return screen::cursor().row; }

// Rows are copied from the top down, so each is read before it is overwritten. Cells outside the
// window stay as they are, and the freed bottom row takes the current attribute.
void scroll_up() {
  State& s = st();
  for (int r = s.top - 1; r < s.bottom - 1; ++r)
    for (int c = s.left - 1; c < s.right; ++c) screen::put(c, r, screen::at(c, r + 1));
  for (int c = s.left - 1; c < s.right; ++c) screen::put(c, s.bottom - 1, ' ', s.attr);
}

// Takes an absolute 0-based column: a plain '\n' passes the cursor's own column, a wrap passes the
// window's left edge.
void line_feed(int col) {
  State& s = st();
  int row = cur_row() + 1;
  if (row > s.bottom - 1) {
    scroll_up();
    row = s.bottom - 1;
  }
  screen::set_cursor(col, row);
}

void bell() {
  pc::sound(880);
  pc::delay(100);
  pc::nosound();
}

}  // namespace

void textmode(int mode) {
  State& s = st();
  // LASTMODE is resolved before last_mode is overwritten below; in the other order it would select
  // the mode already on.
  if (mode == screen::LASTMODE) mode = s.last_mode;
  s.last_mode = screen::mode();
  int rows = 25;
  if (mode == screen::C4350) {
    int can = pc::backend().max_rows();
    // A display of 60 rows gives 50, one of 45 gives 43, and one of 30 stays at 25 and is set up
    // as plain C80.
    rows = can >= 50 ? 50 : can >= 43 ? 43 : 25;
    if (rows == 25) mode = screen::C80;
  }
  screen::set_mode(mode, rows);
  s.left = 1;
  s.top = 1;
  s.right = screen::columns();
  s.bottom = rows;
  s.attr = s.normattr = 7;
  setcursortype(NORMALCURSOR);
}

void gettextinfo(text_info* info) {
  const State& s = st();
  info->winleft = static_cast<std::uint8_t>(s.left);
  info->wintop = static_cast<std::uint8_t>(s.top);
  info->winright = static_cast<std::uint8_t>(s.right);
  info->winbottom = static_cast<std::uint8_t>(s.bottom);
  info->attribute = s.attr;
  info->normattr = s.normattr;
  info->currmode = static_cast<std::uint8_t>(screen::mode());
  info->screenheight = static_cast<std::uint8_t>(screen::rows());
  info->screenwidth = static_cast<std::uint8_t>(screen::columns());
  info->curx = static_cast<std::uint8_t>(wherex());
  info->cury = static_cast<std::uint8_t>(wherey());
}

void window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > screen::columns() || bottom > screen::rows() || left > right || top > bottom)
    return;
  State& s = st();
  s.left = left;
  s.top = top;
  s.right = right;
  s.bottom = bottom;
  gotoxy(1, 1);
}

void textcolor(int colour) {
  State& s = st();
  // Bits 4 to 6, the background, are kept: attribute 0x17 with colour 0x8E becomes 0x9E.
  s.attr = static_cast<std::uint8_t>((s.attr & 0x70) | (colour & 0x8F));
}

void textbackground(int colour) {
  State& s = st();
  // Foreground and blink are kept, and only three bits of the colour count: 0x07 with colour 1
  // becomes 0x17, and colour 9 gives the same.
  s.attr = static_cast<std::uint8_t>((s.attr & 0x8F) | ((colour & 7) << 4));
}

void textattr(int attr) { st().attr = static_cast<std::uint8_t>(attr); }
int gettextattr() { return st().attr; }

void clrscr() {
  const State& s = st();
  for (int r = s.top - 1; r < s.bottom; ++r)
    for (int c = s.left - 1; c < s.right; ++c) screen::put(c, r, ' ', s.attr);
  gotoxy(1, 1);
}

void clreol() {
  const State& s = st();
  for (int c = cur_col(); c < s.right; ++c) screen::put(c, cur_row(), ' ', s.attr);
}

void gotoxy(int x, int y) {
  const State& s = st();
  if (x < 1 || y < 1 || x > s.right - s.left + 1 || y > s.bottom - s.top + 1) return;
  // In a window whose left edge is 10, x = 1 lands in 0-based column 9.
  screen::set_cursor(s.left - 1 + x - 1, s.top - 1 + y - 1);
}

// The inverse of gotoxy. With the cursor outside the window the result can be below 1 or beyond
// the window's width.
int wherex() { return cur_col() - (st().left - 1) + 1; }
int wherey() { return cur_row() - (st().top - 1) + 1; }

void setcursortype(int type) {
  bool mono = screen::mode() == screen::MONO;
  switch (type) {
    case NOCURSOR: screen::set_cursor_shape(0x20, 0); break;
    case SOLIDCURSOR: screen::set_cursor_shape(0, mono ? 13 : 7); break;
    default: screen::set_cursor_shape(mono ? 11 : 6, mono ? 12 : 7); break;
  }
}

// Control characters act here as they do in cputs. The result is the low byte, so a negative char
// comes back as 128 to 255.
int putch(int c) {
  char ch = static_cast<char>(c);
  cputs(std::string_view(&ch, 1));
  return c & 0xFF;
}

void cputs(std::string_view text) {
  const State& s = st();
  for (unsigned char ch : text) {
    // A cursor left outside the window writes from the window's corner.
    if (cur_col() < s.left - 1 || cur_col() > s.right - 1 || cur_row() < s.top - 1 || cur_row() > s.bottom - 1)
      screen::set_cursor(s.left - 1, s.top - 1);
    int col = cur_col();
    switch (ch) {
      case '\a': bell(); break;
      case '\b':
        // Backspace only moves the cursor: it erases nothing and stops at the window's first
        // column.
        if (col > s.left - 1) screen::set_cursor(col - 1, cur_row());
        break;
      case '\n': line_feed(col); break;
      case '\r': screen::set_cursor(s.left - 1, cur_row()); break;
      default:
        screen::put(col, cur_row(), ch, s.attr);
        // The wrap comes as soon as the last column is filled, not with the next character, so
        // writing the bottom right cell scrolls the window at once.
        if (col + 1 > s.right - 1)
          line_feed(s.left - 1);
        else
          screen::set_cursor(col + 1, cur_row());
    }
  }
}

int cprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  // The first pass only measures. It uses up its argument list, hence the copy, and ap stays fresh
  // for the second pass.
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) {
    va_end(ap);
    return n;
  }
  // One byte more than the text, for the zero vsnprintf writes; the resize below cuts it off
  // before output.
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), fmt, ap);
  va_end(ap);
  text.resize(static_cast<std::size_t>(n));
  cputs(text);
  return n;
}

// The caller's buffer must hold (right - left + 1) * (bottom - top + 1) cells. A refused rectangle
// leaves it untouched.
int gettext(int left, int top, int right, int bottom, screen::Cell* buf) {
  if (left < 1 || top < 1 || right > screen::columns() || bottom > screen::rows() || left > right || top > bottom)
    return 0;
  for (int r = top - 1; r < bottom; ++r)
    for (int c = left - 1; c < right; ++c) *buf++ = screen::at(c, r);
  return 1;
}

int puttext(int left, int top, int right, int bottom, const screen::Cell* buf) {
  if (left < 1 || top < 1 || right > screen::columns() || bottom > screen::rows() || left > right || top > bottom)
    return 0;
  for (int r = top - 1; r < bottom; ++r)
    for (int c = left - 1; c < right; ++c) screen::put(c, r, *buf++);
  return 1;
}

// A saved scan code counts as a waiting key, so a kbhit loop also collects the second half of an
// extended key.
int kbhit() { return st().pending_scan >= 0 || pc::key_waiting() ? 1 : 0; }

int getch() {
  State& s = st();
  if (s.pending_scan >= 0) {
    int scan = s.pending_scan;
    s.pending_scan = -1;
    return scan;
  }
  std::uint16_t key = pc::key_read();
  int ch = key & 0xFF;
  int scan = key >> 8;
  // Grey keys of the enhanced keyboard carry 0xE0; the character service
  // reports them like their keypad twins.
  if (ch == 0 || (ch == 0xE0 && scan != 0)) {
    // Key 0x4800 and its grey twin 0x48E0 both give 0 now and 0x48 on the next call; 0x00E0 has no
    // scan code and is returned as the character 0xE0.
    s.pending_scan = scan;
    return 0;
  }
  return ch;
}

void capture_console_screen() {
  const console::ScreenSink into_window = [](std::string_view text) { cputs(text); };
  console::set_screen_sink(into_window);
  console::set_out_sink(into_window);
}

void release_console_screen() {
  console::set_screen_sink(nullptr);
  console::set_out_sink(nullptr);
}

}  // namespace platform::conio
