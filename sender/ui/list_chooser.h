// A list of texts in a framed window with a highlight bar, a scroll bar
// and the mouse; the operator picks one item.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// When greater than 0, the next chooser walks its bar down to this item
// first; cleared when reached.
extern std::uint16_t list_preset;
// While set, the chooser closes its window before it returns.
extern std::uint16_t list_close_after;

enum : std::uint16_t { kListEditable = 0x200 };  // Alt+E edits the current item

// (column, row): window coordinates of the list frame's top-left corner;
// bits 0-6 of flags go to open_window. Returns the chosen index, -1 on Esc,
// -2 after an in-place edit of items[current].
int choose_from_list(int column, int row, int rows, std::string_view title, int count, std::vector<std::string>& items,
                     std::uint8_t colour, std::uint8_t highlight, std::uint16_t flags);

}  // namespace ui
