// The check characters of a code line from the portable table CRCs alone,
// for the suites that compare the codec's faster paths against them.
#pragma once

#include <cstdint>

#include "codec/line_format.h"

namespace codec_test {

// Positions 64 to 68 after the 64 data characters: `number` (up to 614,
// past the 9 bits a sent line uses) over the 14 low bits of the data CRC,
// then the 15-bit reverse CRC.
inline void put_table_checks(std::uint8_t* line, std::uint32_t number) {
  using codec::code_table;
  const std::uint32_t v = number << 14 | (codec::data_crc_tables(line) & 0x3FFFu);
  line[64] = code_table[v % 216];
  line[65] = code_table[(v / 216) % 216];
  line[66] = code_table[v / 46656];
  const std::uint16_t w = codec::reverse_crc67_tables(line) & 0x7FFF;
  line[67] = code_table[w % 216];
  line[68] = code_table[w / 216];
}

}  // namespace codec_test
