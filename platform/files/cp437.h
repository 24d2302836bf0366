// Code page 437 and Unicode, for what is shown to a person only; files keep
// their bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/namespaces.h"

namespace platform::cp437 {

// The Unicode code point of a code page 437 byte (0x00..0x1F as the PC
// shows them: smileys, arrows, ...; 0x7F is the house).
char32_t to_unicode(unsigned char byte);
// Appends the UTF-8 form of a code point of the Basic Multilingual Plane.
void append_utf8(std::string& out, char32_t cp);
// For console text: control characters (\a \b \t \n \r, ESC) pass through,
// every other byte becomes its glyph.
std::string to_utf8(std::string_view bytes);
// The reverse, for keys typed in a UTF-8 terminal; '?' for none.
unsigned char from_unicode(char32_t cp);

}  // namespace platform::cp437
