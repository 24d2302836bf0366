// Building error reports and correction files by hand, byte for byte, for
// the correction suites; and the code line of a slice of a file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/codec_internal.h"
#include "codec/line_format.h"
#include "tests/support/testsupport.h"

namespace corr_test {

using testsupport::Bytes;

// Lines joined with CR LF, each line ended.
inline Bytes crlf(const std::vector<std::string>& lines) {
  Bytes out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// The text-block CRC computed here on its own: from the first line that
// begins with `start` through the first that begins with `end`, each line
// end counted as one LF. Lines are given without their ends.
inline std::uint16_t block_crc(const std::vector<std::string>& lines, const std::string& start,
                               const std::string& end) {
  std::uint16_t crc = 0;
  bool in = false;
  for (const auto& l : lines) {
    if (!in && l.compare(0, start.size(), start) == 0) in = true;
    if (!in) continue;
    const std::string t = l + "\n";
    crc = codec::crc16(t.data(), t.size(), crc);
    if (t.compare(0, end.size(), end) == 0) break;
  }
  return crc;
}

inline std::string crc_line(std::uint16_t crc) {
  char t[16];
  std::snprintf(t, sizeof t, "CRC %04X", crc);
  return t;
}

// Replaces the line "________" by the CRC line of the block.
inline std::vector<std::string> sealed(std::vector<std::string> lines, const std::string& start,
                                       const std::string& end) {
  const std::uint16_t crc = block_crc(lines, start, end);
  for (auto& l : lines)
    if (l == "________") l = crc_line(crc);
  return lines;
}

// An error report as the decoder writes it: `list` holds the lines between
// the report line and the timestamp line; `stamp` "" leaves that line out.
inline Bytes error_report(const std::string& err_name_upper, const std::string& report_line,
                          const std::vector<std::string>& list, const std::string& stamp_line = "",
                          bool with_crc = true) {
  std::vector<std::string> lines = {" go_text. " + err_name_upper, report_line};
  lines.insert(lines.end(), list.begin(), list.end());
  if (!stamp_line.empty()) lines.push_back(stamp_line);
  lines.push_back("00");
  if (with_crc) lines.push_back("________");
  lines.push_back(" stop_text.");
  return crlf(sealed(lines, "7P", "00\n"));
}

// The 69-character code line of the 62 bytes at `offset` of `file` (zero
// padded at its end), numbered `number`.
inline std::string code_line(const Bytes& file, std::size_t offset, int number) {
  std::uint8_t bytes[62] = {};
  for (std::size_t i = 0; i < 62 && offset + i < file.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(file[offset + i]);
  std::uint8_t line[70];
  codec::build_code_line(bytes, number, line);
  return std::string(reinterpret_cast<const char*>(line), 69);
}

[[gnu::format(printf, 1, 2)]] inline std::string hex_line(const char* fmt, ...) {
  char t[16];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(t, sizeof t, fmt, ap);
  va_end(ap);
  return t;
}

inline void put_le(Bytes& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A metafile as a decoding leaves it: the file's bytes with every missing
// line zeroed (the last line holding only the file's last bytes), then the
// index block naming `name` (lower case) and the runs of missing lines.
inline Bytes metafile(const Bytes& file, const std::string& name, std::uint32_t stamp, std::uint16_t lines_per_part,
                      std::vector<std::uint32_t> missing) {
  std::sort(missing.begin(), missing.end());
  Bytes data = file;
  for (std::uint32_t l : missing)
    for (std::size_t i = l * 62u; i < l * 62u + 62 && i < data.size(); ++i) data[i] = 0;
  data += "7PLUS-index\n" + name + "\n" + name + "\n";
  put_le(data, stamp, 4);
  put_le(data, lines_per_part, 2);
  put_le(data, static_cast<std::uint32_t>(missing.size()), 4);
  for (std::size_t i = 0; i < missing.size();) {
    std::size_t j = i + 1;
    while (j < missing.size() && missing[j] == missing[j - 1] + 1) ++j;
    put_le(data, missing[i], 4);
    put_le(data, missing[j - 1] + 1, 4);
    i = j;
  }
  put_le(data, 0xFFFFFFFFu, 4);
  put_le(data, static_cast<std::uint32_t>(file.size()), 4);
  return data;
}

// A correction file: the two header lines, `body` (part blocks, without the
// closing " P00:"), the end line, its CRC and the last line.
inline Bytes correction(const std::string& first_upper, const std::string& header,
                        const std::vector<std::string>& body) {
  std::vector<std::string> lines = {" go_text. " + first_upper, header};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back(" P00:");
  lines.push_back("________");
  lines.push_back(" stop_text.");
  return crlf(sealed(lines, "7P", " P00:\n"));
}

}  // namespace corr_test
