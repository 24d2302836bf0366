// A mail lock (mailfile.h) that is given back on every way out: at its end,
// at platform::terminate (warn_and_exit) and on a terminating signal, so a
// failed run never blocks the next one.
#pragma once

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

}  // namespace dos::mail
