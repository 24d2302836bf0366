#include "multicopy/message_file.h"

#include "multicopy/run_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace multicopy {

namespace {

constexpr char ctrl_z = '\x1A';

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Splits the lines before the body as the text is read, keeping of each
// line only what the fields take: its first title_width bytes, the sender
// from the first '<' of the header line, and whether it holds "----".
class HeadParser {
 public:
  explicit HeadParser(MessageFile& m) : m_(m) {}

  bool done() const { return stage_ == Stage::body; }
  // Whether the separator line ended in CR, so that an LF right after it
  // still belongs to that line.
  bool ended_with_cr() const { return after_cr_; }

  // Takes bytes up to the start of the body; returns how many it took.
  std::size_t add(std::string_view chunk) {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const char c = chunk[i];
      if (after_cr_) {
        after_cr_ = false;
        if (c == '\n') continue;  // the LF of CR LF
      }
      if (c == '\r' || c == '\n') {
        after_cr_ = c == '\r';
        end_line();
        if (done()) return i + 1;
        continue;
      }
      take(c);
    }
    return chunk.size();
  }

  // The text ended before a separator line. At the end a read still gives
  // the header and title lines, empty when missing, as a text-file read does.
  void finish() {
    if (stage_ == Stage::header) end_line();
    if (stage_ == Stage::title || (stage_ == Stage::recipients && any_)) end_line();
  }

 private:
  enum class Stage { header, title, recipients, body };

  void take(char c) {
    any_ = true;
    if (head_.size() < title_width) head_ += c;
    dash_run_ = c == '-' ? dash_run_ + 1 : 0;
    if (dash_run_ >= 4) dashes_ = true;
    if (stage_ == Stage::header) {
      if (c == '<') lt_ = true;
      if (lt_ && sender_.size() < sender_width) sender_ += c;
    }
  }

  void end_line() {
    switch (stage_) {
      case Stage::header:
        m_.sender = lt_ ? sender_ : head_.substr(0, sender_width);
        stage_ = Stage::title;
        break;
      case Stage::title:
        m_.title = head_;
        stage_ = Stage::recipients;
        break;
      case Stage::recipients:
        // A file without a "----" line is all recipient section.
        if (!head_.empty() && (head_[0] == 'S' || head_[0] == 's'))
          m_.recipients.push_back(upper_ascii(std::string_view(head_).substr(0, recipient_width)));
        if (dashes_) {
          m_.has_separator = true;
          stage_ = Stage::body;
        }
        break;
      case Stage::body: break;
    }
    head_.clear();
    sender_.clear();
    dash_run_ = 0;
    dashes_ = lt_ = any_ = false;
  }

  MessageFile& m_;
  Stage stage_ = Stage::header;
  std::string head_, sender_;
  int dash_run_ = 0;
  bool dashes_ = false, lt_ = false, any_ = false, after_cr_ = false;
};

// Turns body text into the copies' body lines and hands them on in pieces
// of bounded size. The text is taken a line at a time, found with memchr,
// and copied whole: a body of short CR LF lines comes out as it went in.
class BodyFormatter {
 public:
  explicit BodyFormatter(const BodySink& sink) : sink_(sink) { out_.reserve(kPiece + body_width + 2); }

  bool add(std::string_view chunk) {
    if (chunk.empty()) return true;
    any_ = true;
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    if (after_cr_) {
      after_cr_ = false;
      if (*p == '\n') ++p;  // the LF of a CR LF split between two pieces
    }
    const char* cr = find(p, end, '\r');  // the next CR and LF at or after p, or end
    const char* lf = find(p, end, '\n');
    while (p < end) {
      if (cr < p) cr = find(p, end, '\r');
      if (lf < p) lf = find(p, end, '\n');
      const char* const eol = std::min(cr, lf);
      const std::size_t len = static_cast<std::size_t>(eol - p);
      if (col_ < body_width) out_.append(p, std::min(len, body_width - col_));
      col_ = std::min(col_ + len, body_width + 1);
      if (eol == end) break;
      out_ += "\r\n";
      col_ = 0;
      p = eol + 1;
      if (*eol == '\r') {
        if (p == end)
          after_cr_ = true;
        else if (*p == '\n')
          ++p;
      }
      if (out_.size() >= kPiece && !flush()) return false;
    }
    return out_.size() < kPiece || flush();
  }

  // A last line without its line end still counts; an empty body is one
  // empty line.
  bool finish() {
    if (col_ > 0 || !any_) out_ += "\r\n";
    return flush();
  }

 private:
  static constexpr std::size_t kPiece = 1 << 16;

  static const char* find(const char* p, const char* end, char c) {
    const void* at = std::memchr(p, c, static_cast<std::size_t>(end - p));
    return at ? static_cast<const char*>(at) : end;
  }

  bool flush() {
    bool ok = out_.empty() || sink_(out_);
    out_.clear();
    return ok;
  }

  const BodySink& sink_;
  std::string out_;
  std::size_t col_ = 0;  // characters of the current line so far, counted up to body_width + 1
  bool after_cr_ = false, any_ = false;
};

// Whether a body is carried byte for byte as it stands: every line ended
// in CR LF and at most body_width long, the last one too. Such a body is
// copied in large blocks without being taken apart again.
class VerbatimCheck {
 public:
  void add(std::string_view chunk) {
    if (!ok_ || chunk.empty()) return;
    any_ = true;
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    if (after_cr_) {
      after_cr_ = false;
      if (*p != '\n') {
        ok_ = false;
        return;
      }
      ++p;
    }
    while (p < end) {
      const void* at = std::memchr(p, '\r', static_cast<std::size_t>(end - p));
      const char* const cr = at ? static_cast<const char*>(at) : end;
      const std::size_t len = static_cast<std::size_t>(cr - p);
      col_ += len;
      if (col_ > body_width || std::memchr(p, '\n', len) != nullptr) {
        ok_ = false;
        return;
      }
      if (cr == end) return;
      col_ = 0;
      if (cr + 1 == end) {
        after_cr_ = true;
        return;
      }
      if (cr[1] != '\n') {
        ok_ = false;
        return;
      }
      p = cr + 2;
    }
  }
  bool verbatim() const { return ok_ && any_ && col_ == 0 && !after_cr_; }

 private:
  std::size_t col_ = 0;
  bool ok_ = true, any_ = false, after_cr_ = false;
};

}  // namespace

int MessageFile::read(const std::string& path, int& sys_errno, std::string& where) {
  shown_ = "message file \"" + printable(path) + "\"";
  where = "open of " + shown_;
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  fd_.reset(fd);
  if (!fd_) {
    sys_errno = errno;
    return dos_open_error(sys_errno);
  }
  struct stat st {};
  if (::fstat(fd_.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
    sys_errno = EISDIR;
    return dos_open_error(sys_errno);
  }
  // A regular file is read again for each copy; other input (a pipe) keeps
  // its body lines, cut to what the copies carry.
  reread_ = S_ISREG(st.st_mode);
  const BodySink keep = [this](std::string_view piece) {
    kept_body_ += piece;
    return true;
  };
  BodyFormatter kept(keep);

  where = "read of " + shown_;
  char buf[16384];
  HeadParser head(*this);
  VerbatimCheck check;
  std::uint64_t at = 0;
  bool lf_pending = false;
  for (;;) {
    ssize_t n;
    do n = ::read(fd_.get(), buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      sys_errno = errno;
      return dos_read_error;
    }
    if (n == 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    // Ctrl-Z ends a text file.
    const std::size_t z = chunk.find(ctrl_z);
    if (z != std::string_view::npos) chunk = chunk.substr(0, z);
    std::size_t used = 0;
    if (!head.done()) {
      used = head.add(chunk);
      if (head.done()) {
        body_start_ = at + used;
        lf_pending = head.ended_with_cr();
      }
    }
    if (head.done()) {
      std::string_view body = chunk.substr(used);
      if (lf_pending && !body.empty()) {
        lf_pending = false;
        if (body.front() == '\n') {  // the LF of the separator line's CR LF
          body.remove_prefix(1);
          ++body_start_;
        }
      }
      if (!reread_)
        kept.add(body);
      else
        check.add(body);
    }
    at += chunk.size();
    if (z != std::string_view::npos) break;
  }
  if (!head.done()) {
    head.finish();
    body_start_ = at;
  }
  body_end_ = at;
  if (!reread_) kept.finish();
  verbatim_ = reread_ && check.verbatim();
  size_ = st.st_size;
  mtime_ = st.st_mtim;
  return 0;
}

int MessageFile::write_body(const BodySink& sink, int& sys_errno, std::string& where) const {
  if (!reread_) return sink(kept_body_) ? 0 : -1;
  if (verbatim_ && unchanged()) return copy_body(sink, sys_errno, where);
  BodyFormatter body(sink);
  char buf[1 << 16];
  for (std::uint64_t at = body_start_; at < body_end_;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, body_end_ - at));
    ssize_t n;
    do n = ::pread(fd_.get(), buf, want, static_cast<off_t>(at));
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      // A message file cut short since the first reading cannot give its copy.
      sys_errno = n < 0 ? errno : EIO;
      where = "read of " + shown_;
      return dos_read_error;
    }
    if (!body.add(std::string_view(buf, static_cast<std::size_t>(n)))) return -1;
    at += static_cast<std::uint64_t>(n);
  }
  return body.finish() ? 0 : -1;
}

}  // namespace multicopy

namespace multicopy {

bool MessageFile::unchanged() const {
  struct stat st {};
  return ::fstat(fd_.get(), &st) == 0 && st.st_size == size_ && st.st_mtim.tv_sec == mtime_.tv_sec &&
         st.st_mtim.tv_nsec == mtime_.tv_nsec;
}

int MessageFile::copy_body(const BodySink& sink, int& sys_errno, std::string& where) const {
  if (block_.empty()) block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, body_end_ - body_start_)));
  for (std::uint64_t at = body_start_; at < body_end_;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), body_end_ - at));
    ssize_t n;
    do n = ::pread(fd_.get(), block_.data(), want, static_cast<off_t>(at));
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      sys_errno = n < 0 ? errno : EIO;
      where = "read of " + shown_;
      return dos_read_error;
    }
    if (!sink(std::string_view(block_.data(), static_cast<std::size_t>(n)))) return -1;
    at += static_cast<std::uint64_t>(n);
  }
  return 0;
}

}  // namespace multicopy
