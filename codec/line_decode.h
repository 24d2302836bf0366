// Code lines that arrive whole, the common case of every part: checked and
// unpacked in one pass straight from the read buffer. Internal to the codec.
#pragma once

#include <cstdint>

namespace codec {

// A code line exactly as sent: 69 code characters (no other byte among
// them) that pass the line check and the 15-bit CRC. Then its 62 bytes go
// to `bytes` and its number to `number`. False for anything else; such a
// line is read, checked and repaired by the careful path.
bool decode_code_line(const std::uint8_t* line, std::uint8_t* bytes, std::uint16_t& number);
// The same from portable code and the tables alone, on every processor:
// the vectorised path must give exactly what this gives.
bool decode_code_line_portable(const std::uint8_t* line, std::uint8_t* bytes, std::uint16_t& number);

}  // namespace codec
