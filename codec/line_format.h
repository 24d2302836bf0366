// The 7PLUS line format: code lines of 69 characters, header, extended-name
// and footer lines, and their checks. Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "codec/codec_internal.h"

namespace codec {

constexpr int LINE_CHARS = 69;  // characters of every line, without the line end
constexpr int DATA_CHARS = 64;  // data characters of a code line
constexpr int LINE_BYTES = 62;  // file bytes carried by one code line
constexpr int MAX_LINES = 512;  // code lines per part
constexpr int MAX_PARTS = 255;
constexpr std::int32_t MAX_BLOCK = MAX_LINES * LINE_BYTES;  // 31744
constexpr std::int32_t MAX_FILE = MAX_BLOCK * MAX_PARTS;    // 8094720

constexpr std::uint16_t crc_step(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>(((crc << 8) | byte) ^ crc_table[crc >> 8]);
}

// The codec CRC is linear: over a text of fixed length, it is the XOR of one
// entry per character. crc_shift_table[k][b] is the CRC of the byte b
// followed by k zero bytes. Constant data.
struct CrcShiftTable {
  std::uint16_t rows[LINE_CHARS - 2][256];
};
extern const CrcShiftTable crc_shift;
inline constexpr const std::uint16_t (&crc_shift_table)[LINE_CHARS - 2][256] = crc_shift.rows;

// CRC of the 64 data characters, forward.
std::uint16_t data_crc(const std::uint8_t* line);
// CRC of positions 66 down to 0 (the 15-bit line CRC before masking).
std::uint16_t reverse_crc67(const std::uint8_t* line);
// The same two from the position tables alone: what the two above use on a
// processor without carry-less multiplication.
std::uint16_t data_crc_tables(const std::uint8_t* line);
std::uint16_t reverse_crc67_tables(const std::uint8_t* line);
// Both at once, from one pass over the data characters.
struct LineCrcs {
  std::uint16_t data, reverse;
};
LineCrcs line_crcs(const std::uint8_t* line);
LineCrcs line_crcs_tables(const std::uint8_t* line);  // from the tables alone

// 62 bytes -> 64 code characters, and back. unpack_line does not validate:
// a byte that is no code character gives bytes that fail the line checks.
void pack_line(const std::uint8_t* bytes, std::uint8_t* chars);
void unpack_line(const std::uint8_t* chars, std::uint8_t* bytes);

// The 31 bytes of half a code line from the values of its eight groups of
// four characters, each already cut to 31 bits. The eight values, most
// significant first, are one 248-bit number: three whole 64-bit words and
// 56 bits.
inline void half_from_groups(const std::uint64_t* v, std::uint8_t* bytes) {
  const std::uint64_t w[4] = {
      v[0] << 33 | v[1] << 2 | v[2] >> 29,
      (v[2] & 0x1FFFFFFFu) << 35 | v[3] << 4 | v[4] >> 27,
      (v[4] & 0x7FFFFFFu) << 37 | v[5] << 6 | v[6] >> 25,
      (v[6] & 0x1FFFFFFu) << 39 | v[7] << 8,
  };
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t be = __builtin_bswap64(w[i]);
    std::memcpy(bytes + 8 * i, &be, 8);
  }
  const std::uint64_t last = __builtin_bswap64(w[3]);
  std::memcpy(bytes + 24, &last, 7);
}

// Positions 64 to 66 of a code line from its data characters and number.
void add_line_check(std::uint8_t* line, int line_number);
// A whole code line (69 characters and a zero byte) from 62 bytes.
void build_code_line(const std::uint8_t* bytes, int line_number, std::uint8_t* line);
// `count` code lines from consecutive blocks of 62 bytes, numbered from
// `first_number`: line k at out + k * stride (stride at least 70), each as
// build_code_line leaves it.
void build_code_lines(const std::uint8_t* bytes, int count, int first_number, std::uint8_t* out, std::size_t stride);

// The per-line helpers under their names; lines are byte arrays from 0.
void add_line_crc15(char* line);
std::uint16_t get_line_crc15(const char* line);
void get_line_crc14(const char* line, std::uint16_t& crc, std::uint16_t& line_number);
int header_check(char* line, int write);

// True when a code line passes its line check and its 15-bit CRC.
bool code_line_ok(const std::uint8_t* line);

// Header line of part `part` of `parts` (up to position 65, then checked
// and completed), into line[0..69].
void build_header_line(char* line, int part, int parts, std::string_view header_name, std::int32_t length,
                       int chars_in_part, int lines_per_part, std::uint8_t mark);
// Footer: the stop text with the part file name (upper case), padded to 62,
// the block characters, check character and 15-bit CRC.
void build_footer_line(char* line, std::string_view part_file_upper, int parts, std::uint32_t timestamp);
// Completes a line built up to position 65: check character and 15-bit CRC.
void complete_line(char* line);

}  // namespace codec
