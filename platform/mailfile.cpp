#include "platform/ascii.h"
#include "platform/mailfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>

#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"
#include "platform/sys.h"
#include "platform/textfile.h"

namespace dos::mail {
namespace {

constexpr std::chrono::milliseconds kMaxWait{60000};
std::chrono::milliseconds g_wait = kMaxWait;
std::chrono::milliseconds g_poll{1000};

enum class Try { taken, busy, failed };

Try create_once(const std::string& host) {
  detail::ListingChange change(host);
  const int fd = sys::calls().open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  change.done(fd >= 0 || errno == EEXIST);
  if (fd < 0) return errno == EEXIST ? Try::busy : Try::failed;
  // The owner's process id, as the mailbox programs write it.
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(::getpid()));
  const bool written = sys::calls().write(fd, text, static_cast<size_t>(n)) == n;
  if (sys::calls().close(fd) != 0 || !written) {
    sys::calls().unlink(host.c_str());
    return Try::failed;
  }
  return Try::taken;
}

Try try_create(const std::string& lock) {
  const std::string host = host_path(lock);
  if (host.empty()) return Try::failed;
  const Try first = create_once(host);
  if (first != Try::busy) return first;
  // A lock that nobody has touched for an hour belongs to a program that died.
  struct stat st;
  if (sys::calls().stat(host.c_str(), &st) != 0 || now() - st.st_mtime < kStaleLockAge.count())
    return Try::busy;
  sys::calls().unlink(host.c_str());
  return create_once(host);
}

bool has_lower(std::string_view s) {
  for (char c : s)
    if (c >= 'a' && c <= 'z') return true;
  return false;
}

bool has_upper(std::string_view s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

// Whether the directory `dir` (a host path) holds the lock `lock` written
// in lower case: the mailbox that shares it is at work on its own spelling.
bool lower_case_lock_in(const std::string& dir, std::string_view lock) {
  DIR* d = sys::calls().opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool found = false;
  while (struct dirent* e = sys::calls().readdir(d))
    if (ascii::same_without_case(e->d_name, lock) && !has_upper(e->d_name)) found = true;
  sys::calls().closedir(d);
  return found;
}

}  // namespace

std::string mail_file_spelling(std::string_view path) {
  FreshLookups fresh;
  const std::string host = host_path(path);
  if (host.empty()) return std::string(path);
  struct stat st;
  if (sys::calls().stat(host.c_str(), &st) == 0) return host;
  const std::size_t slash = host.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
  const std::string name = host.substr(dir.size());
  if (has_lower(name) || !lower_case_lock_in(dir, lock_path(name))) return host;
  return dir + ascii::lower(name);
}

std::string lock_path(std::string_view path) {
  const std::string_view name = last_component(path);
  const std::size_t name_start = path.size() - name.size();
  std::size_t dot = name.rfind('.');
  const std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  // The mailbox programs on Linux write the extension in lower case whatever
  // the case of the name (MAIL.IN has MAIL.lck); MS-DOS does not tell.
  return std::string(path.substr(0, name_start)) + std::string(base) + ".lck";
}

void set_lock_wait(std::chrono::milliseconds wait) {
  if (wait < std::chrono::milliseconds::zero()) wait = std::chrono::milliseconds::zero();
  g_wait = wait > kMaxWait ? kMaxWait : wait;
}

std::chrono::milliseconds lock_wait() { return g_wait; }

void set_lock_poll(std::chrono::milliseconds poll) {
  g_poll = poll < std::chrono::milliseconds(1) ? std::chrono::milliseconds(1) : poll;
}

Lock::Lock(std::string_view file) : lock_(lock_path(mail_file_spelling(file))) {}

// Locks and the mail files are written by other programs too: every name is
// looked up in its directory as it is now.

Lock::~Lock() { release(); }

LockResult Lock::acquire() {
  FreshLookups fresh;
  if (held_) return LOCK_TAKEN;
  const auto deadline = std::chrono::steady_clock::now() + g_wait;
  for (;;) {
    switch (try_create(lock_)) {
      case Try::taken:
        held_ = true;
        return LOCK_TAKEN;
      case Try::failed:
        return LOCK_FAILED;
      case Try::busy:
        break;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return LOCK_BUSY;
    std::this_thread::sleep_for(left < g_poll ? left : std::chrono::steady_clock::duration(g_poll));
  }
}

void Lock::release() {
  if (!held_) return;
  FreshLookups fresh;
  held_ = false;
  remove(lock_);
}

AppendResult append_message(std::string_view mail_file, std::string_view message) {
  FreshLookups fresh;
  const std::string file = mail_file_spelling(mail_file);
  Lock lock(file);
  switch (lock.acquire()) {
    case LOCK_TAKEN:
      break;
    case LOCK_BUSY:
      return APPEND_BUSY;
    case LOCK_FAILED:
      return APPEND_FAILED;
  }
  std::string bytes;
  bytes.reserve(message.size() + message.size() / 32 + 2);
  for (char c : message) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  const bool existed = file_exists(file);
  Stream* s = fopen(file, "ab");
  if (!s) return APPEND_FAILED;
  const long old_length = filelength(s);
  bool ok = old_length >= 0;
  if (ok) ok = fwrite(bytes.data(), 1, bytes.size(), s) == bytes.size();
  if (ok) ok = fflush(s) == 0 && !ferror(s);
  if (fclose(s) != 0) ok = false;
  if (ok) return APPEND_OK;
  // Take back whatever part of the message reached the file.
  if (!existed) {
    remove(file);
  } else if (old_length >= 0) {
    if (Stream* back = fopen(file, "r+b")) {
      chsize(back, old_length);
      fclose(back);
    }
  }
  return APPEND_FAILED;
}

}  // namespace dos::mail
