// Owners of what the file-system seam (sys.h) opens: a descriptor and a
// directory stream, closed through the seam when the owner goes out of
// scope. Closing on the way out of a failing path keeps errno, so the
// reason for the failure is still there for the caller. Where the close
// matters (a written file), call close() and check it.
#pragma once

#include <dirent.h>

#include <cerrno>

#include "platform/files/namespaces.h"
#include "platform/files/sys.h"

namespace platform::dos::sys {

class FdHandle {
 public:
  FdHandle() = default;
  explicit FdHandle(int fd) : fd_(fd) {}
  FdHandle(FdHandle&& o) noexcept : fd_(o.release()) {}
  FdHandle& operator=(FdHandle&& o) noexcept {
    reset(o.release());
    return *this;
  }
  FdHandle(const FdHandle&) = delete;
  FdHandle& operator=(const FdHandle&) = delete;
  ~FdHandle() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now: close's result, -1 when there is no descriptor. Empty afterwards.
  int close() {
    const int fd = release();
    return fd < 0 ? -1 : calls().close(fd);
  }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (errno kept) and takes `fd`.
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      const int saved = errno;
      calls().close(fd_);
      errno = saved;
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

class DirHandle {
 public:
  DirHandle() = default;
  explicit DirHandle(const char* path) : d_(calls().opendir(path)) {}
  DirHandle(DirHandle&& o) noexcept : d_(o.d_) { o.d_ = nullptr; }
  DirHandle& operator=(DirHandle&& o) noexcept {
    if (this != &o) {
      reset();
      d_ = o.d_;
      o.d_ = nullptr;
    }
    return *this;
  }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  ~DirHandle() { reset(); }

  DIR* get() const { return d_; }
  explicit operator bool() const { return d_ != nullptr; }
  // The next entry through the seam; nullptr at the end or on a failure
  // (errno tells which).
  struct dirent* next() const {
    return calls().readdir(d_);
  }
  // Closes the stream held (errno kept).
  void reset() {
    if (d_) {
      const int saved = errno;
      calls().closedir(d_);
      errno = saved;
    }
    d_ = nullptr;
  }

 private:
  DIR* d_ = nullptr;
};

}  // namespace platform::dos::sys
