// Text for people: a terminal, a log, the journal. Whatever a name or a
// message header holds, no control character gets through, and what is
// shown is UTF-8 whatever the locale.
#include <cstdio>

#include "autodecoder/morvi.h"
#include "platform/files/cp437.h"
#include "platform/files/dosfs.h"

namespace morvi {
namespace {

void escape(std::string& out, unsigned char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", c);
  out += hex;
}

// Length of the well-formed UTF-8 sequence at `s[i]` (no overlong forms, no
// surrogates), 0 when there is none.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  else
    return 0;
  if (i + n > s.size()) return 0;
  if (at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  // C1 controls (U+0080..U+009F) would reach a terminal as controls.
  if (n == 2 && c == 0xC2 && at(i + 1) < 0xA0) return 0;
  return n;
}

}  // namespace

std::string shown_host(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t n = c >= 0x80 ? utf8_sequence(bytes, i) : 0; n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      escape(out, c);
      ++i;
    }
  }
  return out;
}

std::string shown_mail(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F)
      out += ch;
    else if (c >= 0x80)
      cp437::append_utf8(out, cp437::to_unicode(c));
    else
      escape(out, c);
  }
  return out;
}

std::string shown_path(std::string_view path) {
  std::string host = dos::host_path(path);
  if (host.empty()) host = path;
  // A name relative to the working directory is shown where it lies.
  if (host[0] != '/') {
    const std::string cwd = dos::host_cwd();
    if (!cwd.empty() && cwd[0] == '/') host = (cwd == "/" ? "/" : cwd + "/") + host;
  }
  return shown_host(host);
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04X", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace morvi
