#include "sender/ui/list_chooser.h"

#include <algorithm>
#include <memory>
#include <new>

#include "platform/screen/conio.h"
#include "platform/screen/pc.h"
#include "platform/screen/screen.h"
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

// One run of the chooser: the list's window, its image in cells, the bar.
class Chooser {
 public:
  Chooser(int x, int y, int rows, int count, std::vector<std::string>& items, std::uint8_t colour,
          std::uint8_t highlight, std::uint16_t flags)
      : x_(x), y_(y), rows_(rows), count_(count), items_(items), colour_(colour), highlight_(highlight), flags_(flags) {
    for (int i = 0; i < count_; ++i) W_ = std::max(W_, static_cast<int>(item(i).size()));
    if (W_ < 1) W_ = 1;
    if (rows_ > count_) rows_ = count_;
    if (rows_ < 1) rows_ = 1;
    step_ = count_ / rows_;
  }

  // Opens the window and fills the image of the items.
  void open(std::string_view title) {
    conio::setcursortype(conio::NOCURSOR);
    const std::uint16_t win_flags = flags_ & 0x7F;
    if (flags_ & kWinInnerFrame)
      open_window(x_ - 1, y_ - 1, x_ + W_ + 2, y_ + rows_ + 2, title, colour_, win_flags);
    else
      open_window(x_, y_, x_ + W_ + 1, y_ + rows_ + 1, title, colour_, win_flags);
    image_.reset(new (std::nothrow) screen::Cell[static_cast<std::size_t>(count_ * W_)]);
    if (!image_) fatal_out_of_memory();
    for (int i = 0; i < count_; ++i) {
      const std::string& text = item(i);
      for (int j = 0; j < W_; ++j)
        image_[static_cast<std::size_t>(i * W_ + j)] = {
            static_cast<std::uint8_t>(j < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(j)] : ' '),
            colour_};
    }
  }

  // The scroll bar, the highlight bar on the current item, the visible rows.
  void draw() {
    mouse_hide();
    if (count_ > rows_) {
      put_char(x_ + W_, y_ - 1, 0x18);
      for (int r = 0; r < rows_; ++r) put_char(x_ + W_, y_ + r, 0xB0);
      put_char(x_ + W_, y_ + rows_, 0x19);
      put_char(x_ + W_, y_ + std::min(current_ / step_, rows_ - 1), 0xB2);
    }
    bar(current_, highlight_);
    lit_ = current_;
    conio::puttext(x_ + 1, y_ + 1, x_ + W_, y_ + rows_, &image_[static_cast<std::size_t>(top_ * W_)]);
    if (count_ >= 2) put_char(x_ - 1, y_, current_ == 0 ? 0x19 : current_ == count_ - 1 ? 0x18 : 0x12);
  }
  // The bar leaves the item it was drawn on.
  void unlight() {
    if (lit_ >= 0) bar(lit_, colour_);
  }

  // A preset walks the bar down before the operator's keys count.
  std::uint16_t preset(std::uint16_t key) const {
    if (list_preset > 0) {
      if (list_preset >= count_) list_preset = 0;
      if (current_ == list_preset) list_preset = 0;
      if (current_ < list_preset) key = kKeyDown;
    }
    return key;
  }

  // The left button on the scroll arrows pages, on an item picks it (a
  // second click chooses it); the right button jumps to the first item,
  // then to the last.
  std::uint16_t mouse_key(std::uint16_t key) {
    mouse.buttons = 1;
    mouse_service(5);
    if (mouse.press_count > 0) {
      const int R = mouse.row_pixel / 8, C = mouse.column_pixel / 8;
      if (C == x_ + W_ && count_ > rows_) {
        if (R == y_ - 1) key = kKeyPgUp;
        if (R == y_ + rows_) key = kKeyPgDn;
      }
      if (y_ - 1 < R && R < y_ + rows_ && x_ - 1 < C && C < x_ + W_) {
        const int clicked = R - y_ + top_;
        if (clicked == current_) {
          put_char(C, R, 0xFB);
          key = kKeyEnter;
        } else {
          key = 0x00FF;
        }
        current_ = clicked;
        pc::delay(100);
      }
    }
    mouse.buttons = 2;
    mouse_service(5);
    if (mouse.press_count > 0) {
      if (!home_flag_) {
        key = kKeyHome;
        home_flag_ = true;
        end_flag_ = false;
      } else if (!end_flag_) {
        key = kKeyEnd;
        end_flag_ = true;
        home_flag_ = false;
      }
    }
    return key;
  }

  // Moves the bar or ends the choice; true when the chooser ends.
  bool apply(std::uint16_t key) {
    switch (key) {
      case kKeyUp:
        if (current_ > 0) {
          --current_;
          if (current_ < top_) --top_;
        }
        return false;
      case kKeyDown:
        if (current_ < count_ - 1) {
          ++current_;
          if (current_ > top_ + rows_ - 1) ++top_;
        }
        return false;
      case kKeyHome:
        if (current_ > 0) current_ = top_ = 0;
        return false;
      case kKeyEnd:
        if (current_ < count_ - 1) {
          current_ = count_ - 1;
          top_ = count_ - rows_;
        }
        return false;
      case kKeyPgUp:
        if (current_ > 0) {
          current_ = current_ <= rows_ ? 0 : current_ - rows_;
          top_ = current_;
        }
        return false;
      case kKeyPgDn:
        if (current_ < count_ - 1) {
          current_ = std::min(current_ + rows_, count_ - 1);
          top_ = current_ - rows_ + 1;
        }
        return false;
      case kKeyEnter:
      case kKeyEsc: return true;
      case kKeyAltE:
        if (!(flags_ & kListEditable)) return false;
        edit_current();
        return true;
      default: return false;
    }
  }

  // Closes the window; the chosen index, -1 on Esc, -2 after an edit.
  int finish(std::uint16_t key) {
    image_.reset();
    if (list_close_after) close_window();
    conio::setcursortype(conio::NORMALCURSOR);
    mouse_hide();
    if (edited_) return -2;
    if (key == kKeyEsc) return -1;
    return current_;
  }

 private:
  std::string& item(int i) { return items_[static_cast<std::size_t>(i)]; }
  void bar(int i, std::uint8_t attr) {
    for (int j = 0; j < W_; ++j) image_[static_cast<std::size_t>(i * W_ + j)].attr = attr;
  }
  // The item is edited where it stands; an empty text is not taken.
  void edit_current() {
    std::string& text = item(current_);
    do {
      edit_field(x_ + 1, y_ + current_ + 1, W_, text, 1, 0x4F);
    } while (text.empty());
    conio::setcursortype(conio::NOCURSOR);
    list_preset = static_cast<std::uint16_t>(current_);
    edited_ = true;
  }

  const int x_, y_;
  int rows_, count_;
  std::vector<std::string>& items_;
  const std::uint8_t colour_, highlight_;
  const std::uint16_t flags_;
  int W_ = 0, step_ = 1;
  std::unique_ptr<screen::Cell[]> image_;
  int current_ = 0, top_ = 0, lit_ = -1;
  bool home_flag_ = false, end_flag_ = false, edited_ = false;
};

}  // namespace

int choose_from_list(int x, int y, int rows, std::string_view title, int count, std::vector<std::string>& items,
                     std::uint8_t colour, std::uint8_t highlight, std::uint16_t flags) {
  count = std::min<int>(count, static_cast<int>(items.size()));
  if (count < 1) return -1;
  Chooser chooser(x, y, rows, count, items, colour, highlight, flags);
  chooser.open(title);
  bool redraw = true;
  std::uint16_t key = 0;
  for (;;) {
    mouse_show();
    if (redraw) chooser.draw();
    mouse_show();
    key = chooser.preset(read_key());
    if (mouse.present) key = chooser.mouse_key(key);
    if (chooser.apply(key)) break;
    redraw = key != 0;
    if (redraw) chooser.unlight();
  }
  return chooser.finish(key);
}

}  // namespace ui
