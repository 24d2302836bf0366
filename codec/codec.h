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

// ---- set-up and flags ---------------------------------------------------

extern std::uint16_t stream_buffer_size;  // set to 16384 by each program
extern std::uint16_t overwrite_always;    // 1 from the start; never cleared
extern std::uint16_t delete_inputs;       // set by the automatic decoder's configuration

void init_crc_table();
void init_decode_table();
void init_code_table();

// ---- entry points -------------------------------------------------------

// Encodes `path` into part files in the current directory (block size in
// bytes, 0 = one part as far as 512 lines allow; part 0 = all). A path
// ending in ".err" builds correction files instead.
CodecResult encode_7plus(std::string_view path, std::int32_t block_size, std::int16_t part);
// The file as an encoding found it: its size and modification time before
// the first read (and which file it was). The parts carry exactly that many
// bytes, so a file that changes while it is encoded (shrinks, grows, is
// written to or replaced) is refused: the call returns 1 and removes the
// parts it wrote. A job that encodes one file in several calls (parts sent
// one by one) passes one InputState to all of them: the first call records
// the file, every later one refuses a file that differs from it.
struct InputState {
  bool known = false;
  std::int64_t size = 0, mtime_sec = 0, mtime_nsec = 0;
  std::uint64_t device = 0, inode = 0;
};
CodecResult encode_7plus(std::string_view path, std::int32_t block_size, std::int16_t part, InputState& job);
// True when the last encode_7plus returned 1 because its input changed.
bool input_changed();
// Decodes the set that `path` belongs to into the current directory.
CodecResult decode_7plus(std::string_view path, std::uint16_t correction_pending);
// Applies the correction file `path` (and its follow-ups) to the metafile.
CodecResult correct_7plus(std::string_view path);

// ---- names --------------------------------------------------------------

// The name a file travels under: the header name that encode_7plus writes
// for `path` ("PROG.ZIP"; at most 8 + 3 characters, cleaned, upper case).
std::string header_name(std::string_view path);
// True when `path` is a metafile that holds a readable index block: a set
// with such a metafile waits for a correction. One without a block is
// nothing; the next decoding of its set replaces it.
bool metafile_valid(std::string_view path);
// What a metafile with a readable index block is for: the file's name in the
// headers (lower case), its length and its lines per part. False without one.
struct MetafileFor {
  std::string file_name;
  std::int32_t length = 0;
  std::uint16_t lines_per_part = 0;
};
bool metafile_for(std::string_view path, MetafileFor& what);

}  // namespace codec
