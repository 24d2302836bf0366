/*
 * Draws push buttons in text cells and reports which one was clicked or typed. draw_button paints
 * a button and stores what it painted in the list at button_list, so a button can be found only
 * after it has been drawn. poll_buttons and button_under_mouse walk that list but heed only the
 * ids the caller passes, so buttons drawn elsewhere may stay in it without answering.
 */
#include "sender/ui/buttons.h"

#include <cstring>
#include <new>

#include "platform/files/console.h"
#include "platform/files/exit.h"
#include "platform/screen/conio.h"
#include "platform/screen/pc.h"
#include "platform/screen/screen.h"
#include "sender/ui/draw.h"
#include "sender/ui/hover_help.h"
#include "sender/ui/keys.h"
#include "sender/ui/mouse.h"
#include "sender/ui/window_stack.h"

namespace ui {

ButtonRecord* button_list = nullptr;
std::uint16_t help_window_open = 0;

namespace {

const FrameSet& frame_of(std::uint16_t flags) {
  if (flags & kButtonDoubleHorizontal) return kDoubleHorizontalFrame;
  if (flags & kButtonDoubleVertical) return kDoubleVerticalFrame;
  if (flags & kButtonDouble) return kDoubleFrame;
  return kSingleFrame;
}

// An id already in the list has its record overwritten, so redrawing or moving a button adds no
// second entry; a new id is linked after the last record.
void register_button(int x, int y, std::string_view caption, std::uint16_t colour, std::uint16_t flags,
                     std::uint16_t hot_position, std::uint16_t hot_colour, std::uint16_t key, char id) {
  ButtonRecord* rec = button_list;
  ButtonRecord* last = nullptr;
  for (; rec && rec->id != id; rec = rec->next) last = rec;
  if (!rec) {
    rec = new (std::nothrow) ButtonRecord;
    if (!rec) {
      console::out("Errore allocazione memoria.");
      console::flush();
      pc::backend().leave_message("Errore allocazione memoria.\n");
      platform::terminate(1);
    }
    rec->id = id;
    (last ? last->next : button_list) = rec;
  }
  rec->column = static_cast<std::uint16_t>(x);
  rec->row = static_cast<std::uint16_t>(y);
  std::size_t n = caption.size() < sizeof rec->text - 1 ? caption.size() : sizeof rec->text - 1;
  std::memcpy(rec->text, caption.data(), n);
  rec->text[n] = '\0';
  rec->colour = colour;
  rec->flags = flags;
  rec->hot_position = hot_position;
  rec->hot_colour = hot_colour;
  rec->key = key;
}

// The area matches what draw_button paints, without the shadow: "OK" at column 10, row 5 takes
// columns 10 to 11 of that row, or with a frame columns 10 to 13 of rows 4 to 6.
bool hit(const ButtonRecord& b, int r, int c) {
  int x = b.column, y = b.row, n = static_cast<int>(std::strlen(b.text));
  if (b.flags & kButtonFramed) return y - 1 <= r && r <= y + 1 && x <= c && c <= x + n + 1;
  return r == y && x <= c && c <= x + n - 1;
}

bool accepted(std::string_view ids, char id) { return id != 0 && ids.find(id) != std::string_view::npos; }

}  // namespace

void draw_button(int x, int y, std::string_view caption, std::uint16_t colour, std::uint16_t flags,
                 std::uint16_t hot_position, std::uint16_t hot_colour, std::uint16_t key, char id) {
  // The same limit as the record's text, so the width drawn and the width hit() measures agree.
  if (caption.size() > 69) caption = caption.substr(0, 69);
  const int n = static_cast<int>(caption.size());
  const bool pressed = flags & kButtonPressed;
  const auto attr = static_cast<std::uint8_t>(colour);
  const auto shadow = static_cast<std::uint8_t>((conio::gettextattr() & 0xF0) | 8);

  mouse_hide();
  int first;  // column of the first caption character
  if (flags & kButtonFramed) {
    const FrameSet& f = frame_of(flags);
    Bevel b = pressed ? sunken(attr) : raised(attr);
    screen::put(x, y - 1, f.top_left, b.first);
    screen::put(x, y, f.vertical, b.first);
    screen::put(x, y + 1, f.bottom_left, b.first);
    for (int i = 1; i <= n; ++i) {
      screen::put(x + i, y - 1, f.horizontal, b.first);
      screen::put(x + i, y + 1, f.horizontal, b.second);
    }
    screen::put(x + n + 1, y - 1, f.top_right, b.second);
    screen::put(x + n + 1, y, f.vertical, b.second);
    screen::put(x + n + 1, y + 1, f.bottom_right, b.second);
    first = x + 1;
  } else {
    // A pressed plain button moves one cell right, onto its shadow's column, and the cell it
    // leaves is blanked.
    first = pressed ? x + 1 : x;
    if (pressed) screen::put(x, y, 0, shadow);
    if (flags == 0) {
      screen::put(x + n, y, 0xDC, shadow);
      for (int i = 1; i <= n; ++i) screen::put(x + i, y + 1, 0xDF, shadow);
    } else {
      for (int i = 1; i <= n; ++i) screen::put(x + i, y + 1, 0, shadow);
    }
  }
  for (int i = 0; i < n; ++i) {
    std::uint8_t a = attr;
    if (pressed)
      a = dark_colour(attr);
    else if (i + 1 == hot_position && hot_colour != 0)
      a = static_cast<std::uint8_t>(hot_colour);
    screen::put(first + i, y, static_cast<std::uint8_t>(caption[static_cast<std::size_t>(i)]), a);
  }

  if (pressed) {
    pc::delay(200);
    // The pressed bit is set here, so subtracting 1 clears just that bit. The second pass draws
    // the released button and registers it, which keeps the bit out of the record.
    draw_button(x, y, caption, colour, static_cast<std::uint16_t>(flags - 1), hot_position, hot_colour, key, id);
    mouse_hide();
    return;
  }
  register_button(x, y, caption, colour, flags, hot_position, hot_colour, key, id);
  mouse_hide();
}

char poll_buttons(std::string_view ids) {
  std::uint16_t key = read_key();
  mouse_service(3);
  int r = 0, c = 0;
  if (mouse.buttons & 1) {
    r = mouse.row_pixel / 8;
    c = mouse.column_pixel / 8;
  }
  for (ButtonRecord* b = button_list; b; b = b->next) {
    if (!accepted(ids, b->id)) continue;
    // A click is turned into the button's key, so both ways of choosing share the test below; a
    // button whose key is 0 never passes it.
    if (hit(*b, r, c)) key = b->key;
    if (key != 0 && key == b->key) {
      close_hover_help();
      // Drawing registers the button again and copies the caption into this same record; the copy
      // keeps source and target of that memcpy apart.
      ButtonRecord copy = *b;
      draw_button(copy.column, copy.row, copy.text, copy.colour, static_cast<std::uint16_t>(copy.flags + 1),
                  copy.hot_position, copy.hot_colour, copy.key, copy.id);
      return copy.id;
    }
  }
  return 0;
}

// Needs no mouse button held and reads no key, so a typed key is still there for poll_buttons.
char button_under_mouse(std::string_view ids) {
  mouse_service(3);
  int r = mouse.row_pixel / 8, c = mouse.column_pixel / 8;
  for (ButtonRecord* b = button_list; b; b = b->next)
    if (accepted(ids, b->id) && hit(*b, r, c)) return b->id;
  return 0;
}

}  // namespace ui
