// A one-line input field with insert mode and character classes.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

// Set when a field was left with Up; the dialogs clear it before use.
extern std::uint16_t field_up_pressed;

// Flags of edit_field.
enum : std::uint16_t {
  kFieldUpper = 1,
  kFieldLower = 4,
  kFieldDigits = 8,
  kFieldCallsign = 16,  // ? @ and letters only
};

// Edits `text` in place in the field at window position (column, row),
// `width` cells wide (at most 99). Enter or a left click accepts, Esc, Up
// and Down leave the text as it was.
void edit_field(int column, int row, int width, std::string& text, std::uint16_t flags, std::uint8_t colour);

}  // namespace ui
