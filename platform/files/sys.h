// The one seam through which every file-system call of the platform layer
// goes. Tests replace entries of the table (or use FailNth) to make the Nth
// call of a kind fail, and so walk the error paths of the programs.
//
// Threads: any number may call through the table at once; the failure
// count, the FailNth counters and the fixed clock are atomic. The table's
// entries are changed (by tests) only while no other thread uses the seam.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <ctime>
#include <functional>
#include <string>

#include "platform/files/namespaces.h"

namespace platform::dos::sys {

struct Calls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  off_t (*lseek)(int fd, off_t off, int whence);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rmdir)(const char* path);
  int (*chdir)(const char* path);  // called by nothing: the working directory never moves (tests watch it)
  char* (*getcwd)(char* buf, size_t size);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* d);
  int (*closedir)(DIR* d);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*utimensat)(int dirfd, const char* path, const struct timespec times[2], int flags);
  int (*ftruncate)(int fd, off_t len);
  time_t (*time)(time_t* t);  // the system clock (system date, stale-file ages)
  int (*fstatat)(int dirfd, const char* path, struct stat* st, int flags);
  // A question, not an operation: a refusal is an answer, never a failure seen.
  int (*access)(const char* path, int mode);
  // The calls below answer for themselves (a refusal may be what the caller
  // falls back from) and are not counted among the failures seen.
  // renameat2(AT_FDCWD, from, AT_FDCWD, to, flags)
  int (*rename2)(const char* from, const char* to, unsigned flags);
  int (*link)(const char* from, const char* to);
  int (*statfs)(const char* path, struct statfs* st);
  int (*fsync)(int fd);
  // The directory a path names, with every link followed (what the process
  // would find as its working directory there); into a PATH_MAX buffer.
  char* (*realpath)(const char* path, char* resolved);
};

// The live table; starts out holding the real POSIX functions.
Calls& calls();
// The real functions, for restoring and for wrappers that pass calls on.
const Calls& real_calls();

// Restores the whole table when it goes out of scope.
class ScopedCalls {
 public:
  ScopedCalls() : saved_(calls()) {}
  ~ScopedCalls() { calls() = saved_; }
  ScopedCalls(const ScopedCalls&) = delete;
  ScopedCalls& operator=(const ScopedCalls&) = delete;

 private:
  Calls saved_;
};

// Makes the Nth call (1-based, counted from construction) of one entry of the
// table fail with the given errno; later calls fail too when `sticky`.
// Kinds: "open", "write", "read", "rename", "unlink", "mkdir", "rmdir",
// "lseek", "fstat", "stat", "opendir", "futimens", "utimensat", "ftruncate",
// "close", "lstat", "chdir", "readdir", "getcwd", "closedir", "fstatat",
// "access", "rename2", "link", "statfs", "fsync", "realpath". Several FailNth
// of different kinds may be alive at once; an unknown kind aborts the test.
class FailNth {
 public:
  FailNth(const std::string& kind, int n, int err = 5 /* EIO */, bool sticky = false);
  ~FailNth();
  FailNth(const FailNth&) = delete;
  FailNth& operator=(const FailNth&) = delete;
  int calls_seen() const;  // calls of that kind since construction
 private:
  ScopedCalls restore_;
  int kind_;
};

// Calls that failed for another reason than an answer about the entry
// (no such entry, it exists, a link refused): I/O errors, a full disk,
// missing permissions. Injected failures count too. A program that saw one
// has not done all it was asked.
int failures_seen();
void reset_failures();

// A fixed clock for tests (seconds since the epoch); 0 restores the real one.
void set_fixed_time(time_t t);

}  // namespace platform::dos::sys
