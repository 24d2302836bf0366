// Mail files shared with the terminal and mailbox programs: the import file
// into which outgoing messages are appended, and the forward file that the
// terminal program leaves for us. Programs that use such a file on Linux
// guard it with a lock file beside it, the same name with the extension .lck
// in lower case (MAIL.IN has MAIL.lck, mail.in has mail.lck), and leave the
// file alone while the lock exists.
// A lock in our own format (the owner's process id) whose process no longer
// exists on this host is left over from a crash and taken at once; any other
// lock counts as left behind when it is older than an hour. Locks held are
// released on every way out, platform::terminate and the terminating
// signals included.
//
// A configured file appended to is used as configured: when it is a
// symbolic link (an import file the operator linked elsewhere), the append
// follows it. A program's own queue refuses a link (REFUSE_LINK): whoever
// planted it chose where the mail would go.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/files/namespaces.h"

namespace platform::dos::mail {

// The lock file of `path`: its extension replaced by .lck.
std::string lock_path(std::string_view path);

// The name under which the mail file `path` is used on a file system that
// tells case: the existing file of that name in any case; else the
// spelling asked for, unless a lock of that name in lower case shows a
// mailbox at work on the lower-case file (MAIL.IN is then mail.in, locked
// by mail.lck). Programs that upper-case their paths for showing pass the
// spelling the operator wrote.
std::string mail_file_spelling(std::string_view path);

// "" when the lock of the mail file `file` can be created in its directory,
// else what stops it: "cannot create the lock DIR/NAME.lck: Permission
// denied; the station's user needs write permission in DIR".
std::string lock_problem(std::string_view file);

// How long acquire() waits for a lock that another program holds (at most a
// minute; longer values are cut) and how often it looks again.
void set_lock_wait(std::chrono::milliseconds wait);
std::chrono::milliseconds lock_wait();
// The wait from the environment variable `variable`: seconds, 0 to 60 (more
// is cut to 60); unset, empty or not a number leaves the wait as it is.
void set_lock_wait_from_environment(const char* variable);
void set_lock_poll(std::chrono::milliseconds poll);
std::chrono::milliseconds lock_poll();
constexpr std::chrono::seconds kStaleLockAge{3600};

enum LockResult { LOCK_TAKEN = 0, LOCK_BUSY = 1, LOCK_FAILED = 2 };

// One lock on one mail file (in the spelling of mail_file_spelling);
// released at the latest when it goes away.
class Lock {
 public:
  // `own`: a file only this system locks, whose lock counts as ours with
  // any process id at its start; other locks count as ours only in the form
  // we write them.
  explicit Lock(std::string_view file, bool own = false);
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  // LOCK_BUSY: another program held it for the whole wait;
  // LOCK_FAILED: the lock file cannot be created (directory missing, ...).
  LockResult acquire();
  // One try, no wait: LOCK_BUSY at once when another holds it.
  LockResult acquire_once();
  void release();
  bool held() const { return held_; }
  const std::string& path() const { return lock_; }

 private:
  std::string lock_;
  std::string host_;  // lock_ as resolved when it was taken
  bool held_ = false;
  bool own_ = false;
  int slot_ = -1;  // where the signal hook finds it
};

// Removes every lock this process holds (the exit hook and the signal hook
// do the same).
void release_all_locks();

// Runs first whenever the locks are given back on a way out (a signal or
// platform::terminate, from a signal handler too: async-signal-safe calls
// only), so that what was written under them can be put right while they
// still stand.
using BeforeRelease = void (*)();
void set_before_release(BeforeRelease f);

// True once a lock of this process could not be removed (the other
// programs then wait for it; our next run takes it at once).
bool a_lock_was_left();

// Removes the lock of `file` when it is one of ours whose process has ended
// (a run that was killed); any other lock stays. For the runs that do not
// take the lock themselves.
void clear_dead_lock(std::string_view file);
// The same for the lock file `host` (a host path), with the owner file it
// was written under; true when it was one of a dead run and is gone. `own`:
// see Lock.
bool take_over_dead_lock(const std::string& host, bool own = false);

enum AppendResult { APPEND_OK = 0, APPEND_BUSY = 1, APPEND_FAILED = 2 };
enum AppendLink { FOLLOW_LINK = 0, REFUSE_LINK = 1 };

// Appends `message` to `file` under the file's lock, whole or not at all:
// each '\n' goes out as CR LF; on any failed write the file is cut back to
// the length it had (or removed again when it did not exist), so a reader
// never sees part of a message. With REFUSE_LINK a symbolic link of that
// name fails the append (APPEND_FAILED) and is left as it is.
AppendResult append_message(std::string_view file, std::string_view message, AppendLink link = FOLLOW_LINK);

}  // namespace platform::dos::mail
