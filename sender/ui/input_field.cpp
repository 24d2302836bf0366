#include "sender/ui/input_field.h"

#include <algorithm>
#include <vector>

#include "platform/conio.h"
#include "platform/pc.h"
#include "platform/screen.h"
#include "sender/ui/mouse.h"

namespace ui {

std::uint16_t field_up_pressed = 0;

namespace {

void error_beep() {
  pc::sound(250);
  pc::delay(20);
  pc::nosound();
}

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void edit_field(int x, int y, int width, std::string& text, std::uint16_t flags, std::uint8_t colour) {
  if (width > 99) width = 99;
  if (width < 1) return;
  conio::text_info caller;
  conio::gettextinfo(&caller);
  const int caller_x = conio::wherex(), caller_y = conio::wherey();

  if (static_cast<int>(text.size()) > width) text.resize(static_cast<std::size_t>(width));
  const std::string at_entry = text;
  int n = static_cast<int>(text.size());
  while (n > 0 && text[static_cast<std::size_t>(n - 1)] == ' ') --n;
  // width visible cells and a spare one behind them; 0 is an empty cell.
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(width + 1), ' ');
  for (int i = 0; i < n; ++i) cells[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]);
  text = std::string(text, 0, static_cast<std::size_t>(n)) + std::string(static_cast<std::size_t>(width - n), ' ');

  int pos = 0;
  bool typed = false, insert = false;
  enum { Editing, Accepted, Cancelled } state = Editing;
  conio::window(x, y, x + width, y);
  conio::setcursortype(conio::NORMALCURSOR);
  auto cell = [&](int i) -> std::uint8_t& { return cells[static_cast<std::size_t>(i)]; };
  auto empty_all = [&] { std::fill(cells.begin(), cells.end(), 0); };

  while (state == Editing) {
    for (int i = 0; i < width; ++i) screen::put(x - 1 + i, y - 1, cell(i), colour);
    if (pos >= width) pos = width - 1;
    conio::gotoxy(pos + 1, 1);
    if (mouse.present) {
      mouse.buttons = 1;
      mouse_service(5);
      if (mouse.press_count > 0) {
        state = Accepted;
        break;
      }
      mouse.buttons = 2;
      mouse_service(5);
      if (mouse.press_count > 0) {
        empty_all();
        pos = 0;
      }
    }
    if (!conio::kbhit()) continue;
    int c = conio::getch();
    if (c == 0) {
      switch (conio::getch()) {
        case 83:  // Del
          for (int i = pos; i < width; ++i) cell(i) = cell(i + 1);
          cell(width) = ' ';
          break;
        case 71: pos = 0; break;  // Home
        case 79: {                // End
          typed = true;
          int p = width;
          while (p > 0 && cell(p - 1) == ' ') --p;
          pos = p < width - 1 ? p : width - 1;
          break;
        }
        case 75:  // Left
          if (pos == 0)
            error_beep();
          else
            --pos;
          break;
        case 77:  // Right
          typed = true;
          if (pos == width - 1) error_beep();
          ++pos;
          break;
        case 72: field_up_pressed = 1; state = Cancelled; break;  // Up
        case 80: state = Cancelled; break;                         // Down
        case 82:                                                   // Ins
          insert = !insert;
          if (insert)
            screen::set_cursor_shape(5, 14);
          else
            conio::setcursortype(conio::NORMALCURSOR);
          break;
        default: break;
      }
      continue;
    }
    if (c == 13) {
      state = Accepted;
      break;
    }
    if (c == 27) {
      state = Cancelled;
      break;
    }
    if (c == 8) {
      if (pos > 0) {
        --pos;
        for (int i = pos; i < width; ++i) cell(i) = cell(i + 1);
        cell(width) = ' ';
      }
      continue;
    }
    if (c < 32 || c > 175) continue;
    if (!typed) {
      empty_all();
      typed = true;
    }
    if ((flags & kFieldUpper) && c >= 'a' && c <= 'z') c -= 32;
    if ((flags & kFieldLower) && c >= 'A' && c <= 'Z') c += 32;
    if (((flags & kFieldDigits) && !(c >= '0' && c <= '9')) ||
        ((flags & kFieldCallsign) && !(c == '?' || c == '@' || is_letter(c)))) {
      error_beep();
      continue;
    }
    if (insert)
      for (int i = width; i > pos; --i) cell(i) = cell(i - 1);
    cell(pos) = static_cast<std::uint8_t>(c);
    ++pos;
  }

  if (state == Accepted) {
    int start = 0;
    while (start < width && cell(start) == ' ') ++start;
    if (start == width) start = 0;
    std::string out;
    for (int i = start; i < width && cell(i) != 0; ++i) out += static_cast<char>(cell(i));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    text = out;
  } else {
    text = at_entry;
  }

  if (insert) conio::setcursortype(conio::NORMALCURSOR);
  for (int i = 0; i < width; ++i) {
    std::uint8_t ch = i < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]) : ' ';
    screen::put(x - 1 + i, y - 1, ch, caller.attribute);
  }
  conio::window(caller.winleft, caller.wintop, caller.winright, caller.winbottom);
  conio::gotoxy(caller_x, caller_y);
}

}  // namespace ui
