// The mouse through the resident driver, as the dialogs poll it.
#pragma once

#include <cstdint>

namespace ui {

struct MouseState {
  std::uint16_t present = 0;  // the driver's reset answered 0xFFFF
  // After a position read the button bits (bit 0 left, bit 1 right); before
  // a press query the button asked about, 1 left, 2 right.
  std::uint8_t buttons = 0;
  std::uint16_t row_pixel = 0;
  std::uint16_t column_pixel = 0;  // 8 pixels a cell
  std::uint8_t press_count = 0;
  std::uint16_t click_row = 0;  // cell of the last click found by mouse_click_cell
  std::uint16_t click_column = 0;
};
extern MouseState mouse;

// Driver functions 0 (reset), 1 (show), 2 (hide), 3 (position and buttons),
// 4 (move the pointer), 5 (presses of mouse.buttons since the last query).
void mouse_service(std::uint16_t function);
void mouse_show();
void mouse_hide();
void mouse_move_to(std::uint16_t row_pixel, std::uint16_t column_pixel);
// 1 when the left button was pressed since the previous query, with the
// click cell set; 0 otherwise (click cell 0, 0).
int mouse_click_cell();

}  // namespace ui
