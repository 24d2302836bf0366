// Making received and local names safe for 8.3 file names, and reading
// hexadecimal numbers as the reports write them.
#include <cstdio>
#include <cstring>

#include "codec/codec_internal.h"

namespace codec {

namespace {
// The characters that an 8.3 name may not hold, in the order of the original text.
constexpr char kRemoved[] = " <>=,;:*?&[]()/.\\\"~+@";
}  // namespace

void clean_name(std::string& name) {
  for (auto& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    const char c = static_cast<char>(static_cast<unsigned char>(ch) & 0x7F);
    if (c == 0 || std::memchr(kRemoved, c, sizeof kRemoved - 1)) continue;
    out += c;
  }
  name = out;
}

std::uint16_t hex_value(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == '0') ++i;
  std::uint16_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = static_cast<std::uint16_t>((v << 4) | d);
  }
  return v;
}

}  // namespace codec

#include "codec/names.h"

namespace codec {

NameParts make_part_names(std::string_view path) {
  const std::size_t sep = path.find_last_of("/\\:");
  std::string_view file = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const std::size_t dot = file.rfind('.');
  std::string name(file.substr(0, dot));
  std::string ext(dot == std::string_view::npos ? std::string_view{} : file.substr(dot + 1));
  clean_name(name);
  clean_name(ext);
  NameParts parts;
  parts.base = name.substr(0, 8);
  parts.ext = ext.substr(0, 3);
  parts.header = parts.base;
  if (!parts.ext.empty()) parts.header += "." + parts.ext;
  for (auto& c : parts.header)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return parts;
}

std::string part_file_name(const std::string& base, int part, int parts) {
  if (parts == 1) return base + ".7pl";
  char ext[8];
  std::snprintf(ext, sizeof ext, ".p%02x", part & 0xFF);
  return base + ext;
}

}  // namespace codec
