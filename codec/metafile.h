// The description of a partly decoded file (IndexInfo), the metafile's index
// block that stores it, and the error report that lists its missing lines.
// Internal to the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/codec_internal.h"
#include "platform/files/namespaces.h"

namespace platform::dos {
struct Stream;
}

namespace codec {

constexpr int MAP_WORDS = 8160;
constexpr std::uint32_t MAP_LINES = MAP_WORDS * 16;  // 130560 code lines

struct IndexInfo {
  char file_name[14] = {};     // name in the headers, lower case, at most 12 used
  char output_name[258] = {};  // name of the finished file (here always file_name)
  std::int32_t length = 0;
  std::uint32_t timestamp = 0;  // DOS date high, time low; 0 = none
  std::uint16_t lines_per_part = 0;
  // Bit L % 16 of word L / 16 set: line L (over all parts) is missing.
  std::uint16_t missing_map[MAP_WORDS] = {};
  std::uint32_t missing_count = 0;
};

// Map access; lines at or past MAP_LINES are never missing and never marked.
inline bool line_missing(const IndexInfo& info, std::uint32_t line) {
  return line < MAP_LINES && (info.missing_map[line / 16] >> (line % 16)) & 1u;
}
inline void mark_missing(IndexInfo& info, std::uint32_t line) {
  if (line < MAP_LINES) info.missing_map[line / 16] |= static_cast<std::uint16_t>(1u << (line % 16));
}
inline void clear_missing(IndexInfo& info, std::uint32_t line) {
  if (line < MAP_LINES) info.missing_map[line / 16] &= static_cast<std::uint16_t>(~(1u << (line % 16)));
}
// Copies a name into one of the fixed name fields, cut to fit.
void set_info_name(char* field, std::size_t field_size, std::string_view name);

// Little-endian values on open files. Writers go through put_checked, so a
// failed write ends the call; readers return false at the end of the file.
void put_u16_le(dos::Stream* f, std::uint16_t v);
void put_u32_le(dos::Stream* f, std::uint32_t v);
bool get_u16_le(dos::Stream* f, std::uint16_t& v);
bool get_u32_le(dos::Stream* f, std::uint32_t& v);

enum class IndexForm {
  Block,     // the binary index block at offset `length` of the metafile; cuts the file after it
  TextList,  // the part/line list of an error report, at the current place
};
int write_index_info(dos::Stream* f, const IndexInfo& info, IndexForm form);

// Fills `info` from the index block of an open metafile (binary). Returns 0,
// or 1 (after "\aNo index info found.\n") when the block is absent, damaged
// or points outside the file; the stream is then back at offset 0 on success.
int read_index_info(Call& c, dos::Stream* f, IndexInfo& info);

// Flag 0: first writes the index block into the metafile named after
// info.file_name (name part + ".7mf"). Then, for either flag, writes the
// error report name.err in the call's place and seals it with its CRC
// line. Returns the result of text_crc (0 when the CRC line was written), or
// 2 when the metafile cannot be opened.
CodecResult write_error_report(Call& c, const IndexInfo& info, int flag);

// Files in the making carry this after their name ("name.7mf-new"); they get
// their own name by a rename once they are whole. No walk mask and no name
// from mail can take such a name.
constexpr const char* kWorkSuffix = "-new";

// The metafile/report base name of an IndexInfo: file name without extension.
std::string info_base_name(const IndexInfo& info);

// Decodes the 64 data characters of a code line and writes the first n (0 to
// 62) of its 62 bytes with put_checked.
void write_decoded_line(dos::Stream* f, const char* line, int n);

// The decoder's status line: "%-12s %3d %3d %6ld  %6ld   %-30s\r", flushed.
void show_decode_status(Call& c, std::string_view part_file, int part, int parts, std::int32_t missing,
                        std::int32_t rebuilt, std::string_view state);

}  // namespace codec
