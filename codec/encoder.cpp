// Cutting a file into 7PLUS parts.
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/codec_internal.h"
#include "codec/line_format.h"
#include "codec/names.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/textfile.h"

namespace codec {

namespace {

void print_banner() {
  const std::string rule(11, static_cast<char>(0xC4));
  console::out("\n\r" + rule + "\n\rCoding ....\n\r" + rule + "\n\n\r");
  console::flush();
}

// Writes one complete line and its line end as one record; false when the
// write failed. No line of the format holds a '\n'.
bool write_line(dos::Stream* out, const char* line) { return dos::fwrite_line(line, LINE_CHARS, out); }

// The file to encode, open, with what the parts say of it.
struct Input {
  dos::StreamHandle in;
  std::uint32_t timestamp = 0;
  std::int32_t length = 0;
};

CodecResult open_input(std::string_view path, Input& f) {
  f.in.reset(dos::fopen(path, "rb"));
  if (!f.in) return CR_CANT_OPEN;
  f.timestamp = get_timestamp(f.in);
  dos::fseek(f.in, 0, SEEK_END);
  const long size = dos::ftell(f.in);
  dos::fseek(f.in, 0, SEEK_SET);
  dos::setvbuf(f.in, stream_buffer_size);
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

CodecResult lay_out(std::int32_t length, std::int32_t block_size, Layout& l) {
  std::int32_t block = block_size;
  if (block <= 0 || block > length) block = length;
  if (block > MAX_BLOCK) {
    block = MAX_BLOCK;
    console::screen("Blocksize limited to\n\r512 lines per file.\n");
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

// Writes part j (header, code lines, footer) into `out`; false when a write
// failed.
bool write_part(Input& f, dos::Stream* out, const Layout& l, const NameParts& names, const std::string& file,
                int j, bool seek) {
  const int parts = l.parts;
  std::int32_t this_block = l.block;
  if (j == parts && parts > 1) {
    const std::int32_t rest = f.length % l.block;
    if (rest != 0) this_block = rest;
    this_block = (this_block + LINE_BYTES - 1) / LINE_BYTES * LINE_BYTES;
  }
  if (seek) dos::fseek(f.in, static_cast<long>(j - 1) * l.block, SEEK_SET);

  char line[LINE_CHARS + 1];
  std::uint8_t bytes[LINE_BYTES];
  bool ok = true;
  build_header_line(line, j, parts, names.header, f.length, (this_block + 61) / 62 * 64, l.lines_per_part, 0xDB);
  ok = write_line(out, line) && ok;

  std::int32_t count = 0;
  int line_number = 0;
  while (!dos::feof(f.in) && (count < this_block || parts == 1)) {
    const std::size_t got = dos::fread(bytes, 1, LINE_BYTES, f.in);
    if (got == 0) break;
    if (got < static_cast<std::size_t>(LINE_BYTES)) std::memset(bytes + got, 0, LINE_BYTES - got);
    count += LINE_BYTES;
    build_code_line(bytes, line_number, reinterpret_cast<std::uint8_t*>(line));
    ok = write_line(out, line) && ok;
    ++line_number;
  }

  build_footer_line(line, ascii::upper(file), parts, f.timestamp);
  ok = write_line(out, line) && ok;
  if (dos::ferror(out)) ok = false;
  return ok;
}

}  // namespace

CodecResult encode_file(std::string_view path, std::int32_t block_size, std::int16_t part) {
  Input f;
  if (const CodecResult r = open_input(path, f); r != CR_OK) return r;
  Layout layout;
  if (const CodecResult r = lay_out(f.length, block_size, layout); r != CR_OK) return r;
  const int parts = layout.parts;
  const NameParts names = make_part_names(path);

  const bool morvi = build() == Build::Morvi;
  if (morvi) print_banner();

  int first = 1, last = parts;
  if (part != 0) {
    if (part < 0 || part > parts) {
      if (morvi) {
        console::outf("\aCan't encode part %d of %d...\n\r You're pulling my leg!\n\r", part, parts);
        console::flush();
      }
      return CR_WRONG_LENGTH_OR_WRITE;
    }
    first = last = part;
  }

  // Up to 255 part files land here: the directory is read once for them.
  dos::DirNames here(".");
  for (int j = first; j <= last; ++j) {
    const std::string file = part_file_name(names.base, j, parts);
    if (parts == 1)
      console::screenf(morvi ? "Merging file: %s\r" : "Encoding: %s\r", file.c_str());
    else
      console::screenf(morvi ? "Merging file %s part  %03d of %03d.\r" : "Encoding %s Split %03d of %03d.\r",
                       file.c_str(), j, parts);
    console::flush();

    ask_overwrite(nullptr, file, 0, 0);
    // A new file in place of an old one: cutting the old one short would
    // make the file system write it out when it is closed.
    dos::remove(here.host_path(file));
    dos::StreamHandle out(dos::fopen_in(here, file, "w"));
    if (!out) return CR_WRONG_LENGTH_OR_WRITE;
    here.add(file);
    dos::setvbuf(out, stream_buffer_size);
    bool ok = write_part(f, out, layout, names, file, j, part != 0);
    if (out.close() != 0) ok = false;
    if (!ok) return CR_WRONG_LENGTH_OR_WRITE;
  }

  console::screen(morvi ? "\n\rDecoding Succesfull \r" : "\n\rAll encoded OK     \r");
  return CR_OK;
}

CodecResult encode_7plus(std::string_view path, std::int32_t block_size, std::int16_t part) {
  const std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos && path.size() - dot >= 4) {
    if (ascii::lower(path.substr(dot, 4)) == ".err") return encode_corrections(path, block_size, part);
  }
  return encode_file(path, block_size, part);
}

}  // namespace codec
