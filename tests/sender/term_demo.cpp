// A small dialog on the terminal backend, driven by term_test.py in a
// terminal emulator: it shows what arrives (key codes, click cells) so that
// the test can read them off the screen.
#include <unistd.h>

#include <cstdio>

#include "platform/screen/conio.h"
#include "platform/screen/pc.h"
#include "platform/terminal/terminal.h"
#include "sender/ui/alarms.h"
#include "sender/ui/buttons.h"
#include "sender/ui/keys.h"
#include "sender/ui/mouse.h"
#include "sender/ui/warning_box.h"
#include "sender/ui/window_stack.h"

int main() {
  terminal::start("term_demo");
  conio::textmode(screen::C80);
  conio::setcursortype(conio::NOCURSOR);
  ui::paint_desktop(0xB2, 15);
  ui::mouse_service(0);
  ui::open_window_count = 1;
  ui::open_window(10, 5, 60, 15, "[ Demo ]", 0x1F, ui::kWinRaised | ui::kWinTitleCentred | ui::kWinDouble);
  ++ui::open_window_count;
  conio::cprintf("READY pid %d\r\n", static_cast<int>(getpid()));
  conio::cputs("\xB0\xB1\xB2\xDB\xDC\xDF\x82\r\n");
  // The label is six characters wide from column 20, so the button covers columns 20 to 25, the
  // range the click test below uses; both must move together.
  ui::draw_button(20, 12, " Quit ", 0x3F, 0, 2, 0x3E, 0x1051, 'q');
  for (;;) {
    ui::mouse_show();
    std::uint16_t key = ui::read_key();
    if (key) {
      conio::gotoxy(1, 4);
      conio::cprintf("KEY %04X   ", key);
      // The low byte is the character: 0x51 is a capital Q, the same code the Quit button was
      // given.
      if (key == 0x1051) break;                  // Q
      // Leaves from inside the loop, so close_window and stop at the end of main are not reached
      // this way.
      if (key == 0x1157) ui::warn_and_exit(22);  // W
      if (key == 0x1F53) {                       // S
        ui::beep_alarm();
        conio::gotoxy(1, 6);
        conio::cputs("ALARM DONE");
      }
    }
    if (ui::mouse_click_cell()) {
      conio::gotoxy(1, 5);
      // The trailing blanks wipe a longer earlier text: "CLICK 5,5" is nine characters and with
      // three blanks covers the eleven of "CLICK 60,12".
      conio::cprintf("CLICK %d,%d   ", ui::mouse.click_column, ui::mouse.click_row);
      if (ui::mouse.click_row == 12 && ui::mouse.click_column >= 20 && ui::mouse.click_column <= 25) break;
    }
    ui::mouse.buttons = 2;
    ui::mouse_service(5);
    if (ui::mouse.press_count) {
      conio::gotoxy(20, 5);
      conio::cprintf("RIGHT %d,%d   ", ui::mouse.column_pixel / 8, ui::mouse.row_pixel / 8);
    }
  }
  ui::close_window();
  terminal::stop();
  // Printed after the terminal backend has stopped, so the line goes to ordinary output and not
  // into the drawn screen.
  std::printf("term_demo: done\n");
  return 0;
}
