// The hover help of a dialog: on every pass of its loop, the help text of
// the button under the pointer in a small window, opened once and closed
// again when the pointer leaves the buttons.
#pragma once

#include <cstdint>
#include <string_view>

namespace ui {

// `id` is what button_under_mouse gave (0: no button, the window closes);
// the window spans (left, top) - (left + 3 + length of text, top + 2), drawn
// with `flags` as open_window takes them.
void show_hover_help(char id, std::string_view text, int left, int top, std::uint16_t flags);
// Closes the help window when one is open (a button was chosen, the dialog ends).
void close_hover_help();

}  // namespace ui
