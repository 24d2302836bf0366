/*
 * Routes system calls through a table of function pointers, so that tests can replace single
 * entries. The entries in kReal make the real calls, and most also pass their result through
 * noted(), which counts failures that are not ordinary answers. Callers reach the system through
 * live, a changeable copy of kReal. FailNth looks up a kind by name and puts a counting wrapper
 * into live, while set_fixed_time replaces only the clock entry.
 */
#include "platform/sys.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace dos::sys {

namespace {

int failures = 0;

// A failure that is an answer (no such entry, it exists already, a link
// refused) is part of the work; any other is a fault of the machine.
void note_failure(int err) {
  // ENOENT leaves the count alone, while EIO or ENOSPC raises it.
  if (err != ENOENT && err != EEXIST && err != ENOTDIR && err != ELOOP && err != EISDIR && err != ENOTEMPTY &&
      err != ENAMETOOLONG)
    ++failures;
}

// Hands the result on unchanged, so it can wrap a call in place. It must run directly after the
// call, while errno still belongs to it. Pointer results such as those of opendir fail as null,
// the others as a negative number.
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
      // Null means either the end or an error, so noted() would not do here: it takes every null
      // for a failure.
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
};

// A copy, so replacing an entry here leaves kReal intact for real_calls() and for putting the
// clock back.
Calls live = kReal;

// One injected failure per kind; the wrapper passes other calls on to the
// entry that was in the table when the FailNth was made.
struct FailState {
  bool active = false;
  int n = 0, err = 0, seen = 0;
  bool sticky = false;
  Calls saved{};
};

// Gives the value that noted() and callers of the real functions take as failure: null for
// pointers, -1 for the rest.
template <typename R>
R failure_value() {
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return static_cast<R>(-1);
  }
}

template <auto M, int K>
struct Wrap;

// Takes the signature apart from the member pointer, so that call() has exactly the type of the
// table slot it fills.
template <typename R, typename... A, R (*Calls::*M)(A...), int K>
struct Wrap<M, K> {
  // A plain function pointer carries no data, so each wrapped entry keeps its state in a static of
  // its own.
  static FailState& state() {
    static FailState s;
    return s;
  }
  static R call(A... a) {
    FailState& s = state();
    ++s.seen;
    // seen already includes this call. With n = 2 the first call passes, the second fails and the
    // third passes again; with sticky the third fails too. The real function is not run on an
    // injected failure, so a failed close leaves the descriptor open.
    if (s.seen == s.n || (s.sticky && s.seen > s.n)) {
      // Injected errors go through the same filter as real ones, so an injected ENOENT is not
      // counted.
      note_failure(s.err);
      errno = s.err;
      return failure_value<R>();
    }
    return (s.saved.*M)(a...);
  }
  static void install(int n, int err, bool sticky) {
    FailState& s = state();
    s = FailState{true, n, err, 0, sticky, live};
    live.*M = &call;
  }
  static void release() { state().active = false; }
  static int seen() { return state().seen; }
};

struct Kind {
  const char* name;
  void (*install)(int, int, bool);
  void (*release)();
  int (*seen)();
};

template <auto M, int K>
constexpr Kind kind(const char* name) {
  return Kind{name, &Wrap<M, K>::install, &Wrap<M, K>::release, &Wrap<M, K>::seen};
}

// FailNth keeps a position in this array as its kind_. There is no entry for time, so that name is
// refused as unknown.
const std::array kKinds = {
    kind<&Calls::open, 0>("open"),         kind<&Calls::write, 1>("write"),
    kind<&Calls::read, 2>("read"),         kind<&Calls::rename, 3>("rename"),
    kind<&Calls::unlink, 4>("unlink"),     kind<&Calls::mkdir, 5>("mkdir"),
    kind<&Calls::rmdir, 6>("rmdir"),       kind<&Calls::lseek, 7>("lseek"),
    kind<&Calls::fstat, 8>("fstat"),       kind<&Calls::stat, 9>("stat"),
    kind<&Calls::opendir, 10>("opendir"),  kind<&Calls::futimens, 11>("futimens"),
    kind<&Calls::utimensat, 12>("utimensat"), kind<&Calls::ftruncate, 13>("ftruncate"),
    kind<&Calls::close, 14>("close"),      kind<&Calls::lstat, 15>("lstat"),
    kind<&Calls::chdir, 16>("chdir"),      kind<&Calls::readdir, 17>("readdir"),
    kind<&Calls::getcwd, 18>("getcwd"),    kind<&Calls::closedir, 19>("closedir"),
    kind<&Calls::fstatat, 20>("fstatat"),   kind<&Calls::access, 21>("access"),
};

int kind_index(const std::string& name) {
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (name == kKinds[i].name) return static_cast<int>(i);
  }
  return -1;
}

time_t fixed_time = 0;

}  // namespace

Calls& calls() { return live; }

int failures_seen() { return failures; }
void reset_failures() { failures = 0; }
const Calls& real_calls() { return kReal; }

FailNth::FailNth(const std::string& kind, int n, int err, bool sticky) : kind_(kind_index(kind)) {
  // An unknown kind is a mistake in the test, not something to ignore quietly.
  if (kind_ < 0) {
    // Going on with -1 would turn it into a huge index in the cast below.
    std::fprintf(stderr, "FailNth: unknown kind \"%s\"\n", kind.c_str());
    std::abort();
  }
  kKinds[static_cast<std::size_t>(kind_)].install(n, err, sticky);
}

FailNth::~FailNth() { kKinds[static_cast<std::size_t>(kind_)].release(); }

// Counts the calls since the install, failed ones included.
int FailNth::calls_seen() const { return kKinds[static_cast<std::size_t>(kind_)].seen(); }

void set_fixed_time(time_t t) {
  fixed_time = t;
  // Zero stands for the real clock, so the time 0 itself cannot be fixed.
  if (t == 0) {
    live.time = kReal.time;
  } else {
    // The lambda captures nothing, as it must to become a plain function pointer, and so reads the
    // time from fixed_time. Like time(), it accepts a null argument.
    live.time = [](time_t* out) {
      if (out) *out = fixed_time;
      return fixed_time;
    };
  }
}

}  // namespace dos::sys
