// The last thing the sender shows on a failure: the text of the code in a
// red warning box, the alarm, Exit, every counted window closed, the screen
// restored, and the code as the exit code.
#pragma once

#include <cstdint>

namespace ui {

constexpr int kErrorTextCount = 37;
// Indexed by code; "\n\r" inside a text starts a new line of the box.
extern const char* const error_texts[kErrorTextCount];

[[noreturn]] void warn_and_exit(std::uint16_t code);

}  // namespace ui
