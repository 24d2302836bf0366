// The codec's own tables and file helpers, for the codec itself and for its
// tests, benchmarks and fuzzers. Programs include codec.h only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/codec.h"

namespace dos {
struct Stream;
}

namespace codec {

// ---- tables -------------------------------------------------------------

extern std::uint8_t code_table[216];
extern std::uint8_t decode_table[256];
extern std::uint16_t crc_table[256];

// The codec CRC over bytes, continuing from `crc`.
std::uint16_t crc16(const void* data, std::size_t n, std::uint16_t crc = 0);

// ---- file helpers -------------------------------------------------------

char* read_line(char* buffer, int max, dos::Stream* stream);
void put_checked(int byte, dos::Stream* stream);
CodecResult text_crc(std::string_view path, std::string_view start, std::string_view end, bool check);
// Cleans `name` in place (lower case, bit 7 cleared, the separators and
// punctuation of 8.3 names removed).
void clean_name(std::string& name);
std::uint16_t hex_value(std::string_view text);
int file_missing(std::string_view name);
int ask_overwrite(dos::Stream* stream, std::string_view name, int new_name_allowed, int max);
int copy_file(std::string_view target, std::string_view source, std::uint32_t timestamp);
// 0 when moved; -1, with the source left in place, when the target is a directory.
int move_file(std::string_view target, std::string_view source, std::uint32_t timestamp);
// Extensions: "" ends the list; a 3-character extension names one file, any
// other is a prefix for the numbered files 01.. ff.
void delete_files(std::string_view name, std::string_view directory, std::string_view ext1,
                  std::string_view ext2 = {}, std::string_view ext3 = {},
                  std::string_view ext4 = {}, std::string_view ext5 = {});
void close_and_remove(dos::Stream* first, dos::Stream* second, std::string_view name);
std::uint32_t get_timestamp(dos::Stream* stream);
void set_timestamp(dos::Stream* stream, std::uint32_t timestamp);

}  // namespace codec
