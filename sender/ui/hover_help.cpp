/*
 * Opens the help window on the first pass over a button and only writes the text again on later
 * passes; help_window_open tells both functions whether there is a window to close.
 */
#include "sender/ui/hover_help.h"

#include "platform/screen/conio.h"
#include "sender/ui/buttons.h"
#include "sender/ui/window_stack.h"

namespace ui {

void show_hover_help(char id, std::string_view text, int left, int top, std::uint16_t flags) {
  if (id != 0) {
    if (!help_window_open) {
      open_window(left, top, left + 3 + static_cast<int>(text.size()), top + 2, "", 0x4F, flags);
      help_window_open = 1;
    }
    conio::cputs(text);
  } else {
    close_hover_help();
  }
}

void close_hover_help() {
  if (!help_window_open) return;
  close_window();
  help_window_open = 0;
}

}  // namespace ui
