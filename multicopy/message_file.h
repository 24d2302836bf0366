// The prepared message: header, title, recipient section and body, as the
// operator writes it for multicopy.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/sys_handles.h"

namespace multicopy {

// Widths of the fields kept from the message file.
inline constexpr std::size_t sender_width = 15;
inline constexpr std::size_t title_width = 255;
inline constexpr std::size_t recipient_width = 20;
inline constexpr std::size_t body_width = 80;

// Gets the body piece by piece; false when it could not take the piece.
using BodySink = std::function<bool(std::string_view)>;

// The fields of the message file. The body is not held: each copy reads it
// from the file again, so a message of any size costs the same memory.
class MessageFile {
 public:
  MessageFile() = default;
  MessageFile(const MessageFile&) = delete;
  MessageFile& operator=(const MessageFile&) = delete;
  ~MessageFile() = default;

  std::string sender;  // from the first "<" of the header line
  std::string title;
  std::vector<std::string> recipients;  // upper-cased recipient lines, in file order
  bool has_separator = false;           // the recipient section ended with a "----" line

  // Opens and reads the message file up to the physical end or the first
  // Ctrl-Z. Lines end in CR LF, LF or CR; recipient and body counts are not
  // limited. Returns 0, or the run-time error number; `sys_errno` then holds
  // the failing call's errno and `where` names what failed.
  int read(const std::string& path, int& sys_errno, std::string& where);

  // Gives the body as the copies carry it: every line cut to body_width and
  // ended in CR LF, an empty body as one empty line. Returns 0, -1 when
  // `sink` failed, or the run-time error number of a failed read (with
  // `sys_errno` and `where` set).
  int write_body(const BodySink& sink, int& sys_errno, std::string& where) const;

 private:
  dos::sys::FdHandle fd_;
  std::string shown_;             // the file's name for error messages
  std::uint64_t body_start_ = 0;  // the body's bytes in the file
  std::uint64_t body_end_ = 0;
  bool reread_ = true;     // false for input that cannot be read twice (a pipe)
  std::string kept_body_;  // that input's body, as write_body gives it
  // A body of short CR LF lines only, whose bytes are its copies' bytes, is
  // passed on in blocks of kBlock while the file keeps its size and time.
  static constexpr std::size_t kBlock = 1 << 18;
  bool verbatim_ = false;
  off_t size_ = 0;
  struct timespec mtime_ {};
  mutable std::vector<char> block_;
  bool unchanged() const;
  int copy_body(const BodySink& sink, int& sys_errno, std::string& where) const;
};

}  // namespace multicopy
