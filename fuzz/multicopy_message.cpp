// multicopy's message file reader and message builder over arbitrary bytes:
// every message is byte for byte the one a plain reading of the whole text
// gives (each line split off in turn, fields cut to their widths), whether
// the body is read from the file again or kept from a pipe.
#include "multicopy/import_file.h"
#include "multicopy/message_file.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check_at(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "multicopy_message: check at line %d failed\n", line);
  std::abort();
}
#define check(ok) check_at((ok), __LINE__)

// The whole text in memory, read a line at a time.
struct Plain {
  std::string sender, title;
  std::vector<std::string> recipients, body;
};

Plain plain_reading(std::string_view text) {
  std::size_t pos = 0;
  auto at_end = [&] { return pos >= text.size(); };
  auto read_line = [&] {
    std::size_t start = pos;
    while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n') ++pos;
    std::string line(text.substr(start, pos - start));
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    return line;
  };
  Plain p;
  std::string header = read_line();
  std::size_t lt = header.find('<');
  p.sender = (lt == std::string::npos ? header : header.substr(lt)).substr(0, multicopy::sender_width);
  p.title = read_line().substr(0, multicopy::title_width);
  while (!at_end()) {
    std::string line = read_line();
    for (char& c : line)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!line.empty() && line[0] == 'S') p.recipients.push_back(line.substr(0, multicopy::recipient_width));
    if (line.find("----") != std::string::npos) break;
  }
  do p.body.push_back(read_line().substr(0, multicopy::body_width));
  while (!at_end());
  return p;
}

void compare(const multicopy::MessageFile& m, const Plain& p) {
  check(m.sender == p.sender && m.title == p.title && m.recipients == p.recipients);
  std::string body;
  int sys_errno = 0;
  std::string where;
  check(m.write_body([&](std::string_view piece) { return body += piece, true; }, sys_errno, where) == 0);
  std::string expected;
  for (const std::string& line : p.body) expected += line + "\r\n";
  check(body == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string_view text = bytes.substr(0, bytes.find('\x1A'));
  const Plain p = plain_reading(text);

  // From a regular file, whose body is read again for each copy.
  int fd = memfd_create("message", 0);
  check(fd >= 0);
  check(size == 0 || write(fd, data, size) == static_cast<ssize_t>(size));
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  {
    multicopy::MessageFile m;
    int sys_errno = 0;
    std::string where;
    check(m.read(path, sys_errno, where) == 0);
    compare(m, p);
    if (!m.recipients.empty()) {
      const std::string head = multicopy::message_head(m, 0);
      check(head.rfind("#\r\n" + p.recipients[0] + " " + p.sender + "\r\n" + p.title + "\r\n", 0) == 0);
    }
  }
  close(fd);

  // From a pipe, whose body is kept; small inputs only, so that the write
  // does not wait for a reader.
  if (size <= 4096) {
    int fds[2];
    check(pipe(fds) == 0);
    check(size == 0 || write(fds[1], data, size) == static_cast<ssize_t>(size));
    close(fds[1]);
    multicopy::MessageFile m;
    int sys_errno = 0;
    std::string where;
    check(m.read("/proc/self/fd/" + std::to_string(fds[0]), sys_errno, where) == 0);
    compare(m, p);
    close(fds[0]);
  }
  return 0;
}
