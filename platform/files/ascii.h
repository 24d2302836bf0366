// Letters and digits of ASCII, whatever the locale: names and numbers in
// mail and on disk are ASCII, and a byte above 127 is never a letter here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/namespaces.h"

namespace platform::ascii {

constexpr char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_upper(c);
  return out;
}

inline std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_lower(c);
  return out;
}

constexpr bool same_without_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

// 0 to 15 for a hexadecimal digit of either case, -1 for anything else.
constexpr int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the hexadecimal digits at p into v (the low 32 bits kept) and
// leaves p after them; false, with v unchanged, when p holds none.
inline bool read_hex(const char*& p, std::uint32_t& v) {
  const char* start = p;
  std::uint32_t n = 0;
  for (int d; (d = hex_digit(static_cast<unsigned char>(*p))) >= 0; ++p) n = (n << 4) | static_cast<std::uint32_t>(d);
  if (p == start) return false;
  v = n;
  return true;
}

}  // namespace platform::ascii
