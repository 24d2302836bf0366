// Reading and writing text lines, and the text-block CRC of error reports
// and correction files.
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/codec_internal.h"
#include "platform/files/textfile.h"

namespace codec {

char* read_line(char* buffer, int max, dos::Stream* stream) {
  if (dos::feof(stream)) return nullptr;
  int n = 0;
  while (n < max) {
    int c = dos::fgetc(stream);
    if (c == dos::END_OF_FILE) break;
    if (c == '\r') {
      const int next = dos::fgetc(stream);
      if (next != '\n' && next != dos::END_OF_FILE) dos::ungetc(next, stream);
      c = '\n';
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = 0;
  return buffer;
}

void write_error() { throw WriteFailed{}; }

void put_checked(int byte, dos::Stream* stream) {
  if (dos::fputc(byte, stream) == dos::END_OF_FILE) write_error();
}

void close_checked(dos::StreamHandle& stream) {
  if (stream.close() != 0) write_error();
}

namespace {

void crc_not_found(Call& c, std::string_view text, std::string_view path) {
  c.out("\n\aCan't calculate CRC\n");
  c.outf("String '%.*s' not found in '%.*s'.\nBreak.\n", static_cast<int>(text.size()), text.data(),
         static_cast<int>(path.size()), path.data());
}

bool begins_with(const char* line, std::string_view text) {
  return std::strncmp(line, text.data(), text.size()) == 0 && std::strlen(line) >= text.size();
}

}  // namespace

CodecResult text_crc(Call& c, std::string_view path, std::string_view start, std::string_view end, bool check) {
  const int plen = static_cast<int>(path.size());
  dos::StreamHandle f(dos::fopen(c.path(path), "r+b"));
  if (!f) {
    if (!c.morvi_texts())
      c.outf("\a\n'%.*s': Can't open. Break.\n", plen, path.data());
    else
      c.outf("\n'%.*s': Unable to open. Break.\n", plen, path.data());
    return CR_CANT_OPEN;
  }
  char line[81];
  // The start line.
  for (;;) {
    if (!read_line(line, 80, f)) {
      f.reset();
      crc_not_found(c, start, path);
      return CR_NOT_VALID;
    }
    if (begins_with(line, start)) break;
  }
  // Every line from the start line through the end line, each line end as LF.
  std::uint16_t crc = 0;
  for (;;) {
    const std::size_t n = std::strlen(line);
    crc = crc16(line, n, crc);
    if (begins_with(line, end)) break;
    if (!read_line(line, 80, f)) {
      f.reset();
      crc_not_found(c, end, path);
      return CR_NOT_VALID;
    }
  }
  char crc_text[9];
  std::snprintf(crc_text, sizeof crc_text, "CRC %04X", crc);
  if (!check) {
    // Over the eight place holders that follow the end line.
    dos::fseek(f, dos::ftell(f), SEEK_SET);
    const bool written = dos::fputs(crc_text, f) != dos::END_OF_FILE;
    // A CRC line that did not reach the disk leaves the place holders: the
    // file is not sealed.
    if (f.close() != 0 || !written) return CR_WRONG_LENGTH_OR_WRITE;
    return CR_OK;
  }
  char* next = read_line(line, 80, f);
  f.reset();
  if (!next || std::strncmp(line, "CRC ", 4) != 0) {
    c.outf("\n'%.*s': no CRC found.\n(File may be corrupted or from version earlier than 7PLUS v1.5)\n", plen,
           path.data());
    return CR_NO_CRC;
  }
  if (hex_value(line + 4) == crc) return CR_OK;
  c.outf("\a\n'%.*s' is corrupted. Break.\n", plen, path.data());
  return CR_NOT_VALID;
}

}  // namespace codec
