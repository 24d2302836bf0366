/*
 * Polls the mouse driver through one dispatcher, with the shared `mouse` record as both argument
 * and result: callers fill the fields a function needs, call mouse_service, then read what it left
 * there.
 */
#include "sender/ui/mouse.h"

#include "platform/screen/pc.h"

namespace ui {

MouseState mouse;

void mouse_service(std::uint16_t function) {
  switch (function) {
    case 0: mouse.present = pc::mouse_reset() ? 1 : 0; break;
    case 1: pc::mouse_show(); break;
    case 2: pc::mouse_hide(); break;
    case 3: {
      pc::MouseStatus s = pc::mouse_status();
      mouse.buttons = static_cast<std::uint8_t>(s.buttons);
      mouse.row_pixel = static_cast<std::uint16_t>(s.y);
      mouse.column_pixel = static_cast<std::uint16_t>(s.x);
      break;
    }
    case 4: pc::mouse_move_to(mouse.column_pixel, mouse.row_pixel); break;
    case 5: {
      // The driver counts buttons from 0, so mouse.buttons must already be 1 or 2; the query also
      // overwrites the position fields.
      pc::MousePresses p = pc::mouse_presses(mouse.buttons - 1);
      mouse.press_count = static_cast<std::uint8_t>(p.count);
      mouse.row_pixel = static_cast<std::uint16_t>(p.y);
      mouse.column_pixel = static_cast<std::uint16_t>(p.x);
      break;
    }
    default: break;
  }
}

void mouse_show() { mouse_service(1); }
void mouse_hide() { mouse_service(2); }

void mouse_move_to(std::uint16_t row_pixel, std::uint16_t column_pixel) {
  mouse.row_pixel = row_pixel;
  mouse.column_pixel = column_pixel;
  mouse_service(4);
}

int mouse_click_cell() {
  mouse.click_row = 0;
  mouse.click_column = 0;
  mouse.buttons = 1;
  mouse_service(5);
  if (mouse.press_count == 0) return 0;
  // Pixel column 280 and row 80 give cell column 35, row 10.
  mouse.click_row = mouse.row_pixel / 8;
  mouse.click_column = mouse.column_pixel / 8;
  return 1;
}

}  // namespace ui
