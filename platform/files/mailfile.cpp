#include "platform/files/mailfile.h"
#include "platform/files/ascii.h"

#include <fcntl.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/stat.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files/dosfs.h"
#include "platform/files/dosfs_internal.h"
#include "platform/files/exit.h"
#include "platform/files/sys.h"
#include "platform/files/sys_handles.h"
#include "platform/files/textfile.h"

namespace platform::dos::mail {
namespace {

constexpr std::chrono::milliseconds kMaxWait{60000};
std::chrono::milliseconds g_wait = kMaxWait;
std::chrono::milliseconds g_poll{1000};

enum class Try { taken, busy, failed };

bool lock_left = false;

// Removes an entry of ours, keeping a listing of its directory current.
bool unlink_host(const std::string& host) {
  detail::ListingChange change(host);
  const bool removed = sys::calls().unlink(host.c_str()) == 0;
  change.done(!removed);
  return removed;
}

// The name under which a lock is written before it is linked into place.
std::string owner_file(const std::string& host, long pid) { return host + "." + std::to_string(pid); }
// An owner file of ours whose removal failed.
std::string owner_left;

// Writes the owner's process id, as the mailbox programs write it.
bool write_owner(sys::FdHandle fd) {
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(::getpid()));
  const bool written = sys::calls().write(fd.get(), text, static_cast<size_t>(n)) == n;
  return fd.close() == 0 && written;
}

// The lock appears with its process id in it: it is written under a name of
// its own first and linked to the lock's name, so a run killed at any moment
// never leaves a lock without an owner (which would block for an hour).
// Where the file system has no links, it is created in place.
Try create_once(const std::string& host) {
  detail::ListingChange change(host);
  const std::string own = owner_file(host, static_cast<long>(::getpid()));
  // The name holds our process id: one left by an earlier try of ours is ours to reuse.
  sys::FdHandle tfd(sys::calls().open(own.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644));
  if (tfd) {
    const bool written = write_owner(std::move(tfd));
    const int linked = written ? sys::calls().link(own.c_str(), host.c_str()) : -1;
    const int err = errno;
    // One that cannot go now goes with the lock's release, or with the lock
    // when a later run finds this one dead.
    if (sys::calls().unlink(own.c_str()) != 0) owner_left = own;
    if (linked == 0) {
      change.done(true);
      return Try::taken;
    }
    if (written && err == EEXIST) {
      change.done(true);
      return Try::busy;
    }
    if (!written || (err != EPERM && err != EOPNOTSUPP && err != EXDEV)) {
      change.done(false);
      return Try::failed;
    }
  } else if (errno != EPERM && errno != EOPNOTSUPP && errno != EACCES) {
    return Try::failed;
  }
  sys::FdHandle fd(sys::calls().open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
  change.done(fd || errno == EEXIST);
  if (!fd) return errno == EEXIST ? Try::busy : Try::failed;
  if (!write_owner(std::move(fd))) {
    unlink_host(host);
    return Try::failed;
  }
  return Try::taken;
}

// Our own locks hold exactly this: the owner's process id in ten columns
// and a line end. The id, -1 for an empty file (a run stopped before it
// wrote it), 0 for anything else or a file that cannot be read. With
// `any_form`, for files only this system locks, a process id at the start
// is enough.
long owner_in(const std::string& host, bool any_form = false) {
  sys::FdHandle fd(sys::calls().open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0));
  if (!fd) return 0;
  char text[16];
  const ssize_t n = sys::calls().read(fd.get(), text, sizeof text);
  fd.reset();
  if (n == 0) return -1;
  const ssize_t digits_end = any_form ? n : 10;
  if (!any_form && (n != 11 || text[10] != '\n')) return 0;
  long pid = 0;
  ssize_t i = 0;
  while (i < digits_end && text[i] == ' ') ++i;
  const ssize_t first = i;
  for (; i < digits_end && i < first + 10; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      if (!any_form) return 0;
      break;
    }
    pid = pid * 10 + (text[i] - '0');
  }
  return i == first ? 0 : pid;
}

// Another process of this host that no longer runs.
bool has_ended(long pid) {
  return pid > 0 && pid != static_cast<long>(::getpid()) && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The owner of our lock `host` when it has ended, else 0.
long dead_owner(const std::string& host, bool any_form) {
  const long pid = owner_in(host, any_form);
  return pid > 0 && has_ended(pid) ? pid : 0;
}

Try try_create(const std::string& host, bool own) {
  if (host.empty()) return Try::failed;
  const Try first = create_once(host);
  if (first != Try::busy) return first;
  // A lock of ours whose process has ended is left over from a crash; any
  // other lock counts as left behind only when nobody touched it for an hour.
  struct stat st;
  if (sys::calls().lstat(host.c_str(), &st) != 0) return Try::busy;
  if (!take_over_dead_lock(host, own)) {
    if (now() - st.st_mtime < kStaleLockAge.count()) return Try::busy;
    unlink_host(host);
  }
  return create_once(host);
}

// Owner files that runs stopped between writing them and linking them to
// the lock's name left beside it (NAME.lck.<pid>, see create_once): each of
// a process of this host that has ended, holding its id or nothing. Looked
// for once per lock in a process, while it holds the lock.
void remove_dead_owner_files(const std::string& host) {
  static std::set<std::string> looked;
  if (!looked.insert(host).second) return;
  const std::size_t slash = host.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
  const std::string lock = host.substr(dir.size());
  sys::DirHandle d(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  std::vector<std::pair<std::string, long>> found;
  while (struct dirent* e = d.next()) {
    const std::string_view n = e->d_name;
    if (n.size() <= lock.size() + 1 || n.size() > lock.size() + 11 || n[lock.size()] != '.' ||
        !ascii::same_without_case(n.substr(0, lock.size()), lock))
      continue;
    long pid = 0;
    bool digits = true;
    for (const char c : n.substr(lock.size() + 1)) {
      if (c < '0' || c > '9')
        digits = false;
      else
        pid = pid * 10 + (c - '0');
    }
    if (digits && has_ended(pid)) found.emplace_back(dir + std::string(n), pid);
  }
  d.reset();
  for (const auto& [file, pid] : found) {
    struct stat st;
    if (sys::calls().lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const long in = owner_in(file);
    if (in == pid || in == -1) unlink_host(file);
  }
}

// Locks held by this process, released on every way out of the program:
// at platform::terminate and on a terminating signal. Host paths in fixed
// slots, so that the signal hook only calls unlink. A lock is entered here
// and removed from here in the same step that creates or removes its file,
// with the signals held back, so that no signal falls between the two.
constexpr int kLockSlots = 32;
constexpr std::size_t kLockPathMax = 4096;
char g_lock_paths[kLockSlots][kLockPathMax];
volatile sig_atomic_t g_lock_used[kLockSlots];

volatile BeforeRelease g_before_release = nullptr;

void unlink_remembered() {
  // What was written under the locks is put right while they still stand.
  if (const BeforeRelease f = g_before_release) f();
  for (int i = 0; i < kLockSlots; ++i)
    if (g_lock_used[i]) {
      g_lock_used[i] = 0;
      ::unlink(g_lock_paths[i]);
    }
}

// The slot that now holds `host`, or -1 when every slot is taken (the lock
// then goes only with the normal ways out of its holder).
int remember(const std::string& host) {
  static bool hooked = false;
  if (!hooked) {
    platform::add_exit_hook([] { release_all_locks(); });
    hooked = true;
  }
  platform::add_signal_hook(&unlink_remembered);
  if (host.size() >= kLockPathMax) return -1;
  for (int i = 0; i < kLockSlots; ++i)
    if (!g_lock_used[i]) {
      std::memcpy(g_lock_paths[i], host.c_str(), host.size() + 1);
      g_lock_used[i] = 1;
      return i;
    }
  return -1;
}

void forget(int slot) {
  if (slot >= 0) g_lock_used[slot] = 0;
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
  sys::DirHandle d(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool found = false;
  while (struct dirent* e = d.next())
    if (ascii::same_without_case(e->d_name, lock) && !has_upper(e->d_name)) found = true;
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

std::string lock_problem(std::string_view file) {
  const std::string host = mail_file_spelling(file);
  const std::string lock = lock_path(host);
  const std::size_t slash = host.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : host.substr(0, slash == 0 ? 1 : slash);
  const int err = access_error(dir, true);
  if (err == 0) return "";
  return "cannot create the lock " + lock + ": " + std::strerror(err) +
         "; the station's user needs write permission in " + dir;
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
std::chrono::milliseconds lock_poll() { return g_poll; }

void set_lock_wait_from_environment(const char* variable) {
  const char* wait = std::getenv(variable);
  if (!wait || !*wait) return;
  char* end = nullptr;
  const double seconds = std::strtod(wait, &end);
  if (end && *end == 0 && seconds >= 0)
    set_lock_wait(std::chrono::milliseconds(static_cast<long long>(seconds > 60 ? 60000 : seconds * 1000)));
}

void set_lock_poll(std::chrono::milliseconds poll) {
  g_poll = poll < std::chrono::milliseconds(1) ? std::chrono::milliseconds(1) : poll;
}

Lock::Lock(std::string_view file, bool own) : lock_(lock_path(mail_file_spelling(file))), own_(own) {}

// Locks and the mail files are written by other programs too: every name is
// looked up in its directory as it is now.

Lock::~Lock() { release(); }

LockResult Lock::acquire_once() {
  FreshLookups fresh;
  if (held_) return LOCK_TAKEN;
  // Resolved once: the release removes exactly the file that was created.
  host_ = host_path(lock_);
  Try tried;
  {
    // Created and recorded in one step: no signal finds the file unrecorded.
    platform::SignalsHeld hold;
    tried = try_create(host_, own_);
    if (tried == Try::taken) slot_ = remember(host_);
  }
  switch (tried) {
    case Try::taken:
      held_ = true;
      remove_dead_owner_files(host_);
      return LOCK_TAKEN;
    case Try::failed: return LOCK_FAILED;
    case Try::busy: break;
  }
  return LOCK_BUSY;
}

LockResult Lock::acquire() {
  if (held_) return LOCK_TAKEN;
  const auto deadline = std::chrono::steady_clock::now() + g_wait;
  for (;;) {
    const LockResult r = acquire_once();
    if (r != LOCK_BUSY) return r;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return LOCK_BUSY;
    std::this_thread::sleep_for(left < g_poll ? left : std::chrono::steady_clock::duration(g_poll));
  }
}

void Lock::release() {
  if (!held_) return;
  FreshLookups fresh;
  held_ = false;
  if (!owner_left.empty() && sys::calls().unlink(owner_left.c_str()) == 0) owner_left.clear();
  platform::SignalsHeld hold;
  if (!unlink_host(host_)) lock_left = true;
  forget(slot_);
  slot_ = -1;
}

bool a_lock_was_left() { return lock_left; }

void set_before_release(BeforeRelease f) {
  platform::add_signal_hook(&unlink_remembered);
  g_before_release = f;
}

void release_all_locks() {
  platform::SignalsHeld hold;
  unlink_remembered();
}

void clear_dead_lock(std::string_view file) {
  FreshLookups fresh;
  const std::string host = host_path(lock_path(mail_file_spelling(file)));
  struct stat st;
  if (host.empty() || sys::calls().lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  take_over_dead_lock(host);
}

bool take_over_dead_lock(const std::string& host, bool own) {
  const long dead = dead_owner(host, own);
  if (!dead || !unlink_host(host)) return false;
  // The owner file the dead run wrote the lock under, if it could not remove it.
  sys::calls().unlink(owner_file(host, dead).c_str());
  return true;
}

AppendResult append_message(std::string_view mail_file, std::string_view message, AppendLink link) {
  FreshLookups fresh;
  const std::string file = mail_file_spelling(mail_file);
  Lock lock(file);
  switch (lock.acquire()) {
    case LOCK_TAKEN: break;
    case LOCK_BUSY: return APPEND_BUSY;
    case LOCK_FAILED: return APPEND_FAILED;
  }
  std::string bytes;
  bytes.reserve(message.size() + message.size() / 32 + 2);
  for (char c : message) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  const bool existed = file_exists(file);
  StreamHandle s(fopen(file, link == FOLLOW_LINK ? "abl" : "ab"));
  if (!s) return APPEND_FAILED;
  const long old_length = filelength(s);
  bool ok = old_length >= 0;
  if (ok) ok = fwrite(bytes.data(), 1, bytes.size(), s) == bytes.size();
  if (ok) ok = fflush(s) == 0 && !ferror(s);
  if (s.close() != 0) ok = false;
  if (ok) return APPEND_OK;
  // Take back whatever part of the message reached the file.
  if (!existed) {
    remove(file);
  } else if (old_length >= 0) {
    if (StreamHandle back{fopen(file, link == FOLLOW_LINK ? "r+bl" : "r+b")}) chsize(back, old_length);
  }
  return APPEND_FAILED;
}

}  // namespace platform::dos::mail
