#include "multicopy/message_file.h"

#include "multicopy/run_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace multicopy {

namespace {

constexpr char ctrl_z = '\x1A';

struct LineReader {
  std::string_view text;
  std::size_t pos = 0;

  bool at_end() const { return pos >= text.size(); }

  // At the end of the text this gives an empty line, as a text-file read does.
  std::string_view read_line() {
    std::size_t start = pos;
    while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n') ++pos;
    std::string_view line = text.substr(start, pos - start);
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;  // LF alone, or the LF of CR LF
    return line;
  }
};

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string cut(std::string_view s, std::size_t width) { return std::string(s.substr(0, width)); }

}  // namespace

MessageFile parse_message(std::string_view text) {
  MessageFile m;
  LineReader in{text};

  std::string_view header = in.read_line();
  std::size_t lt = header.find('<');
  m.sender = cut(lt == std::string_view::npos ? header : header.substr(lt), sender_width);
  m.title = cut(in.read_line(), title_width);

  // A file without a "----" line is all recipient section; it still gets
  // its one (empty) body line below.
  while (!in.at_end()) {
    std::string line = upper_ascii(in.read_line());
    if (!line.empty() && line[0] == 'S') m.recipients.push_back(cut(line, recipient_width));
    if (line.find("----") != std::string::npos) {
      m.has_separator = true;
      break;
    }
  }

  do {
    m.body.push_back(cut(in.read_line(), body_width));
  } while (!in.at_end());
  return m;
}

int read_message_text(const std::string& path, std::string& text, int& sys_errno, std::string& where) {
  text.clear();
  const std::string shown = "message file \"" + printable(path) + "\"";
  where = "open of " + shown;
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    sys_errno = errno;
    return dos_open_error(sys_errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    sys_errno = EISDIR;
    return dos_open_error(sys_errno);
  }

  where = "read of " + shown;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      sys_errno = errno;
      ::close(fd);
      return dos_read_error;
    }
    if (n == 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    std::size_t z = chunk.find(ctrl_z);
    text.append(chunk.substr(0, z));
    if (z != std::string_view::npos) break;  // Ctrl-Z ends a text file
  }
  ::close(fd);
  return 0;
}

}  // namespace multicopy
