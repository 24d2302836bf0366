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

// Keeps of each line what the parse reads: its first kKept bytes (more than
// any field takes) and, of a longer line, what is looked for beyond them:
// that the line holds "----" (a separator), and on the first line the
// sender from its first '<'. So a line of any length costs a few hundred
// bytes, and the message parses as the whole text would.
class Condenser {
 public:
  explicit Condenser(std::string& out) : out_(out) {}
  // False once a Ctrl-Z has ended the text.
  bool add(std::string_view chunk) {
    for (char c : chunk) {
      if (c == ctrl_z) {
        end_line();
        return false;
      }
      if (c == '\r' || c == '\n') {
        end_line();
        out_ += c;
        continue;
      }
      if (len_ < kKept) {
        out_ += c;
        kept_.push_back(c);
      }
      dash_run_ = c == '-' ? dash_run_ + 1 : 0;
      if (dash_run_ >= 4) dashes_ = true;
      if (c == '<' && lt_at_ < 0) lt_at_ = static_cast<long long>(len_);
      if (first_ && lt_at_ >= static_cast<long long>(kKept) && sender_.size() < sender_width) sender_ += c;
      ++len_;
    }
    return true;
  }
  void end_line() {
    if (len_ > kKept) {
      if (!first_ && dashes_ && kept_.find("----") == std::string::npos) out_ += "----";
      if (first_ && lt_at_ >= static_cast<long long>(kKept)) out_ += sender_;
    }
    first_ = false;
    len_ = 0;
    kept_.clear();
    sender_.clear();
    dash_run_ = 0;
    dashes_ = false;
    lt_at_ = -1;
  }

 private:
  static constexpr std::size_t kKept = 512;
  std::string& out_;
  std::string kept_, sender_;
  std::size_t len_ = 0;
  int dash_run_ = 0;
  bool dashes_ = false, first_ = true;
  long long lt_at_ = -1;
};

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
  Condenser condensed(text);
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      sys_errno = errno;
      ::close(fd);
      return dos_read_error;
    }
    if (n == 0) break;
    // Ctrl-Z ends a text file.
    if (!condensed.add(std::string_view(buf, static_cast<std::size_t>(n)))) break;
  }
  condensed.end_line();
  ::close(fd);
  return 0;
}

}  // namespace multicopy
