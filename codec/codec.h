// The 7PLUS codec: the one header that the programs include.
//
// Set-up, once per program (and again before each job in the sender):
//   codec::set_build(codec::Build::Morvi);        // which console texts
//   codec::stream_buffer_size = 16384;
//   codec::init_crc_table(); codec::init_decode_table(); codec::init_code_table();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {
struct Stream;
}

namespace codec {

// ---- result codes -------------------------------------------------------

using CodecResult = std::uint16_t;

// Every code of the codec, from one list: name, value, meaning.
#define CODEC_RESULTS(X)                                                          \
  X(OK, 0, "success")                                                             \
  X(WRONG_LENGTH_OR_WRITE, 1, "wrong length, part number out of range, or write failed") \
  X(CANT_OPEN, 2, "a file cannot be opened")                                      \
  X(NO_HEADER, 3, "a part file holds no 7PLUS header line")                       \
  X(WRONG_PART, 4, "a part file holds another part than the one expected")        \
  X(BAD_HEADER, 5, "a header is corrupted or does not match the first part")      \
  X(NOT_VALID, 7, "error report, correction file or index block not valid")       \
  X(TOO_MANY_PARTS, 8, "the file would need more than 255 parts")                 \
  X(EIGHTH_BIT, 9, "eighth bit stripped")                                         \
  X(LINES_MISSING, 11, "decoded with lines missing; metafile and error report written") \
  X(LENGTH_DIFFERS, 15, "the length in an error report differs from the file's length") \
  X(STILL_MISSING, 16, "correction applied, lines still missing; new error report written") \
  X(NO_CRC, 17, "a text block has no CRC line")                                   \
  X(TIMESTAMPS_DIFFER, 18, "timestamps of metafile and correction file differ")   \
  X(METAFILE_EXISTS, 19, "a metafile for this file already exists")

enum : CodecResult {
#define CODEC_RESULT_ENUM(name, value, text) CR_##name = value,
  CODEC_RESULTS(CODEC_RESULT_ENUM)
#undef CODEC_RESULT_ENUM
};

// The meaning of a code, for logs and --help texts ("" for unknown codes).
const char* result_meaning(CodecResult r);

// ---- builds -------------------------------------------------------------

// The codec is one body of code; the console texts differ between the
// automatic decoder's build and the sender's.
enum class Build { Morvi, Quorb };
void set_build(Build b);
Build build();

// ---- tables and flags ---------------------------------------------------

extern std::uint8_t code_table[216];
extern std::uint8_t decode_table[256];
extern std::uint16_t crc_table[256];
extern std::uint16_t stream_buffer_size;  // set to 16384 by each program
extern std::uint16_t overwrite_always;    // 1 from the start; never cleared
extern std::uint16_t delete_inputs;       // set by the automatic decoder's configuration

void init_crc_table();
void init_decode_table();
void init_code_table();

// The codec CRC over bytes, continuing from `crc`.
std::uint16_t crc16(const void* data, std::size_t n, std::uint16_t crc = 0);

// ---- entry points -------------------------------------------------------

// Encodes `path` into part files in the current directory (block size in
// bytes, 0 = one part as far as 512 lines allow; part 0 = all). A path
// ending in ".err" builds correction files instead.
CodecResult encode_7plus(std::string_view path, std::int32_t block_size, std::int16_t part);
// Decodes the set that `path` belongs to into the current directory.
CodecResult decode_7plus(std::string_view path, std::uint16_t correction_pending);
// Applies the correction file `path` (and its follow-ups) to the metafile.
CodecResult correct_7plus(std::string_view path);

// ---- file helpers shared with the programs -----------------------------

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
