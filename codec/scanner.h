// Reading the fields of a header or footer line as the C library's scanf
// reads "%d" and "%s". Internal to the codec.
#pragma once

#include <string>

#include "platform/files/ascii.h"

namespace codec {

inline bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Blanks skipped, a number stops at its first non-digit, a word at the next
// blank. Numbers that do not fit are clamped instead of overflowing.
struct Scanner {
  const char* p;

  void skip() {
    while (*p && is_blank(static_cast<unsigned char>(*p))) ++p;
  }
  bool word(std::string& out) {
    skip();
    if (!*p) return false;
    out.clear();
    while (*p && !is_blank(static_cast<unsigned char>(*p))) out += *p++;
    return true;
  }
  bool number(long long& out, long long limit) {
    skip();
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (!ascii::is_digit(static_cast<unsigned char>(*q))) return false;
    long long v = 0;
    for (; ascii::is_digit(static_cast<unsigned char>(*q)); ++q)
      if (v <= limit) v = v * 10 + (*q - '0');
    if (v > limit) v = limit;
    out = negative ? -v : v;
    p = q;
    return true;
  }
};

}  // namespace codec
