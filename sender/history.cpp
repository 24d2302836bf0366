#include "sender/history.h"

#include "platform/screen/conio.h"
#include "sender/log.h"
#include "sender/ui/buttons.h"
#include "sender/ui/draw.h"
#include "sender/ui/keys.h"
#include "sender/ui/mouse.h"
#include "sender/ui/window_stack.h"

namespace quorb {

namespace {

constexpr int kPage = 12;
constexpr std::size_t kShownChars = 64;

}  // namespace

void show_history() {
  ui::open_window(3, 3, 71, 21, "[ History of forwarded files ]", 0x13, 0);
  ui::mouse_show();
  ui::mouse_move_to(151, 448);
  ui::draw_frame(3, 3, 69, 17, 0x13, 0);
  ui::draw_button(58, 18, " More ", 0x71, ui::kButtonFramed, 2, 0, 0x324D, 'r');
  conio::textattr(7);
  int shown = 0;
  for (const std::string& line : read_log_lines(kShownChars)) {
    // Padded to the frame's width, so a row never keeps text of the row it
    // scrolled from.
    conio::cprintf("%-65.65s\r", (line + "\n").c_str());
    if (++shown % kPage == 0) {
      for (;;) {
        ui::mouse_show();
        if (ui::poll_buttons("r") == 'r') break;
      }
      conio::textattr(7);
    }
  }
  ui::mouse.buttons = 1;
  ui::mouse_service(5);
  ui::draw_button(58, 18, " Exit ", 0x6F, ui::kButtonFramed, 2, 0, ui::kKeyEnter, 'r');
  for (;;) {
    ui::mouse_show();
    // The key is taken, so that it does not act on the main menu.
    if (ui::read_key() != 0) break;
    if (ui::mouse_click_cell() && ui::mouse.click_row >= 17 && ui::mouse.click_row <= 19 &&
        ui::mouse.click_column >= 58 && ui::mouse.click_column <= 67)
      break;
  }
  ui::mouse_hide();
  ui::draw_button(58, 18, " Exit ", 0x6F, ui::kButtonFramed | ui::kButtonPressed, 2, 0, ui::kKeyEnter, 'r');
  ui::close_window();
}

}  // namespace quorb
