// IndexInfo on disk: the metafile's index block and the error report.
#include "codec/metafile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"

namespace codec {

namespace {

constexpr char kMarker[] = "7PLUS-index\n";
// Ends the list of runs. A run's start lies below MAP_LINES, so this value can't be taken for one.
constexpr std::uint32_t kEndOfRuns = 0xFFFFFFFFu;

void put_text(dos::Stream* f, std::string_view text) {
  // The cast keeps bytes from 0x80 up positive; where char is signed, 0xFF would otherwise be
  // passed as -1.
  for (char c : text) put_checked(static_cast<unsigned char>(c), f);
}

// Formats into 32 bytes: anything past 31 characters is cut without notice, so this serves short
// numeric fields only.
[[gnu::format(printf, 2, 3)]] void put_fmt(dos::Stream* f, const char* fmt, ...) {
  char buf[32];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  put_text(f, buf);
}

// The next missing line at or after `from`, or MAP_LINES.
std::uint32_t next_set(const IndexInfo& info, std::uint32_t from) {
  while (from < MAP_LINES) {
    // At a word boundary, a word with no bit set is skipped whole; a start inside a word goes line
    // by line up to the next boundary.
    if (from % 16 == 0 && info.missing_map[from / 16] == 0) {
      from += 16;
      continue;
    }
    if (line_missing(info, from)) return from;
    ++from;
  }
  return MAP_LINES;
}

// The next line at or after `from` that is not missing, or MAP_LINES.
std::uint32_t next_clear(const IndexInfo& info, std::uint32_t from) {
  while (from < MAP_LINES) {
    if (from % 16 == 0 && info.missing_map[from / 16] == 0xFFFF) {
      from += 16;
      continue;
    }
    if (!line_missing(info, from)) return from;
    ++from;
  }
  return MAP_LINES;
}

void mark_run(IndexInfo& info, std::uint32_t first, std::uint32_t end) {
  std::uint32_t l = first;
  for (; l < end && l % 16; ++l) mark_missing(info, l);
  for (; l + 16 <= end; l += 16) info.missing_map[l / 16] = 0xFFFF;
  for (; l < end; ++l) mark_missing(info, l);
}

// Writes the block directly behind the `info.length` bytes of data. The order and widths of the
// fields must match read_block.
bool write_block(dos::Stream* f, const IndexInfo& info) {
  // A block written anywhere else than at the end of the data spoils both.
  if (dos::fseek(f, info.length, SEEK_SET) != 0) return false;
  put_text(f, kMarker);
  put_text(f, info.file_name);
  put_checked('\n', f);
  put_text(f, info.output_name);
  put_checked('\n', f);
  put_u32_le(f, info.timestamp);
  put_u16_le(f, info.lines_per_part);
  put_u32_le(f, info.missing_count);
  for (std::uint32_t l = next_set(info, 0); l < MAP_LINES;) {
    const std::uint32_t end = next_clear(info, l);
    put_u32_le(f, l);
    put_u32_le(f, end);
    l = next_set(info, end);
  }
  put_u32_le(f, kEndOfRuns);
  // The data length is also the block's offset. It must be the last four bytes, since read_block
  // starts from there to find the block.
  put_u32_le(f, static_cast<std::uint32_t>(info.length));
  const long end = dos::ftell(f);
  // Cuts off what a longer, earlier block left behind; otherwise the file would not end in this
  // block's offset.
  return end >= 0 && dos::chsize(f, end) == 0;
}

void write_text_list(dos::Stream* f, const IndexInfo& info) {
  // A zero here would divide by zero below.
  const std::uint32_t per_part = info.lines_per_part ? info.lines_per_part : 1;
  std::uint32_t part = 0;  // none open
  int count = 0;
  for (std::uint32_t l = next_set(info, 0); l < MAP_LINES; l = next_set(info, l + 1)) {
    const std::uint32_t this_part = l / per_part + 1;
    if (this_part != part) {
      if (part) put_text(f, "FFF\n");
      put_fmt(f, "%02lX\n", static_cast<unsigned long>(this_part));
      part = this_part;
      count = 0;
    }
    put_fmt(f, "%03lX", static_cast<unsigned long>(l % per_part));
    // Every 18th number of a part ends its text line; the others are followed by a space.
    put_checked(++count % 18 == 0 ? '\n' : ' ', f);
  }
  if (part) put_text(f, "FFF\n");
}

// Names read back from a block become file names: no separators, no "." or "..".
bool plain_name(const char* name) {
  if (!*name || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return false;
  return !std::strpbrk(name, "/\\:");
}

// A name line of at most `max` characters with its LF, into `field`.
bool read_name(dos::Stream* f, char* field, int max) {
  char buf[260];
  if (!read_line(buf, max, f)) return false;
  const std::size_t n = std::strlen(buf);
  // No LF means the line was too long or the file ended early; a length below 2 means an empty
  // name.
  if (n < 2 || buf[n - 1] != '\n') return false;
  buf[n - 1] = 0;
  if (!plain_name(buf)) return false;
  // The LF has become the terminator, so `n` bytes carry the name with its zero, and `field` needs
  // room for `max` bytes.
  std::memcpy(field, buf, n);
  return true;
}

// Finds the block through the offset in the last four bytes, then checks every field. On failure
// `info` may already be partly overwritten and must not be used; on success the stream stands at
// the start of the data.
bool read_block(dos::Stream* f, IndexInfo& info) {
  if (dos::fseek(f, 0, SEEK_END) != 0) return false;
  const long size = dos::ftell(f);
  // Marker, two one-character names, the values and the end mark at least.
  constexpr long kSmallest = 12 + 2 + 2 + 4 + 2 + 4 + 4 + 4;
  if (size < kSmallest) return false;
  std::uint32_t offset;
  if (dos::fseek(f, size - 4, SEEK_SET) != 0 || !get_u32_le(f, offset)) return false;
  // Leaves room for the smallest block, 34 bytes: in a file of 1034 bytes the offset may be at
  // most 1000. The first test keeps the cast from going negative where long has 32 bits.
  if (offset > 0x7FFFFFFFu || static_cast<long>(offset) > size - kSmallest) return false;
  if (dos::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return false;

  std::memset(info.missing_map, 0, sizeof info.missing_map);
  char marker[16];
  if (!read_line(marker, 12, f) || std::strcmp(marker, kMarker) != 0) return false;
  if (!read_name(f, info.file_name, 13) || !read_name(f, info.output_name, 258)) return false;
  if (!get_u32_le(f, info.timestamp) || !get_u16_le(f, info.lines_per_part) || !get_u32_le(f, info.missing_count))
    return false;
  if (info.lines_per_part == 0) return false;
  std::uint32_t previous_end = 0, marked = 0;
  for (;;) {
    std::uint32_t first, end;
    if (!get_u32_le(f, first)) return false;
    if (first == kEndOfRuns) break;
    if (!get_u32_le(f, end)) return false;
    // Runs must be non-empty, ascending and without overlap, though they may touch. This keeps
    // mark_run inside the map and counts no line twice in `marked`.
    if (first < previous_end || first >= end || end > MAP_LINES) return false;
    mark_run(info, first, end);
    marked += end - first;
    previous_end = end;
  }
  std::uint32_t length;
  // The length must repeat the offset and end exactly at the end of the file, so nothing may stand
  // between the end mark and the last four bytes.
  if (!get_u32_le(f, length) || length != offset || dos::ftell(f) != size) return false;
  if (marked != info.missing_count) return false;
  info.length = static_cast<std::int32_t>(length);
  return dos::fseek(f, 0, SEEK_SET) == 0;
}

}  // namespace

// Cuts a name that is too long and always terminates it. `field_size` must be at least 1, or the
// subtraction wraps.
void set_info_name(char* field, std::size_t field_size, std::string_view name) {
  const std::size_t n = std::min(name.size(), field_size - 1);
  std::memcpy(field, name.data(), n);
  field[n] = 0;
}

void put_u16_le(dos::Stream* f, std::uint16_t v) {
  put_checked(v & 0xFF, f);
  put_checked(v >> 8, f);
}

void put_u32_le(dos::Stream* f, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) put_checked(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

bool get_u16_le(dos::Stream* f, std::uint16_t& v) {
  const int lo = dos::fgetc(f);
  const int hi = dos::fgetc(f);
  if (lo == dos::END_OF_FILE || hi == dos::END_OF_FILE) return false;
  v = static_cast<std::uint16_t>(lo | (hi << 8));
  return true;
}

// Collects the bytes in `r` first, so `v` keeps its old value when the file ends early.
bool get_u32_le(dos::Stream* f, std::uint32_t& v) {
  std::uint32_t r = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = dos::fgetc(f);
    if (c == dos::END_OF_FILE) return false;
    r |= static_cast<std::uint32_t>(c) << (8 * i);
  }
  v = r;
  return true;
}

// Returns 0 for success, the reverse of write_block's bool; only the block form can return 1.
int write_index_info(dos::Stream* f, const IndexInfo& info, IndexForm form) {
  if (form == IndexForm::Block) return write_block(f, info) ? 0 : 1;
  write_text_list(f, info);
  return 0;
}

int read_index_info(Call& c, dos::Stream* f, IndexInfo& info) {
  if (read_block(f, info)) return 0;
  c.out("\aNo index info found.\n");
  return 1;
}

std::string info_base_name(const IndexInfo& info) {
  std::string name(dos::last_component(info.file_name));
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

// With `flag` 0 the metafile's index block is rewritten before the report; any other value writes
// the report alone.
CodecResult write_error_report(Call& c, const IndexInfo& info, int flag) {
  const std::string base = info_base_name(info);
  if (flag == 0) {
    const std::string meta = base + ".7mf";
    // "r+b" needs an existing file and keeps the data in front of the block, which "w" would
    // erase.
    dos::StreamHandle f(dos::fopen(c.path(meta), "r+b"));
    if (!f) {
      c.outf("\n'%s': Unable to open. Break.\n", meta.c_str());
      return CR_CANT_OPEN;
    }
    const bool written = write_index_info(f, info, IndexForm::Block) == 0;
    close_checked(f);
    if (!written) return CR_WRONG_LENGTH_OR_WRITE;
  }

  // The report gets its name only when it is whole and sealed: an unsealed
  // one would be mailed as it stands.
  const std::string report = base + ".err";
  const std::string work = report + kWorkSuffix;
  dos::StreamHandle f(dos::fopen(c.path(work), "w"));
  if (!f) {
    c.outf("\n'%s': Unable to open. Break.\n", report.c_str());
    return CR_CANT_OPEN;
  }
  dos::setvbuf(f, c.buffer_size());
  put_text(f, " go_text. " + ascii::upper(report) + "\n");
  put_text(f, "7PLUS error report: " + ascii::upper(info.file_name));
  put_fmt(f, " %03lX", static_cast<unsigned long>(info.lines_per_part));
  // The output name is given only where it differs from the file name, case included.
  if (std::strcmp(info.output_name, info.file_name) != 0) put_text(f, std::string(" /") + info.output_name + "/");
  char len[24];
  std::snprintf(len, sizeof len, " %ld\n", static_cast<long>(info.length));
  put_text(f, len);
  write_index_info(f, info, IndexForm::TextList);
  put_fmt(f, "[%lX]\n00\n", static_cast<unsigned long>(info.timestamp));
  put_text(f, "________\n stop_text.\n");
  // Closed here because text_crc opens the work file by its path and must find all of the text
  // there.
  close_checked(f);
  const CodecResult r = text_crc(c, work, "7P", "00\n", false);
  if (r == CR_OK && dos::replace(c.path(work), c.path(report)) == 0) return CR_OK;
  dos::remove(c.path(work));
  // A failure in text_crc keeps its own code; a failed rename is reported as a write error. The
  // work file is gone either way.
  return r != CR_OK ? r : static_cast<CodecResult>(CR_WRONG_LENGTH_OR_WRITE);
}

bool metafile_valid(std::string_view path) {
  MetafileFor what;
  return metafile_for(path, what);
}

bool metafile_for(std::string_view path, MetafileFor& what) {
  dos::StreamHandle f(dos::fopen(path, "rb"));
  if (!f) return false;
  // The structure holds the whole missing-line map, so it is kept off the stack.
  auto info = std::make_unique<IndexInfo>();
  if (!read_block(f, *info)) return false;
  // `what` is filled only once the entire block has passed, and stays untouched on failure.
  what.file_name = info->file_name;
  what.length = info->length;
  what.lines_per_part = info->lines_per_part;
  return true;
}

}  // namespace codec
