// The road of one set whose header may be damaged by one character: the
// sender's encoder writes the parts, the mailbox damages one header, morvi
// scans the forward file, walks its directory and decodes. A part that the
// scan stores is one the walk dispatches and the decoder reads under the
// same part, total and name: the file lands in the decoded directory, whole
// and under the name the encoder gave it, and nothing of its set stays
// behind. Only a header cut short by a zero byte or a line end may instead
// be kept for the operator (the rest of its set then waits).
//
// Shared by the property test and the fuzz harness of the same name; the
// caller runs it in a fresh, empty current directory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"

namespace header_road {

enum class Change { none, replace, insert, remove };

struct Case {
  std::string name;        // of the file the sender encodes
  std::size_t size = 1;    // bytes of the file
  std::int32_t block = 0;  // bytes per part (0: one part)
  int part = 1;            // whose header is damaged (taken modulo the parts)
  Change change = Change::none;
  std::size_t where = 7;   // position in the header line (kept from 7 on: the marker stands)
  unsigned char byte = 0;  // the character put in (replace, insert)
  std::uint32_t seed = 1;  // of the file's bytes
};

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void write_all(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The part's first line damaged as the case says.
inline std::string damaged(const std::string& part, const Case& c) {
  const std::size_t end = part.find("\r\n");
  std::string line = part.substr(0, end);
  const std::size_t at = std::clamp<std::size_t>(c.where, 7, line.size());
  switch (c.change) {
    case Change::none: break;
    case Change::replace:
      if (at < line.size()) line[at] = static_cast<char>(c.byte);
      break;
    case Change::insert: line.insert(at, 1, static_cast<char>(c.byte)); break;
    case Change::remove:
      if (at < line.size()) line.erase(at, 1);
      break;
  }
  return line + part.substr(end);
}

// A file that travels under the name of one of its own set's files
// (X.P01, X.7PL, X.ERR, ...) would be decoded over that file: senders do
// not send such files, and the road does not take them.
inline bool named_like_its_set(const std::string& name) {
  const std::string header = codec::header_name(name);
  const std::size_t dot = header.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = header.substr(dot + 1);
  if (ext == "7PL" || ext == "7MF" || ext == "ERR" || ext == "COR") return true;
  auto hex = [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'); };
  return ext.size() == 3 && (ext[0] == 'P' || ext[0] == 'C' || ext[0] == 'E') && hex(ext[1]) && hex(ext[2]);
}

// "" when the road holds; else what went wrong.
inline std::string run(const Case& c) {
  namespace fs = std::filesystem;
  const fs::path here = fs::current_path();
  for (const char* d : {"src", "7plus", "decoded", "home"}) fs::create_directory(here / d);
  std::string bytes(c.size, '\0');
  std::uint32_t x = c.seed | 1;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x);
  }
  write_all(here / "src" / c.name, bytes);
  fs::current_path(here / "src");
  dos::go_back({});  // the encoder's names are taken from the working directory
  const codec::CodecResult encoded = codec::encode({}, c.name, c.block, 0, {}, codec::quiet_sink()).code;
  fs::current_path(here);
  if (encoded != codec::CR_OK) return "encoding failed with " + std::to_string(encoded);
  std::vector<std::string> parts;
  for (const auto& n : names_in(here / "src"))
    if (n != c.name) parts.push_back(read_all(here / "src" / n));
  if (parts.empty()) return "no part written";
  const std::size_t hit = static_cast<std::size_t>(c.part - 1) % parts.size();

  std::string forward;
  for (std::size_t i = 0; i < parts.size(); ++i)
    forward += "SB 7PLUS @ EU < DL9AAA\r\nparts\r\n\r\n" + (i == hit ? damaged(parts[i], c) : parts[i]) + "/EX\r\n";
  write_all(here / "7PDATA.FWD", forward);
  write_all(here / "home" / "MORVI.CFG", "DL1ABC\r\nDB0XYZ.#BAY.DEU.EU\r\nNo\r\n30\r\nNo\r\nNo\r\nYes\r\nNo\r\n" +
                                             (here / "7plus").string() + "\r\n" + (here / "MAIL.IN").string() + "\r\n" +
                                             (here / "decoded").string() + "\r\n");
  setenv("MORVI_HOME", (here / "home").c_str(), 1);
  setenv("MORVI_LOCK_WAIT", "0", 1);
  unsetenv("MORVI_KEY");
  std::string prog = "morvi", fwd = (here / "7PDATA.FWD").string();
  char* argv[] = {prog.data(), fwd.data(), nullptr};
  const int code = morvi::run(2, argv);
  fs::current_path(here);

  // The encoder's name for the file is the name it arrives under.
  const std::string delivered = codec::header_name(c.name);
  const std::vector<std::string> out = names_in(here / "decoded"), left = names_in(here / "7plus");
  if (code == 0 && out == std::vector<std::string>{delivered} && read_all(here / "decoded" / delivered) == bytes &&
      left.empty())
    return "";
  const bool cut =
      c.change != Change::remove && c.change != Change::none && (c.byte == 0 || c.byte == '\r' || c.byte == '\n');
  if (cut && code == 0 && out.empty() && std::find(left.begin(), left.end(), "~MORVI-BAD.FWD") != left.end() &&
      left.size() == parts.size())
    return "";
  std::string why = "exit " + std::to_string(code) + "; decoded:";
  for (const auto& n : out) why += " " + n;
  why += "; left:";
  for (const auto& n : left) why += " " + n;
  return why + " (expected " + delivered + ")";
}

}  // namespace header_road
