// A mail lock (mailfile.h) that is given back on every way out: at its end,
// at platform::terminate (warn_and_exit) and on a terminating signal, so a
// failed run never blocks the next one.
#pragma once

#include <signal.h>

#include <string_view>

#include "platform/mailfile.h"

namespace dos::mail {

class HeldLock {
 public:
  // `own`: the file is one only this system locks (its configuration, its
  // log, its work directory); a lock left by a process of ours that no
  // longer runs (killed, or the machine went down) is taken over at once
  // instead of after the hour the mail programs wait.
  explicit HeldLock(std::string_view file, bool own = false);
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  LockResult acquire();
  void release();
  bool held() const { return lock_.held(); }
  const std::string& path() const { return lock_.path(); }

 private:
  Lock lock_;
  int slot_ = -1;
};

// Removes every lock still held (what the exit hook and the signal handlers do).
void release_held_locks();

// Runs first whenever a signal or platform::terminate gives the held locks
// back (from a signal handler too: async-signal-safe calls only), so that
// what was written under them can be put right while they still stand.
using BeforeRelease = void (*)();
void set_before_release(BeforeRelease f);

// While one lives, the terminating signals wait: a step that must not be
// cut in two (a commit) runs whole, and the signal acts after it.
class SignalsDeferred {
 public:
  SignalsDeferred();
  ~SignalsDeferred();
  SignalsDeferred(const SignalsDeferred&) = delete;
  SignalsDeferred& operator=(const SignalsDeferred&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace dos::mail
