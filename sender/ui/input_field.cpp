/*
 * Edits one line of text in place on the screen. edit_field saves the caller's window and cursor,
 * then loops: draw the cells, look at the mouse, take one key if there is one. The keys change
 * only the cell buffer and the state; finish turns the cells into the caller's text, or puts the
 * old text back, once the state leaves Editing. Drawing comes first in each pass because it also
 * brings the cursor back into range.
 */
#include "sender/ui/input_field.h"

#include <algorithm>
#include <vector>

#include "platform/screen/conio.h"
#include "platform/screen/pc.h"
#include "platform/screen/screen.h"
#include "sender/ui/mouse.h"

namespace ui {

// Set to 1 when Up ends an edit and not cleared by edit_field, so a caller that tests it has to
// zero it beforehand.
std::uint16_t field_up_pressed = 0;

namespace {

void error_beep() {
  pc::sound(250);
  pc::delay(20);
  pc::nosound();
}

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// One edit of a field: width visible cells and a spare one behind them;
// 0 is an empty cell.
class Field {
 public:
  enum State { Editing, Accepted, Cancelled };

  Field(int x, int y, int width, std::string& text, std::uint16_t flags, std::uint8_t colour)
      : x_(x), y_(y), width_(width), text_(text), flags_(flags), colour_(colour) {
    // The cut comes before at_entry_ is taken, so a cancelled edit gives back the shortened text:
    // "ABCDE" in a field of 3 returns as "ABC".
    if (static_cast<int>(text_.size()) > width_) text_.resize(static_cast<std::size_t>(width_));
    at_entry_ = text_;
    int n = static_cast<int>(text_.size());
    while (n > 0 && text_[static_cast<std::size_t>(n - 1)] == ' ') --n;
    cells_.assign(static_cast<std::size_t>(width_ + 1), ' ');
    for (int i = 0; i < n; ++i) cell(i) = static_cast<std::uint8_t>(text_[static_cast<std::size_t>(i)]);
    // The caller's string holds the padded text while the edit runs; finish replaces it on either
    // way out.
    text_ = std::string(text_, 0, static_cast<std::size_t>(n)) + std::string(static_cast<std::size_t>(width_ - n), ' ');
  }

  State state() const { return state_; }

  void draw() {
    for (int i = 0; i < width_; ++i) screen::put(x_ - 1 + i, y_ - 1, cell(i), colour_);
    // Right or a character typed in the last cell leaves pos_ at width_; it is pulled back here
    // before the next key uses it as an index.
    if (pos_ >= width_) pos_ = width_ - 1;
    conio::gotoxy(pos_ + 1, 1);
  }

  // A left click accepts, a right click empties the field.
  void take_mouse() {
    mouse.buttons = 1;
    mouse_service(5);
    if (mouse.press_count > 0) {
      state_ = Accepted;
      return;
    }
    mouse.buttons = 2;
    mouse_service(5);
    if (mouse.press_count > 0) {
      empty_all();
      pos_ = 0;
    }
  }

  // A key with a scan code only: moving, deleting, leaving, Ins.
  void take_extended(int scan) {
    switch (scan) {
      case 83: delete_at(pos_); break;  // Del
      case 71: pos_ = 0; break;         // Home
      case 79: {                        // End
        typed_ = true;
        int p = width_;
        while (p > 0 && cell(p - 1) == ' ') --p;
        // The cursor goes just behind the last non-blank cell, but stays on the last cell when the
        // text fills the field.
        pos_ = p < width_ - 1 ? p : width_ - 1;
        break;
      }
      case 75:  // Left
        if (pos_ == 0)
          error_beep();
        else
          --pos_;
        break;
      case 77:  // Right
        typed_ = true;
        if (pos_ == width_ - 1) error_beep();
        ++pos_;
        break;
      case 72:
        field_up_pressed = 1;
        state_ = Cancelled;
        break;                             // Up
      case 80: state_ = Cancelled; break;  // Down
      case 82:                             // Ins
        insert_ = !insert_;
        // The changed cursor shape shows insert mode; finish has to undo it if the edit ends in
        // that mode.
        if (insert_)
          screen::set_cursor_shape(5, 14);
        else
          conio::setcursortype(conio::NORMALCURSOR);
        break;
      default: break;
    }
  }

  // Enter, Esc, Backspace, or a character for the field.
  void take_char(int c) {
    if (c == 13) {
      state_ = Accepted;
      return;
    }
    if (c == 27) {
      state_ = Cancelled;
      return;
    }
    if (c == 8) {
      if (pos_ > 0) delete_at(--pos_);
      return;
    }
    if (c < 32 || c > 175) return;
    // The first character typed replaces the text shown.
    if (!typed_) {
      // Right and End set typed_ as well, so moving into the text keeps it for editing. While
      // typed_ is false pos_ is still 0, and the new character lands in the first cell.
      empty_all();
      typed_ = true;
    }
    // Case is changed before the character is tested and stored.
    if ((flags_ & kFieldUpper) && c >= 'a' && c <= 'z') c -= 32;
    if ((flags_ & kFieldLower) && c >= 'A' && c <= 'Z') c += 32;
    if (((flags_ & kFieldDigits) && !(c >= '0' && c <= '9')) ||
        ((flags_ & kFieldCallsign) && !(c == '?' || c == '@' || is_letter(c)))) {
      error_beep();
      return;
    }
    // Shifts from the right so that no cell is overwritten before it is copied; the last visible
    // one moves to the spare. X typed at position 1 of "ABC" in a field of 3 shows "AXB", and
    // Backspace brings the C back.
    if (insert_)
      for (int i = width_; i > pos_; --i) cell(i) = cell(i - 1);
    cell(pos_) = static_cast<std::uint8_t>(c);
    ++pos_;
  }

  // The text accepted (without the blanks around it), or the text as it was;
  // shown in the caller's colour.
  void finish(std::uint8_t caller_attr) {
    if (state_ == Accepted) {
      int start = 0;
      while (start < width_ && cell(start) == ' ') ++start;
      // A field of blanks only is read from the start and trimmed to an empty text below.
      if (start == width_) start = 0;
      std::string out;
      // Reading ends at the first empty cell, so the zeros behind newly typed text never reach the
      // caller.
      for (int i = start; i < width_ && cell(i) != 0; ++i) out += static_cast<char>(cell(i));
      while (!out.empty() && out.back() == ' ') out.pop_back();
      text_ = out;
    } else {
      text_ = at_entry_;
    }
    if (insert_) conio::setcursortype(conio::NORMALCURSOR);
    // The whole width is painted again, which also removes leftovers of a longer text.
    for (int i = 0; i < width_; ++i) {
      const std::uint8_t ch =
          i < static_cast<int>(text_.size()) ? static_cast<std::uint8_t>(text_[static_cast<std::size_t>(i)]) : ' ';
      screen::put(x_ - 1 + i, y_ - 1, ch, caller_attr);
    }
  }

 private:
  std::uint8_t& cell(int i) { return cells_[static_cast<std::size_t>(i)]; }
  void empty_all() { std::fill(cells_.begin(), cells_.end(), 0); }
  void delete_at(int p) {
    for (int i = p; i < width_; ++i) cell(i) = cell(i + 1);
    cell(width_) = ' ';
  }

  const int x_, y_, width_;
  std::string& text_;
  const std::uint16_t flags_;
  const std::uint8_t colour_;
  std::string at_entry_;
  std::vector<std::uint8_t> cells_;
  int pos_ = 0;
  bool typed_ = false, insert_ = false;
  State state_ = Editing;
};

}  // namespace

void edit_field(int x, int y, int width, std::string& text, std::uint16_t flags, std::uint8_t colour) {
  if (width > 99) width = 99;
  if (width < 1) return;
  conio::text_info caller;
  // Window, colour and cursor are read before the field sets its own window, since that changes
  // them.
  conio::gettextinfo(&caller);
  const int caller_x = conio::wherex(), caller_y = conio::wherey();

  Field field(x, y, width, text, flags, colour);
  // With a window starting at the field, draw can place the cursor by pos_ alone.
  conio::window(x, y, x + width, y);
  conio::setcursortype(conio::NORMALCURSOR);
  while (field.state() == Field::Editing) {
    field.draw();
    if (mouse.present) {
      field.take_mouse();
      if (field.state() != Field::Editing) break;
    }
    // Polling instead of waiting in getch keeps the mouse answered while no key is typed.
    if (!conio::kbhit()) continue;
    const int c = conio::getch();
    // A 0 announces an extended key, whose scan code is the next value read.
    if (c == 0)
      field.take_extended(conio::getch());
    else
      field.take_char(c);
  }
  field.finish(caller.attribute);
  conio::window(caller.winleft, caller.wintop, caller.winright, caller.winbottom);
  // Cursor coordinates count from the window's corner, so the caller's window must be back first.
  conio::gotoxy(caller_x, caller_y);
}

}  // namespace ui
