// Cutting a file into 7PLUS parts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec_internal.h"
#include "codec/line_format.h"
#include "codec/names.h"
#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"

namespace codec {

namespace {

void print_banner(Call& c) {
  const std::string rule(11, static_cast<char>(0xC4));
  c.out("\n\r" + rule + "\n\rCoding ....\n\r" + rule + "\n\n\r");
  c.flush();
}

// The file to encode, open, with what the parts say of it.
struct Input {
  dos::StreamHandle in;
  std::uint32_t timestamp = 0;
  std::int32_t length = 0;
  dos::FileState state;     // before the first read
  bool short_read = false;  // the file ended before `length` bytes
};

bool same_file(const dos::FileState& a, const dos::FileState& b) {
  return a.device == b.device && a.inode == b.inode && a.same_content_as(b);
}

InputState as_input_state(const dos::FileState& f) {
  InputState s;
  s.known = true;
  s.size = f.size;
  s.mtime_sec = f.mtime_sec;
  s.mtime_nsec = f.mtime_nsec;
  s.device = f.device;
  s.inode = f.inode;
  return s;
}

bool same_as_job(const InputState& a, const InputState& b) {
  return a.size == b.size && a.mtime_sec == b.mtime_sec && a.mtime_nsec == b.mtime_nsec && a.device == b.device &&
         a.inode == b.inode;
}

// The file as it is after the last read, open and under its name, is still
// the one measured before the first.
bool unchanged(Call& c, std::string_view path, const Input& f) {
  dos::FileState open_now, named_now;
  if (f.short_read || !dos::file_state(f.in, open_now) || !dos::file_state(c.path(path), named_now)) return false;
  return same_file(open_now, f.state) && same_file(named_now, f.state);
}

CodecResult open_input(Call& c, std::string_view path, Input& f, InputState& job, EncodeResult& result) {
  f.in.reset(dos::fopen(c.path(path), "rb"));
  if (!f.in) return CR_CANT_OPEN;
  f.timestamp = get_timestamp(c, f.in);
  // Parts cut from the wrong place would carry another file.
  const bool sized = dos::fseek(f.in, 0, SEEK_END) == 0;
  const long size = sized ? dos::ftell(f.in) : -1;
  if (size < 0 || dos::fseek(f.in, 0, SEEK_SET) != 0) return CR_CANT_OPEN;
  if (!dos::file_state(f.in, f.state)) return CR_CANT_OPEN;
  // The headers carry this length: a file that is no longer the one an
  // earlier call of the job encoded, or whose size moves already, is refused.
  if (f.state.size != size || (job.known && !same_as_job(job, as_input_state(f.state)))) {
    result.input_changed = true;
    return CR_WRONG_LENGTH_OR_WRITE;
  }
  if (!job.known) job = as_input_state(f.state);
  dos::setvbuf(f.in, c.buffer_size());
  // Past the largest file 255 parts carry, lengths no longer fit 32 bits
  // either: such a file must not be taken for the few bytes left of it.
  if (size > MAX_FILE) return CR_TOO_MANY_PARTS;
  f.length = static_cast<std::int32_t>(size);
  // An empty file has nothing to carry, and a set without code lines would
  // be refused by every decoder: no part file is written.
  if (f.length <= 0) return CR_WRONG_LENGTH_OR_WRITE;
  return CR_OK;
}

// How the file is cut: bytes per part, lines per part, parts.
struct Layout {
  std::int32_t block = 0;
  int lines_per_part = 0;
  int parts = 0;
};

CodecResult lay_out(Call& c, std::int32_t length, std::int32_t block_size, Layout& l) {
  std::int32_t block = block_size;
  if (block <= 0 || block > length) block = length;
  if (block > MAX_BLOCK) {
    block = MAX_BLOCK;
    c.screen("Blocksize limited to\n\r512 lines per file.\n");
  }
  // Parts hold whole lines: a block size that is no multiple of 62 is taken
  // up to the next one, so that every part holds exactly one block.
  block = (block + LINE_BYTES - 1) / LINE_BYTES * LINE_BYTES;
  const std::int32_t parts = (length + block - 1) / block;
  if (parts > MAX_PARTS) return CR_TOO_MANY_PARTS;
  l.block = block;
  l.lines_per_part = (block + LINE_BYTES - 1) / LINE_BYTES;
  l.parts = static_cast<int>(parts);
  return CR_OK;
}

// Bytes of one line on disk: the line and its CR LF.
constexpr int RECORD = LINE_CHARS + 2;

// A part is assembled whole in memory and written with one call; the input
// is read a block at a time. Both buffers live for the whole encode.
struct Buffers {
  std::vector<std::uint8_t> in;
  std::vector<std::uint8_t> out;
  std::size_t used = 0;
};

// Room for `records` more records; the assembled bytes go out first when
// the part has outgrown the buffer (a single part whose file grew after it
// was measured). False when that write failed.
bool make_room(Buffers& b, dos::Stream* out, std::size_t records) {
  if (b.used + records * RECORD <= b.out.size()) return true;
  const bool ok = dos::fwrite(b.out.data(), 1, b.used, out) == b.used;
  b.used = 0;
  return ok;
}

// Puts the line end after a line built in the buffer (over its zero byte).
void end_record(std::uint8_t* record) {
  record[LINE_CHARS] = '\r';
  record[LINE_CHARS + 1] = '\n';
}

void put_text_line(Buffers& b, const char* line) {
  std::memcpy(b.out.data() + b.used, line, LINE_CHARS);
  end_record(b.out.data() + b.used);
  b.used += RECORD;
}

// Writes part j (header, code lines, footer) into `out`; false when a write,
// a read or a seek failed.
bool write_part(Input& f, dos::Stream* out, Buffers& b, const Layout& l, const NameParts& names,
                const std::string& file, int j, bool seek) {
  const int parts = l.parts;
  std::int32_t this_block = l.block;
  if (j == parts && parts > 1) {
    const std::int32_t rest = f.length % l.block;
    if (rest != 0) this_block = rest;
    this_block = (this_block + LINE_BYTES - 1) / LINE_BYTES * LINE_BYTES;
  }
  if (seek && dos::fseek(f.in, static_cast<long>(j - 1) * l.block, SEEK_SET) != 0) return false;

  char line[LINE_CHARS + 1];
  bool ok = true;
  b.used = 0;
  build_header_line(line, j, parts, names.header, f.length, (this_block + 61) / 62 * 64, l.lines_per_part, 0xDB);
  put_text_line(b, line);

  // The part carries the bytes the header counts, no more: a file that
  // grew is caught by the check after the last read.
  const std::int32_t start = static_cast<std::int32_t>(j - 1) * l.block;
  const std::int32_t bytes = std::min<std::int32_t>(l.block, f.length - start);
  std::int32_t taken = 0;
  int line_number = 0;
  while (taken < bytes) {
    const std::size_t want = static_cast<std::size_t>(bytes - taken);
    const std::size_t got = dos::fread(b.in.data(), 1, want, f.in);
    taken += static_cast<std::int32_t>(got);
    if (got == 0) break;
    const std::size_t lines = (got + LINE_BYTES - 1) / LINE_BYTES;
    std::memset(b.in.data() + got, 0, lines * LINE_BYTES - got);
    if (!make_room(b, out, lines)) ok = false;
    std::uint8_t* records = b.out.data() + b.used;
    build_code_lines(b.in.data(), static_cast<int>(lines), line_number, records, RECORD);
    for (std::size_t k = 0; k < lines; ++k) end_record(records + k * RECORD);
    b.used += lines * RECORD;
    line_number += static_cast<int>(lines);
    if (got < want) break;
  }
  if (taken < bytes) f.short_read = true;

  // A part cut short by a failed read does not carry its lines.
  if (dos::ferror(f.in)) return false;
  build_footer_line(line, ascii::upper(file), parts, f.timestamp);
  if (!make_room(b, out, 1)) ok = false;
  put_text_line(b, line);
  if (dos::fwrite(b.out.data(), 1, b.used, out) != b.used) ok = false;
  if (dos::ferror(out)) ok = false;
  return ok;
}

}  // namespace

namespace {

CodecResult encode_file(Call& c, std::string_view path, std::int32_t block_size, std::int16_t part, InputState& job,
                        EncodeResult& result) {
  Input f;
  if (const CodecResult r = open_input(c, path, f, job, result); r != CR_OK) return r;
  Layout layout;
  if (const CodecResult r = lay_out(c, f.length, block_size, layout); r != CR_OK) return r;
  const int parts = layout.parts;
  const NameParts names = make_part_names(path);

  const bool morvi = c.morvi_texts();
  if (morvi) print_banner(c);

  int first = 1, last = parts;
  if (part != 0) {
    if (part < 0 || part > parts) {
      if (morvi) {
        c.outf("\aCan't encode part %d of %d...\n\r You're pulling my leg!\n\r", part, parts);
        c.flush();
      }
      return CR_WRONG_LENGTH_OR_WRITE;
    }
    first = last = part;
  }
  result.total = parts;
  result.label_part = part_file_name(names.base, 1, parts);

  // Up to 255 part files land here: the directory is read once for them.
  dos::DirNames here(c.path(""));
  // Old parts of the name are freed while the new ones are written.
  dos::ReleaseAside release;
  Buffers buffers;
  buffers.in.resize(static_cast<std::size_t>(layout.block));
  buffers.out.resize(static_cast<std::size_t>(layout.lines_per_part + 2) * RECORD);
  // A part that is not whole is no part: it goes, with those before it.
  auto drop_written = [&] {
    for (const EncodedPart& p : result.parts) dos::remove(c.path(p.file));
    result.parts.clear();
  };
  for (int j = first; j <= last; ++j) {
    const std::string file = part_file_name(names.base, j, parts);
    // Progress that nobody watches goes out with the next flush.
    if (parts == 1)
      c.progressf(morvi ? "Merging file: %s\r" : "Encoding: %s\r", file.c_str());
    else
      c.progressf(morvi ? "Merging file %s part  %03d of %03d.\r" : "Encoding %s Split %03d of %03d.\r", file.c_str(),
                  j, parts);

    ask_overwrite(c, file);
    // An old part of the name that is a plain file of ours is written over
    // in place and cut to its new length (cheaper than freeing it; cutting
    // it to nothing first would make the file system write it out on
    // close); anything else there is removed and a new file made.
    dos::StreamHandle out(dos::fopen_in(here, file, "wbo"));
    if (!out) return CR_WRONG_LENGTH_OR_WRITE;
    here.add(file);
    result.parts.push_back(EncodedPart{file, j, 0});
    bool ok = write_part(f, out, buffers, layout, names, file, j, part != 0);
    const long bytes = dos::ftell(out);
    if (out.close() != 0) ok = false;
    result.parts.back().bytes = bytes;
    if (!ok && !f.short_read) return CR_WRONG_LENGTH_OR_WRITE;
    if (f.short_read) break;
  }
  // Parts of a file that changed under the encoder carry no one version of
  // it: none of them may go out.
  if (!unchanged(c, path, f)) {
    result.input_changed = true;
    drop_written();
    return CR_WRONG_LENGTH_OR_WRITE;
  }

  c.screen(morvi ? "\n\rDecoding Succesfull \r" : "\n\rAll encoded OK     \r");
  return CR_OK;
}

bool is_error_report(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  return dot != std::string_view::npos && path.size() - dot >= 4 && ascii::lower(path.substr(dot, 4)) == ".err";
}

}  // namespace

EncodeResult encode(const Place& at, std::string_view path, std::int32_t block_size, std::int16_t part,
                    const Options& options, Sink& sink, InputState* job) {
  Call c(at, options, sink);
  return run_call<EncodeResult>(c, [&](EncodeResult& result) {
    if (is_error_report(path)) return encode_corrections(c, path, block_size, part, result);
    InputState alone;
    return encode_file(c, path, block_size, part, job ? *job : alone, result);
  });
}

}  // namespace codec
