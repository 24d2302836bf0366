/*
 * Callers reach the system through the table `live`, which starts as a copy of the constant kReal.
 * Most real entries pass their result through noted, which counts the failures that are more than
 * an answer about a name. FailNth finds its kind by name in kKinds and puts a Wrap in that entry;
 * the wrapper numbers the calls, fails the chosen ones and hands the rest to the entry it
 * displaced. The fixed clock replaces the time entry of the same table.
 */
#include "platform/files/sys.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace platform::dos::sys {

namespace {

std::atomic<int> failures{0};

// A failure that is an answer (no such entry, it exists already, a link
// refused) is part of the work; any other is a fault of the machine.
void note_failure(int err) {
  // Opening a missing file (ENOENT) leaves the count alone, while EACCES, EIO or ENOSPC adds one.
  if (err != ENOENT && err != EEXIST && err != ENOTDIR && err != ELOOP && err != EISDIR && err != ENOTEMPTY &&
      err != ENAMETOOLONG)
    failures.fetch_add(1, std::memory_order_relaxed);
}

// Pointers fail as null, numbers as anything below zero. The result and errno both reach the
// caller unchanged, so a noted call can be used just like the bare one.
template <typename R>
R noted(R r) {
  bool failed;
  if constexpr (std::is_pointer_v<R>) {
    failed = r == nullptr;
  } else {
    failed = r < 0;
  }
  if (failed) note_failure(errno);
  return r;
}

int real_rename2(const char* from, const char* to, unsigned flags) {
#ifdef SYS_renameat2
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, flags));
#else
  (void)from, (void)to, (void)flags;
  // Without the call number the function answers as a kernel lacking the call would, so callers
  // need only one way of falling back.
  errno = ENOSYS;
  return -1;
#endif
}

// The entries are matched to the fields of Calls by position alone. Several neighbours share a
// signature (stat and lstat, rmdir and chdir), so the compiler would not notice two of them
// swapped.
const Calls kReal = {
    [](const char* p, int f, mode_t m) { return noted(::open(p, f, m)); },
    [](int fd) { return noted(::close(fd)); },
    [](int fd, void* b, size_t n) { return noted(::read(fd, b, n)); },
    [](int fd, const void* b, size_t n) { return noted(::write(fd, b, n)); },
    [](int fd, off_t o, int w) { return noted(::lseek(fd, o, w)); },
    [](int fd, struct stat* st) { return noted(::fstat(fd, st)); },
    [](const char* p, struct stat* st) { return noted(::stat(p, st)); },
    [](const char* p, struct stat* st) { return noted(::lstat(p, st)); },
    [](const char* a, const char* b) { return noted(::rename(a, b)); },
    [](const char* p) { return noted(::unlink(p)); },
    [](const char* p, mode_t m) { return noted(::mkdir(p, m)); },
    [](const char* p) { return noted(::rmdir(p)); },
    [](const char* p) { return noted(::chdir(p)); },
    [](char* b, size_t n) { return noted(::getcwd(b, n)); },
    [](const char* p) { return noted(::opendir(p)); },
    [](DIR* d) {
      // The end of the directory leaves errno alone; a failed read sets it.
      errno = 0;
      struct dirent* e = ::readdir(d);
      if (!e && errno != 0) note_failure(errno);
      return e;
    },
    [](DIR* d) { return noted(::closedir(d)); },
    [](int fd, const struct timespec t[2]) { return noted(::futimens(fd, t)); },
    [](int dfd, const char* p, const struct timespec t[2], int f) { return noted(::utimensat(dfd, p, t, f)); },
    [](int fd, off_t len) { return noted(::ftruncate(fd, len)); },
    [](time_t* t) { return ::time(t); },
    [](int dfd, const char* p, struct stat* st, int f) { return noted(::fstatat(dfd, p, st, f)); },
    [](const char* p, int m) { return ::access(p, m); },
    real_rename2,
    [](const char* a, const char* b) { return ::link(a, b); },
    [](const char* p, struct statfs* st) { return ::statfs(p, st); },
    [](int fd) { return ::fsync(fd); },
    [](const char* p, char* out) { return noted(::realpath(p, out)); },
};

Calls live = kReal;

// One injected failure per kind; the wrapper passes other calls on to the
// entry that was in the table when the FailNth was made.
struct FailState {
  std::atomic<bool> active{false};
  int n = 0, err = 0;
  std::atomic<int> seen{0};
  bool sticky = false;
  Calls saved{};
};

template <typename R>
R failure_value() {
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return static_cast<R>(-1);
  }
}

// `Noted`: an injected failure counts among the failures seen, as a real
// one of that kind would.
template <auto M, bool Noted>
struct Wrap;

// The specialization takes the result and argument types from the member pointer, so one template
// fits every signature in the table.
template <typename R, typename... A, R (*Calls::*M)(A...), bool Noted>
struct Wrap<M, Noted> {
  // A plain function pointer carries no data, so the wrapper's state has to be static: one for
  // each table entry, shared by successive FailNth objects of that kind.
  static FailState& state() {
    static FailState s;
    return s;
  }
  static R call(A... a) {
    FailState& s = state();
    // The atomic increment gives each call its own number even across threads. With n = 2, call 1
    // passes, call 2 fails, and call 3 passes unless sticky is set.
    const int seen = s.seen.fetch_add(1, std::memory_order_relaxed) + 1;
    if (seen == s.n || (s.sticky && seen > s.n)) {
      // The displaced entry is not called for an injected failure, so a failed unlink leaves its
      // file in place. errno is set last, just before the return, as the caller will read it.
      if (Noted) note_failure(s.err);
      errno = s.err;
      return failure_value<R>();
    }
    return (s.saved.*M)(a...);
  }
  static void install(int n, int err, bool sticky) {
    FailState& s = state();
    s.n = n;
    s.err = err;
    s.sticky = sticky;
    // Saving the live table rather than kReal keeps a test's own replacement working beneath the
    // wrapper. The entry is switched last, when the counter and the error are ready for the first
    // call.
    s.saved = live;
    s.seen.store(0);
    s.active.store(true);
    live.*M = &call;
  }
  static void release() { state().active = false; }
  static int seen() { return state().seen; }
};

// Plain function pointers hide the differing signatures, which lets all kinds sit in one array and
// be picked by index at run time.
struct Kind {
  const char* name;
  void (*install)(int, int, bool);
  void (*release)();
  int (*seen)();
};

template <auto M, bool Noted = true>
constexpr Kind kind(const char* name) {
  return Kind{name, &Wrap<M, Noted>::install, &Wrap<M, Noted>::release, &Wrap<M, Noted>::seen};
}

// clang-format off
const std::array kKinds = {
    kind<&Calls::open>("open"),           kind<&Calls::write>("write"),
    kind<&Calls::read>("read"),           kind<&Calls::rename>("rename"),
    kind<&Calls::unlink>("unlink"),       kind<&Calls::mkdir>("mkdir"),
    kind<&Calls::rmdir>("rmdir"),         kind<&Calls::lseek>("lseek"),
    kind<&Calls::fstat>("fstat"),         kind<&Calls::stat>("stat"),
    kind<&Calls::opendir>("opendir"),     kind<&Calls::futimens>("futimens"),
    kind<&Calls::utimensat>("utimensat"), kind<&Calls::ftruncate>("ftruncate"),
    kind<&Calls::close>("close"),         kind<&Calls::lstat>("lstat"),
    kind<&Calls::chdir>("chdir"),         kind<&Calls::readdir>("readdir"),
    kind<&Calls::getcwd>("getcwd"),       kind<&Calls::closedir>("closedir"),
    kind<&Calls::fstatat>("fstatat"),     kind<&Calls::access>("access"),
    kind<&Calls::rename2, false>("rename2"), kind<&Calls::link, false>("link"),
    kind<&Calls::statfs, false>("statfs"),   kind<&Calls::fsync, false>("fsync"),
    kind<&Calls::realpath>("realpath"),
};
// clang-format on

int kind_index(const std::string& name) {
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (name == kKinds[i].name) return static_cast<int>(i);
  }
  return -1;
}

std::atomic<time_t> fixed_time{0};

}  // namespace

Calls& calls() { return live; }

int failures_seen() { return failures.load(std::memory_order_relaxed); }
void reset_failures() { failures.store(0, std::memory_order_relaxed); }
const Calls& real_calls() { return kReal; }

// restore_ is declared before kind_, so the table has been saved before the body below changes it.
FailNth::FailNth(const std::string& kind, int n, int err, bool sticky) : kind_(kind_index(kind)) {
  // An unknown kind is a mistake in the test, not something to ignore quietly.
  if (kind_ < 0) {
    std::fprintf(stderr, "FailNth: unknown kind \"%s\"\n", kind.c_str());
    std::abort();
  }
  kKinds[static_cast<std::size_t>(kind_)].install(n, err, sticky);
}

// After this body restore_ puts back the whole table as it was at construction, so overlapping
// objects must end in the reverse order of their making.
FailNth::~FailNth() { kKinds[static_cast<std::size_t>(kind_)].release(); }

// Injected failures are included in the number, since the wrapper counts before it decides.
int FailNth::calls_seen() const { return kKinds[static_cast<std::size_t>(kind_)].seen(); }

void set_fixed_time(time_t t) {
  // The time is stored before the entry is switched, so the replacement finds it ready.
  fixed_time.store(t);
  if (t == 0) {
    live.time = kReal.time;
  } else {
    // Only a lambda without captures converts to a function pointer, so it reads fixed_time at
    // each call; setting another nonzero time moves the clock.
    live.time = [](time_t* out) {
      const time_t now = fixed_time.load(std::memory_order_relaxed);
      if (out) *out = now;
      return now;
    };
  }
}

}  // namespace platform::dos::sys
