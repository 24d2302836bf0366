// Sets of 7PLUS parts for the decoder suites: made by the encoder, read as
// lines, damaged, and written back as received mail would hold them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "codec/line_format.h"
#include "tests/support/testsupport.h"

namespace codec_test {

// The lines of a part file without their CR LF.
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

inline std::string join_lines(const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
  std::string out;
  for (const auto& l : lines) out += l + eol;
  return out;
}

inline std::string part_name(const std::string& base, int part, int parts) {
  if (parts == 1) return base + ".7pl";
  char ext[8];
  std::snprintf(ext, sizeof ext, ".p%02x", part);
  return base + ext;
}

// A whole code line (69 characters) carrying `bytes` (padded with zeros) as line `number`.
inline std::string code_line(const std::string& bytes, int number) {
  std::uint8_t in[62] = {};
  for (std::size_t i = 0; i < bytes.size() && i < 62; ++i) in[i] = static_cast<std::uint8_t>(bytes[i]);
  std::uint8_t line[70];
  codec::build_code_line(in, number, line);
  return std::string(reinterpret_cast<char*>(line), 69);
}

inline std::string header_line(int part, int parts, const std::string& name, std::int32_t length, int lines_in_part,
                               int lines_per_part, std::uint8_t mark = 0xDB) {
  char line[80];
  codec::build_header_line(line, part, parts, name, length, lines_in_part * 64, lines_per_part, mark);
  return std::string(line, 69);
}

inline std::string footer_line(const std::string& part_file_upper, int parts, std::uint32_t stamp) {
  char line[80];
  codec::build_footer_line(line, part_file_upper, parts, stamp);
  return std::string(line, 69);
}

// The code line with one data character changed so that its 14-bit line
// check still passes (its 15-bit CRC then fails): a damaged line that the
// line check alone would take for sound. Empty when no such change exists.
inline std::string passing_line_check_only(const std::string& line) {
  for (int p = 0; p < 64; ++p) {
    for (int k = 0; k < 216; ++k) {
      std::string l = line;
      if (codec::code_table[k] == static_cast<std::uint8_t>(l[static_cast<std::size_t>(p)])) continue;
      l[static_cast<std::size_t>(p)] = static_cast<char>(codec::code_table[k]);
      std::uint16_t crc14, number;
      codec::get_line_crc14(l.c_str(), crc14, number);
      const auto* u = reinterpret_cast<const std::uint8_t*>(l.data());
      if ((codec::data_crc(u) & 0x3FFF) == crc14 && !codec::code_line_ok(u)) return l;
    }
  }
  return {};
}

// Completes a header-type line given up to position 65 (check character and 15-bit CRC).
inline std::string completed(std::string line) {
  line.resize(69, ' ');
  char buf[80] = {};
  line.copy(buf, 69);
  codec::complete_line(buf);
  return std::string(buf, 69);
}

inline std::uint32_t le_bytes_value(const std::string& s, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

inline std::string le16(std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string le32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A text with LF line ends as a DOS text file holds it.
inline std::string crlf(const std::string& lf_text) {
  std::string out;
  for (char c : lf_text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A metafile's index block: both names, stamp, lines per part, count, runs, length.
inline std::string block_bytes(const std::string& name, std::uint16_t lines_per_part, std::uint32_t count,
                               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs, std::uint32_t length,
                               std::uint32_t stamp) {
  std::string b = "7PLUS-index\n" + name + "\n" + name + "\n" + le32(stamp) + le16(lines_per_part) + le32(count);
  for (auto [first, end] : runs) b += le32(first) + le32(end);
  return b + le32(0xFFFFFFFFu) + le32(length);
}

}  // namespace codec_test
