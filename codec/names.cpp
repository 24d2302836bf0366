// Making received and local names safe for 8.3 file names, and reading
// hexadecimal numbers as the reports write them.
#include <cstdio>
#include <cstring>

#include "codec/codec_internal.h"
#include "codec/names.h"
#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"

namespace codec {

namespace {
// The characters that an 8.3 name may not hold: the space, the separators
// and wildcards of paths, and the punctuation that file systems refuse.
constexpr char kRemoved[] = " <>=,;:*?&[]()/.\\\"~+@";
}  // namespace

void clean_name(std::string& name) {
  for (auto& c : name) c = ascii::to_lower(c);
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    const char c = static_cast<char>(static_cast<unsigned char>(ch) & 0x7F);
    if (c == 0 || std::memchr(kRemoved, c, sizeof kRemoved - 1)) continue;
    // Receivers cut a name at '^', and a control character would break the
    // header line it travels in (a TAB splits its fields, a Ctrl-Z ends a
    // text file): both travel as '_'.
    out += (c < 0x20 || c == 0x7F || c == '^') ? '_' : c;
  }
  name = out;
}

std::uint16_t hex_value(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == '0') ++i;
  std::uint16_t v = 0;
  for (int d; i < text.size() && (d = ascii::hex_digit(static_cast<unsigned char>(text[i]))) >= 0; ++i)
    v = static_cast<std::uint16_t>((v << 4) | d);
  return v;
}

NameParts make_part_names(std::string_view path) {
  const std::string_view file = dos::last_component(path);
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
  parts.header = ascii::upper(parts.header);
  // A name of an extension alone (".bashrc") would begin the header's name
  // field with its point, and one of removed characters alone would leave
  // the field blank: no receiver finds a name in either.
  if (parts.header.empty() && !file.empty()) parts.header.push_back('_');
  if (!parts.header.empty() && parts.header[0] == '.') parts.header[0] = '_';
  return parts;
}

std::string header_name(std::string_view path) { return make_part_names(path).header; }
std::string part_base_name(std::string_view path) { return make_part_names(path).base; }

std::string part_file_name(const std::string& base, int part, int parts) {
  if (parts == 1) return base + ".7pl";
  char ext[8];
  std::snprintf(ext, sizeof ext, ".p%02x", part & 0xFF);
  return base + ext;
}

}  // namespace codec
