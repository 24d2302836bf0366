#include "platform/files/console.h"
#include "platform/files/ascii.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "platform/files/cp437.h"

namespace platform::console {
namespace {

ScreenSink g_sink = nullptr;
ScreenSink g_out_sink = nullptr;

bool g_plain = false;
// The line being written in plain mode, as a terminal row would hold it,
// and the column a carriage return last sent the writing back to.
std::string g_row;
std::size_t g_column = 0;

[[gnu::format(printf, 1, 0)]] std::string vformat(const char* fmt, va_list ap) {
  // Most texts are one status line: formatted once into the stack.
  char small[256];
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n <= 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(s.data(), s.size(), fmt, ap);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

// Bytes that code page 437 shows as themselves: printable ASCII and the
// control characters that pass unchanged.
// Printable ASCII and the controls a terminal takes as they are.
constexpr std::array<bool, 256> kShowsAsItself = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c <= 0x7E; ++c) t[static_cast<std::size_t>(c)] = true;
  for (const char c : {'\a', '\b', '\t', '\n', '\r', '\x1B'}) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// Without a branch for every byte: the status lines of a repair pass here
// twice for every damaged line.
bool shows_as_itself(std::string_view text) {
  bool all = true;
  for (const char c : text) all &= kShowsAsItself[static_cast<unsigned char>(c)];
  return all;
}

bool has_utf8(const char* v) {
  if (!v || !*v) return false;
  const std::string s = ascii::lower(v);
  return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
}

void write_bytes(FILE* f, std::string_view text) {
  if (!shows_as_itself(text) && utf8_locale()) {
    std::string u = cp437::to_utf8(text);
    std::fwrite(u.data(), 1, u.size(), f);
  } else {
    std::fwrite(text.data(), 1, text.size(), f);
  }
}

void write_row(FILE* f) {
  std::size_t end = g_row.find_last_not_of(' ');
  g_row.resize(end == std::string::npos ? 0 : end + 1);
  g_row += '\n';
  write_bytes(f, g_row);
  g_row.clear();
  g_column = 0;
}

void write_plain(FILE* f, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // A run of ordinary characters overwrites the row from the column on
    // (the column never lies past the row's end).
    std::size_t end = i;
    while (end < text.size() && text[end] != '\a' && text[end] != '\r' && text[end] != '\n') ++end;
    g_row.replace(g_column, end - i, text.data() + i, end - i);
    g_column += end - i;
    if (end == text.size()) break;
    if (text[end] == '\r') {
      g_column = 0;
    } else if (text[end] == '\n') {
      write_row(f);
    }
    i = end + 1;
  }
}

void write_to(FILE* f, std::string_view text) {
  if (!g_plain) {
    write_bytes(f, text);
  } else if (f == stdout) {
    write_plain(f, text);
  } else {
    // Messages on standard error are whole lines already; only the bell goes.
    std::string t(text);
    std::erase(t, '\a');
    write_bytes(f, t);
  }
}

}  // namespace

void set_plain_lines(bool on) {
  static bool registered = false;
  if (on && !registered) {
    registered = true;
    std::atexit(end_plain_line);
  }
  if (!on) end_plain_line();
  g_plain = on;
}

bool plain_lines() { return g_plain; }

void end_plain_line() {
  if (g_row.find_first_not_of(' ') != std::string::npos) write_row(stdout);
  g_row.clear();
  g_column = 0;
  std::fflush(stdout);
}

bool utf8_locale() {
  // The first of these that is set decides, as setlocale would.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return has_utf8(v);
  }
  return false;
}

void out(std::string_view text) {
  if (g_out_sink) {
    g_out_sink(text);
    return;
  }
  write_to(stdout, text);
}

void outf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  out(s);
}

void flush() { std::fflush(stdout); }

bool input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

void flush_if_terminal() {
  static const bool terminal = isatty(STDOUT_FILENO) == 1;
  if (terminal) flush();
}

void err(std::string_view text) {
  write_to(stderr, text);
  std::fflush(stderr);
}

void out_utf8(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void err_utf8(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void set_screen_sink(ScreenSink sink) { g_sink = sink; }
void set_out_sink(ScreenSink sink) { g_out_sink = sink; }

void screen(std::string_view text) {
  if (g_sink) {
    g_sink(text);
    return;
  }
  out(text);
  flush();
}

void screenf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  screen(s);
}

void progressf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  if (g_sink) {
    g_sink(s);
    return;
  }
  out(s);
  flush_if_terminal();
}

}  // namespace platform::console
