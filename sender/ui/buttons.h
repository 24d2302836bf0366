// Buttons registered under a one-letter id with a key code, so that one
// polling call tells whether a listed button was clicked or its key typed.
#pragma once

#include <cstdint>
#include <string_view>

namespace ui {

struct ButtonRecord {
  std::uint16_t column = 0, row = 0;  // cell coordinates of the caption row
  char text[70] = {};                 // at most 69 characters
  std::uint16_t colour = 0;
  std::uint16_t flags = 0;         // as last drawn, never with the pressed bit
  std::uint16_t hot_position = 0;  // 1-based
  std::uint16_t hot_colour = 0;    // 0: no hot letter
  std::uint16_t key = 0;           // in read_key form
  char id = 0;
  ButtonRecord* next = nullptr;
};

// In order of first registration; lives for the whole run.
extern ButtonRecord* button_list;
// A hover help window is open over the dialog.
extern std::uint16_t help_window_open;

// Flags of draw_button.
enum : std::uint16_t {
  kButtonPressed = 1,
  kButtonFramed = 2,
  kButtonDouble = 4,
  kButtonDoubleVertical = 8,
  kButtonDoubleHorizontal = 16,
};

void draw_button(int column, int row, std::string_view caption, std::uint16_t colour, std::uint16_t flags,
                 std::uint16_t hot_position, std::uint16_t hot_colour, std::uint16_t key, char id);
// Id of the accepted button pressed in this pass (clicked, or its key
// typed), else 0. A key matching none of them is consumed.
char poll_buttons(std::string_view ids);
// Id of the accepted button under the pointer, else 0.
char button_under_mouse(std::string_view ids);

}  // namespace ui
