// One call of the codec: names taken in its place, texts said to its sink.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "codec/codec_internal.h"

namespace codec {

namespace {

[[gnu::format(printf, 1, 0)]] std::string vformat(const char* fmt, va_list ap) {
  char small[256];
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(small, sizeof small, fmt, ap);
  if (n < 0) {
    va_end(again);
    return {};
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    va_end(again);
    return std::string(small, static_cast<std::size_t>(n));
  }
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(s.data(), s.size(), fmt, again);
  va_end(again);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

bool is_separator(char ch) { return ch == '/' || ch == '\\'; }

// A name that does not depend on the directory it is opened from: a root
// path or one with a drive letter.
bool anchored(std::string_view name) {
  return (!name.empty() && is_separator(name[0])) || (name.size() >= 2 && name[1] == ':');
}

class QuietSink final : public Sink {
 public:
  void say(Say, std::string_view) override {}
};

}  // namespace

std::string Call::path(std::string_view name) const {
  const std::string& dir = at_.dir;
  if (name.empty()) return dir.empty() ? std::string(".") : dir;
  if (dir.empty() || anchored(name)) return std::string(name);
  std::string joined = dir;
  if (!is_separator(joined.back()) && joined.back() != ':') joined += '/';
  joined += name;
  return joined;
}

void Call::sayv(Say channel, const char* fmt, va_list ap) { sink_.say(channel, vformat(fmt, ap)); }

void Call::outf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  sayv(Say::out, fmt, ap);
  va_end(ap);
}

void Call::screenf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  sayv(Say::screen, fmt, ap);
  va_end(ap);
}

void Call::progressf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  sayv(Say::progress, fmt, ap);
  va_end(ap);
}

Sink& quiet_sink() {
  static QuietSink sink;
  return sink;
}

}  // namespace codec
