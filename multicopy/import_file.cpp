#include "multicopy/import_file.h"

#include "multicopy/run_error.h"
#include "platform/files/held_lock.h"
#include "platform/files/sys_handles.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace multicopy {

namespace {

constexpr const char* crlf = "\r\n";
constexpr std::size_t copies_field = 20;
constexpr std::size_t copies_per_line = 3;

// Code page 437 box-drawing characters.
constexpr char box_h = '\xCD';  // double horizontal
constexpr char box_v = '\xBA';  // double vertical
constexpr char box_down_right = '\xC9';
constexpr char box_down_left = '\xBB';
constexpr char box_up_h = '\xCA';  // double up and horizontal

// Where the message being written began, for a signal that ends the run
// while it is half written: the handler cuts the file back before the lock
// goes (ftruncate only, which a handler may call).
volatile sig_atomic_t g_cut_fd = -1;
volatile off_t g_cut_at = 0;

void cut_back_half_message() {
  const int fd = g_cut_fd;
  if (fd >= 0) {
    g_cut_fd = -1;
    if (::ftruncate(fd, g_cut_at) != 0) {
      // Nothing more can be done, nor told, from a signal handler.
    }
  }
}

std::string rule(std::size_t n) { return std::string(n, box_h); }
std::string blanks(std::size_t n) { return std::string(n, ' '); }

bool write_all(int fd, std::string_view data, int& sys_errno) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      sys_errno = errno;
      return false;
    }
    // A write that takes nothing and reports no error would repeat forever, so it counts as a full
    // disk.
    if (n == 0) {
      sys_errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string copies_list(const MessageFile& m) {
  std::string out;
  std::size_t on_line = 0;
  for (const std::string& r : m.recipients) {
    std::string text = r.size() > 2 ? r.substr(2) : std::string();
    // SP ALPHA @ BRAVO leaves 14 characters, its leading space included, so 6 blanks fill the 20
    // columns.
    out += blanks(copies_field - text.size()) + text;
    if (++on_line == copies_per_line) {
      out += crlf;
      on_line = 0;
    }
  }
  // Only a partly filled line still needs its end: four recipients give lines of three and one,
  // while three or none add nothing here.
  if (on_line != 0) out += crlf;
  return out;
}

std::string message_head(const MessageFile& m, std::size_t index) {
  std::string out;
  out += std::string("#") + crlf;
  out += m.recipients[index] + " " + m.sender + crlf;
  out += m.title + crlf;
  out += blanks(14) + "MULTI messages for  TSTHOST  v1.1a  Hulmerkant" + crlf;
  out += blanks(14) + rule(46) + crlf;
  out += crlf;
  return out;
}

std::string message_tail(const std::string& copies) {
  std::string out;
  out += crlf;
  out += blanks(29) + box_down_right + rule(11) + box_down_left + crlf;
  out += blanks(29) + box_v + " Copies to " + box_v + crlf;
  // The joints meet the box above: 2 + 27 puts the first at offset 29, and 27 + 1 + 11 + 1 + 36
  // makes the 76 of the closing rule.
  out += blanks(2) + rule(27) + box_up_h + rule(11) + box_up_h + rule(36) + crlf;
  out += copies;
  out += blanks(2) + rule(76) + crlf;
  out += std::string("/EX") + crlf;
  return out;
}

std::string find_import_file() {
  std::string found = import_file_name;
  dos::sys::DirHandle d(".");
  if (!d) return found;
  bool exact = false, folded = false;
  while (dirent* e = d.next()) {
    if (std::string(e->d_name) == import_file_name) {
      exact = true;
      break;
    }
    if (!folded && ::strcasecmp(e->d_name, import_file_name) == 0) {
      found = e->d_name;
      folded = true;
    }
  }
  return exact ? std::string(import_file_name) : found;
}

int append_messages(const MessageFile& m, int& sys_errno, std::string& where, const std::string& import_path) {
  // Opened for appending and created when missing; an existing file is
  // never emptied.
  std::string name = import_path.empty() ? find_import_file() : import_path;
  // The terminal program and the other writers of the file keep off it
  // while its lock stands: held for the whole run, the copies arrive
  // together, and the lock goes on every way out, signals included.
  dos::mail::HeldLock lock(name);
  where = "lock of " + printable(name);
  switch (lock.acquire()) {
    case dos::mail::LOCK_TAKEN: break;
    case dos::mail::LOCK_BUSY: sys_errno = EWOULDBLOCK; return dos_lock_violation;
    case dos::mail::LOCK_FAILED: sys_errno = errno; return dos_access_denied;
  }
  dos::mail::set_before_release(cut_back_half_message);
  where = "open of " + printable(name);
  int fd;
  do fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    sys_errno = errno;
    return dos_open_error(sys_errno);
  }
  dos::sys::FdHandle opened(fd);

  const std::string written = "write to " + printable(name);
  const std::string copies = copies_list(m);
  const std::string tail = message_tail(copies);
  const BodySink out = [&](std::string_view piece) { return write_all(fd, piece, sys_errno); };
  for (std::size_t i = 0; i < m.recipients.size(); ++i) {
    where = written;
    off_t before = ::lseek(fd, 0, SEEK_END);
    g_cut_at = before;
    g_cut_fd = before < 0 ? -1 : fd;
    int rc = out(message_head(m, i)) ? m.write_body(out, sys_errno, where) : -1;
    if (rc == 0 && !out(tail)) rc = -1;
    if (rc != 0) {
      // Leave no half message for the terminal program to import.
      g_cut_fd = -1;
      if (before < 0 || ::ftruncate(fd, before) != 0) where += " (last message left incomplete)";
      return rc < 0 ? dos_write_error : rc;
    }
  }
  g_cut_fd = -1;
  if (opened.close() != 0) {
    sys_errno = errno;
    return dos_write_error;
  }
  return 0;
}

}  // namespace multicopy
