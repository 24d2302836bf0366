// multicopy's message file reader and message builder over arbitrary bytes:
// every field keeps its width, no line end leaks into a field, and every
// message has its frame around the body and the copies list.
#include "multicopy/import_file.h"
#include "multicopy/message_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check_at(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "multicopy_message: check at line %d failed\n", line);
  std::abort();
}
#define check(ok) check_at((ok), __LINE__)

bool has_line_end(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

std::size_t count_lines(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t p = s.find("\r\n"); p != std::string_view::npos; p = s.find("\r\n", p + 2)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.find('\x1A') != std::string_view::npos) text = text.substr(0, text.find('\x1A'));
  const multicopy::MessageFile m = multicopy::parse_message(text);

  check(m.sender.size() <= multicopy::sender_width && !has_line_end(m.sender));
  check(m.title.size() <= multicopy::title_width && !has_line_end(m.title));
  check(!m.body.empty());
  for (const auto& b : m.body) check(b.size() <= multicopy::body_width && !has_line_end(b));
  for (const auto& r : m.recipients) {
    check(!r.empty() && r[0] == 'S' && r.size() <= multicopy::recipient_width && !has_line_end(r));
    check(r.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos);
  }

  const std::string copies = multicopy::copies_list(m);
  const std::size_t copy_lines = (m.recipients.size() + 2) / 3;
  check(count_lines(copies) == copy_lines && copies.size() == m.recipients.size() * 20 + copy_lines * 2);
  for (std::size_t i = 0; i < m.recipients.size() && i < 8; ++i) {
    const std::string msg = multicopy::format_message(m, i, copies);
    check(msg.rfind("#\r\n" + m.recipients[i] + " " + m.sender + "\r\n", 0) == 0);
    check(msg.size() >= 5 && msg.compare(msg.size() - 5, 5, "/EX\r\n") == 0);
    check(count_lines(msg) == 12 + m.body.size() + copy_lines);
  }
  return 0;
}
