// A mail lock (mailfile.h) held for a step of the program: given back at
// its end, at platform::terminate (warn_and_exit) and on a terminating
// signal, so a failed run never blocks the next one. Every Lock is given
// back on those ways out; this is the form the programs hold their own
// files under.
#pragma once

#include <string_view>

#include "platform/files/mailfile.h"
#include "platform/files/namespaces.h"

namespace platform::dos::mail {

class HeldLock {
 public:
  // `own`: the file is one only this system locks (its configuration, its
  // log, its work directory); a lock left by a process of ours that no
  // longer runs (killed, or the machine went down) is taken over at once
  // instead of after the hour the mail programs wait.
  explicit HeldLock(std::string_view file, bool own = false);
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  LockResult acquire() { return lock_.acquire(); }
  void release() { lock_.release(); }
  bool held() const { return lock_.held(); }
  const std::string& path() const { return lock_.path(); }

 private:
  Lock lock_;
};

// Removes every lock still held (what the exit hook and the signal handlers do).
void release_held_locks();

}  // namespace platform::dos::mail
