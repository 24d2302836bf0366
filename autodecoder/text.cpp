// Small text and file helpers of the run.
#include <algorithm>
#include <cstdio>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "autodecoder/morvi.h"
#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"

namespace morvi {

bool begins_with(std::string_view line, std::string_view start) {
  // Most lines of a forward file differ in their first byte.
  if (start.empty()) return true;
  return line.size() >= start.size() && line[0] == start[0] &&
         std::memcmp(line.data(), start.data(), start.size()) == 0;
}

bool is_route_line(std::string_view line) {
  return line.size() >= 2 && (line[0] == 'R' || line[0] == 'r') && line[1] == ':';
}

bool safe_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == ':' || c == 0) return false;
  return true;
}

std::string with_extension(std::string_view path, std::string_view ext) {
  const std::size_t start = path.size() - dos::last_component(path).size();
  const std::size_t dot = path.find('.', start);
  return std::string(path.substr(0, dot)) + std::string(ext);
}

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Read as bytes: a Ctrl-Z would end a text-mode read, and names from mail
// that stand in these files may hold one.
bool read_text_file(const std::string& path, std::string& text) {
  const bool ok = dos::read_file(path, "rb", text);
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) text[out++] = text[i];
  text.resize(out);
  return ok;
}

int LineReader::get() {
  int c;
  if (pushed_ != -2) {
    c = pushed_;
    pushed_ = -2;
  } else {
    c = next_byte();
  }
  if (c != dos::END_OF_FILE) ++pos_;
  return c;
}

int LineReader::next_byte() {
  const int c = dos::fgetc(s_);
  // A read error is not the end of the file: whoever reads must know.
  if (c == dos::END_OF_FILE && dos::ferror(s_)) failed_ = true;
  return c;
}

namespace {
// Bytes of `run` before its first line end (CR or LF), 16 bytes a step.
std::size_t before_line_end(std::string_view run) {
  const char* p = run.data();
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; i + 16 <= run.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int hit = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (hit) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hit)));
  }
#endif
  for (; i < run.size(); ++i)
    if (p[i] == '\r' || p[i] == '\n') return i;
  return run.size();
}
}  // namespace

bool LineReader::next(std::string& line) {
  line.clear();
  line_start_ = pos_;
  cut_ = false;
  // Most lines lie whole in the stream's buffer, with the byte after their
  // line end (a CR may be followed by its LF).
  if (pushed_ == -2) {
    const std::string_view run = dos::fpeek(s_);
    const std::size_t n = before_line_end(run);
    if (n + 1 < run.size()) {
      line.assign(run.data(), std::min(n, kLinePrefix));
      cut_ = n > kLinePrefix;
      const std::size_t used = run[n] == '\r' && run[n + 1] == '\n' ? n + 2 : n + 1;
      dos::fskip(s_, used);
      pos_ += static_cast<long>(used);
      return true;
    }
  }
  int c = get();
  if (c == dos::END_OF_FILE) return false;
  while (c != dos::END_OF_FILE && c != '\n' && c != '\r') {
    if (line.size() < kLinePrefix)
      line += static_cast<char>(c);
    else
      cut_ = true;
    // The rest of the line, as far as the stream's buffer holds it, in one
    // piece: a forward file is mostly long lines. Past the prefix the line
    // is only passed over; its end is still its end.
    const std::string_view run = dos::fpeek(s_);
    const std::size_t n = before_line_end(run);
    const std::size_t room = kLinePrefix - std::min(kLinePrefix, line.size());
    const std::size_t keep = std::min(n, room);
    line.append(run.data(), keep);
    if (keep < n) cut_ = true;
    dos::fskip(s_, n);
    pos_ += static_cast<long>(n);
    c = get();
  }
  if (c == '\r') {
    const int after = get();
    if (after != '\n' && after != dos::END_OF_FILE) {
      pushed_ = after;
      --pos_;
    }
  }
  return true;
}

long LineReader::tail_start() const { return cut_ ? line_start_ + static_cast<long>(kLinePrefix) : -1; }

bool LineReader::copy_tail(long from, dos::Stream* out) {
  const long back = pos_;
  if (!seek(from)) return false;
  bool ok = true;
  for (;;) {
    const std::string_view run = dos::fpeek(s_);
    const std::size_t n = before_line_end(run);
    if (n > 0) {
      if (ok && dos::fwrite(run.data(), 1, n, out) != n) ok = false;
      dos::fskip(s_, n);
      if (n < run.size()) break;  // the line end is in the buffer
      continue;
    }
    const int c = next_byte();
    if (c == dos::END_OF_FILE || c == '\n' || c == '\r') break;
    if (ok && dos::fputc(c, out) == dos::END_OF_FILE) ok = false;
  }
  return seek(back) && ok && !failed_;
}

bool LineReader::seek(long pos) {
  pushed_ = -2;
  if (dos::fseek(s_, pos, SEEK_SET) != 0) {
    failed_ = true;
    return false;
  }
  dos::clearerr(s_);
  pos_ = pos;
  return true;
}

}  // namespace morvi
