/*
 * Takes a lock file with a time limit and removes the files of held locks when the process ends by
 * a handled signal or through the exit hook. A successful acquire copies the lock's host path into
 * a static slot table, which the signal handler and the exit hook both walk to unlink what is
 * still there. Acquire and release change the table and the lock with the signals blocked, so a
 * handler in that thread sees both or neither.
 */
#include "platform/held_lock.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <string>

#include "platform/dosfs.h"
#include "platform/exit.h"

namespace dos::mail {

namespace {

// Host paths of the held locks, ready for a signal handler (unlink only).
constexpr int kSlots = 16;
constexpr std::size_t kPathMax = 4096;
char g_paths[kSlots][kPathMax];
volatile sig_atomic_t g_used[kSlots];

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};
// Runs parallel to kSignals: entry i is what was installed for kSignals[i] before on_signal took
// its place.
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

volatile BeforeRelease g_before_release = nullptr;

void unlink_all() {
  if (const BeforeRelease f = g_before_release) f();
  for (int i = 0; i < kSlots; ++i)
    if (g_used[i]) {
      // Cleared first, so that a second pass, such as the exit hook after a chained handler, does
      // not unlink a file that another holder has created since.
      g_used[i] = 0;
      ::unlink(g_paths[i]);
    }
}

void on_signal(int sig) {
  unlink_all();
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    if (kSignals[i] != sig) continue;
    const struct sigaction& prev = g_previous[i];
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN &&
        prev.sa_handler != nullptr) {
      prev.sa_handler(sig);
      return;
    }
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// At every acquire: a handler installed since (the terminal's) is chained
// to, not lost.
void install_handlers() {
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    platform::add_exit_hook(unlink_all);
  }
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    struct sigaction prev {};
    ::sigaction(kSignals[i], nullptr, &prev);
    // Saving on_signal as its own predecessor would make it call itself without end.
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler == on_signal) continue;
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler == SIG_IGN) continue;  // left ignored
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    g_previous[i] = prev;
    ::sigaction(kSignals[i], &sa, nullptr);
  }
}

}  // namespace

HeldLock::HeldLock(std::string_view file, bool own) : lock_(file, own) {}

HeldLock::~HeldLock() { release(); }

LockResult HeldLock::acquire() {
  if (lock_.held()) return LOCK_TAKEN;
  install_handlers();
  const std::string host = host_path(lock_.path());
  // Each try runs with the terminating signals deferred, so that a lock is
  // never taken without its slot for the handlers; they act between tries.
  const auto deadline = std::chrono::steady_clock::now() + lock_wait();
  for (;;) {
    {
      SignalsDeferred deferred;
      const LockResult r = lock_.acquire_once();
      if (r == LOCK_FAILED) return r;
      if (r == LOCK_TAKEN) {
        // With all slots used or a path too long, the lock is still held, but slot_ stays unset
        // and the handlers will not remove it.
        for (int i = 0; i < kSlots; ++i)
          if (!g_used[i] && host.size() < kPathMax) {
            std::memcpy(g_paths[i], host.c_str(), host.size() + 1);
            g_used[i] = 1;
            slot_ = i;
            break;
          }
        return r;
      }
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return LOCK_BUSY;
    // With 30 ms left and a poll of 100 ms this sleeps 30 ms, then one last try follows.
    std::this_thread::sleep_for(left < lock_poll() ? left : std::chrono::steady_clock::duration(lock_poll()));
  }
}

void HeldLock::release() {
  // The slot and the lock go together, whatever signal comes.
  SignalsDeferred deferred;
  if (slot_ >= 0) {
    g_used[slot_] = 0;
    slot_ = -1;
  }
  lock_.release();
}

void release_held_locks() { unlink_all(); }

// Keeps the caller's mask, so a nested instance leaves the signals blocked until the outer one
// ends.
SignalsDeferred::SignalsDeferred() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kSignals) sigaddset(&set, sig);
  ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalsDeferred::~SignalsDeferred() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void set_before_release(BeforeRelease f) {
  install_handlers();
  g_before_release = f;
}

}  // namespace dos::mail
