// Preloaded into 7pcodec by the tests: at the Nth read of the file named
// by CHANGE_FILE (CHANGE_AT_READ, default 1) it appends CHANGE_BYTES bytes
// to that file (default 1) before the read goes on, so the file changes
// while it is being encoded, at the same moment in every run.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using ReadFn = ssize_t (*)(int, void*, size_t);

int reads_seen = 0;

bool is_watched(int fd, const char* path) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n) {
  static ReadFn real = reinterpret_cast<ReadFn>(::dlsym(RTLD_NEXT, "read"));
  const char* path = std::getenv("CHANGE_FILE");
  if (path && is_watched(fd, path)) {
    const char* at = std::getenv("CHANGE_AT_READ");
    const char* bytes = std::getenv("CHANGE_BYTES");
    if (++reads_seen == (at ? std::atoi(at) : 1)) {
      const std::string more(static_cast<std::size_t>(bytes ? std::atoi(bytes) : 1), 'x');
      const int w = ::open(path, O_WRONLY | O_APPEND);
      if (w >= 0) {
        if (::write(w, more.data(), more.size()) < 0) std::abort();
        ::close(w);
      }
    }
  }
  return real(fd, buf, n);
}
