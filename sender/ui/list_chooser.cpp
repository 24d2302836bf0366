#include "sender/ui/list_chooser.h"

#include <algorithm>
#include <memory>
#include <new>

#include "platform/conio.h"
#include "platform/pc.h"
#include "platform/screen.h"
#include "sender/ui/alarms.h"
#include "sender/ui/input_field.h"
#include "sender/ui/keys.h"
#include "sender/ui/mouse.h"
#include "sender/ui/window_stack.h"

namespace ui {

std::uint16_t list_preset = 0;
std::uint16_t list_close_after = 1;

namespace {

// Scroll bar and marker live in frame cells: only the character changes,
// the frame's bevel colour stays.
void put_char(int col, int row, std::uint8_t ch) { screen::put(col, row, ch, screen::at(col, row).attr); }

}  // namespace

int choose_from_list(int x, int y, int rows, std::string_view title, int count,
                     std::vector<std::string>& items, std::uint8_t colour, std::uint8_t highlight,
                     std::uint16_t flags) {
  count = std::min<int>(count, static_cast<int>(items.size()));
  if (count < 1) return -1;
  int W = 0;
  for (int i = 0; i < count; ++i) W = std::max(W, static_cast<int>(items[static_cast<std::size_t>(i)].size()));
  if (W < 1) W = 1;
  if (rows > count) rows = count;
  if (rows < 1) rows = 1;

  conio::setcursortype(conio::NOCURSOR);
  const std::uint16_t win_flags = flags & 0x7F;
  if (flags & kWinInnerFrame)
    open_window(x - 1, y - 1, x + W + 2, y + rows + 2, title, colour, win_flags);
  else
    open_window(x, y, x + W + 1, y + rows + 1, title, colour, win_flags);

  std::unique_ptr<screen::Cell[]> image(new (std::nothrow) screen::Cell[static_cast<std::size_t>(count * W)]);
  if (!image) fatal_out_of_memory();
  for (int i = 0; i < count; ++i) {
    const std::string& item = items[static_cast<std::size_t>(i)];
    for (int j = 0; j < W; ++j)
      image[static_cast<std::size_t>(i * W + j)] = {
          static_cast<std::uint8_t>(j < static_cast<int>(item.size()) ? item[static_cast<std::size_t>(j)] : ' '),
          colour};
  }
  auto bar = [&](int item, std::uint8_t attr) {
    for (int j = 0; j < W; ++j) image[static_cast<std::size_t>(item * W + j)].attr = attr;
  };

  int current = 0, top = 0, lit = -1;
  const int step = count / rows;
  bool redraw = true, home_flag = false, end_flag = false, edited = false;
  std::uint16_t key = 0;

  for (;;) {
    mouse_show();
    if (redraw) {
      mouse_hide();
      if (count > rows) {
        put_char(x + W, y - 1, 0x18);
        for (int r = 0; r < rows; ++r) put_char(x + W, y + r, 0xB0);
        put_char(x + W, y + rows, 0x19);
        put_char(x + W, y + std::min(current / step, rows - 1), 0xB2);
      }
      bar(current, highlight);
      lit = current;
      conio::puttext(x + 1, y + 1, x + W, y + rows, &image[static_cast<std::size_t>(top * W)]);
      if (count >= 2) put_char(x - 1, y, current == 0 ? 0x19 : current == count - 1 ? 0x18 : 0x12);
    }
    mouse_show();
    key = read_key();

    if (list_preset > 0) {
      if (list_preset >= count) list_preset = 0;
      if (current == list_preset) list_preset = 0;
      if (current < list_preset) key = kKeyDown;
    }

    if (mouse.present) {
      mouse.buttons = 1;
      mouse_service(5);
      if (mouse.press_count > 0) {
        int R = mouse.row_pixel / 8, C = mouse.column_pixel / 8;
        if (C == x + W && count > rows) {
          if (R == y - 1) key = kKeyPgUp;
          if (R == y + rows) key = kKeyPgDn;
        }
        if (y - 1 < R && R < y + rows && x - 1 < C && C < x + W) {
          int clicked = R - y + top;
          if (clicked == current) {
            put_char(C, R, 0xFB);
            key = kKeyEnter;
          } else {
            key = 0x00FF;
          }
          current = clicked;
          pc::delay(100);
        }
      }
      mouse.buttons = 2;
      mouse_service(5);
      if (mouse.press_count > 0) {
        if (!home_flag) {
          key = kKeyHome;
          home_flag = true;
          end_flag = false;
        } else if (!end_flag) {
          key = kKeyEnd;
          end_flag = true;
          home_flag = false;
        }
      }
    }

    bool done = false;
    switch (key) {
      case kKeyUp:
        if (current > 0) {
          --current;
          if (current < top) --top;
        }
        break;
      case kKeyDown:
        if (current < count - 1) {
          ++current;
          if (current > top + rows - 1) ++top;
        }
        break;
      case kKeyHome:
        if (current > 0) current = top = 0;
        break;
      case kKeyEnd:
        if (current < count - 1) {
          current = count - 1;
          top = count - rows;
        }
        break;
      case kKeyPgUp:
        if (current > 0) {
          current = current <= rows ? 0 : current - rows;
          top = current;
        }
        break;
      case kKeyPgDn:
        if (current < count - 1) {
          current = std::min(current + rows, count - 1);
          top = current - rows + 1;
        }
        break;
      case kKeyEnter:
      case kKeyEsc: done = true; break;
      case kKeyAltE:
        if (flags & kListEditable) {
          std::string& item = items[static_cast<std::size_t>(current)];
          do {
            edit_field(x + 1, y + current + 1, W, item, 1, 0x4F);
          } while (item.empty());
          conio::setcursortype(conio::NOCURSOR);
          list_preset = static_cast<std::uint16_t>(current);
          edited = done = true;
        }
        break;
      default: break;
    }
    if (done) break;
    redraw = key != 0;
    if (redraw && lit >= 0) bar(lit, colour);
  }

  image.reset();
  if (list_close_after) close_window();
  conio::setcursortype(conio::NORMALCURSOR);
  mouse_hide();
  if (edited) return -2;
  if (key == kKeyEsc) return -1;
  return current;
}

}  // namespace ui
