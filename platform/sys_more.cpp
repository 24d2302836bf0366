/*
 * Callers reach four file-system calls through a table of function pointers that can be changed
 * while the program runs. A FailNthMore object puts a counting function in one entry, which either
 * sets errno and returns -1 or passes the call to the entry it replaced. Its destructor puts the
 * table back.
 */
#include "platform/sys_more.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace dos::sys {

namespace {

int real_rename2(const char* from, const char* to, unsigned flags) {
#ifdef SYS_renameat2
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, flags));
#else
  (void)from, (void)to, (void)flags;
  // A kernel lacking the call gives the same error.
  errno = ENOSYS;
  return -1;
#endif
}

const MoreCalls kReal = {
    real_rename2,
    [](const char* a, const char* b) { return ::link(a, b); },
    [](const char* p, struct statfs* st) { return ::statfs(p, st); },
    [](int fd) { return ::fsync(fd); },
};

MoreCalls live = kReal;

struct State {
  int n = 0, err = 0, seen = 0;
  bool sticky = false;
  MoreCalls saved{};
};
State g_state[4];

bool failing(int kind) {
  State& s = g_state[kind];
  ++s.seen;
  // Calls count from 1: with n = 2, call 2 fails, and with sticky so do 3, 4 and on.
  if (s.seen == s.n || (s.sticky && s.seen > s.n)) {
    errno = s.err;
    return true;
  }
  return false;
}

int kind_of(const std::string& kind) {
  if (kind == "rename2") return 0;
  if (kind == "link") return 1;
  if (kind == "statfs") return 2;
  if (kind == "fsync") return 3;
  std::fprintf(stderr, "FailNthMore: unknown kind %s\n", kind.c_str());
  std::abort();
}

}  // namespace

MoreCalls& more_calls() { return live; }
const MoreCalls& real_more_calls() { return kReal; }

FailNthMore::FailNthMore(const std::string& kind, int n, int err, bool sticky)
    : saved_(live), kind_(kind_of(kind)) {
  State& s = g_state[kind_];
  // Must copy live before the switch changes it, or the new function would call itself.
  s = State{n, err, 0, sticky, live};
  switch (kind_) {
    case 0:
      // Only a lambda without captures converts to a function pointer, hence the global g_state.
      live.rename2 = [](const char* a, const char* b, unsigned f) {
        return failing(0) ? -1 : g_state[0].saved.rename2(a, b, f);
      };
      break;
    case 1:
      live.link = [](const char* a, const char* b) { return failing(1) ? -1 : g_state[1].saved.link(a, b); };
      break;
    case 2:
      live.statfs = [](const char* p, struct statfs* st) {
        return failing(2) ? -1 : g_state[2].saved.statfs(p, st);
      };
      break;
    default:
      live.fsync = [](int fd) { return failing(3) ? -1 : g_state[3].saved.fsync(fd); };
      break;
  }
}

// Restores all four entries, so nested objects must end in reverse order.
FailNthMore::~FailNthMore() { live = saved_; }

int FailNthMore::calls_seen() const { return g_state[kind_].seen; }

}  // namespace dos::sys
