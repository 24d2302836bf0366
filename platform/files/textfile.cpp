#include "platform/files/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/files/dosfs.h"
#include "platform/files/dosfs_internal.h"
#include "platform/files/sys.h"
#include "platform/files/sys_handles.h"

namespace platform::dos {

namespace {

constexpr unsigned char kCtrlZ = 0x1A;
constexpr std::size_t kMinBuffer = 2;  // room for a CR LF pair

enum class Mode { idle, reading, writing };

// The buffer holds one spare byte in front of the data, so that ungetc always
// has room right after a refill.
struct StreamImpl : Stream {
  int fd = -1;
  std::string path;
  bool text = true, can_read = false, can_write = false, append = false;
  std::unique_ptr<unsigned char[]> buf;  // cap + 2 bytes, not cleared: only what was read or written is used
  std::size_t cap = DEFAULT_BUFFER;
  Mode mode = Mode::idle;
  // File offset of data()[0]; while idle, the descriptor's offset.
  off_t base = 0;
  unsigned char* rend = nullptr;  // end of the bytes read into the buffer
  bool pushed = false;            // ungetc changed the buffer: do not seek inside it
  bool eof = false, error = false, write_failed = false;
  // Written over in place ('o'): the old length, while bytes of the old
  // file may lie past the end of what was written, and that end. The file
  // is cut to it at the latest when it is closed.
  off_t stale_end = 0, written_end = 0;

  unsigned char* data() { return buf.get() + 1; }
  ~StreamImpl() = default;
};

StreamImpl* impl(Stream* s) { return static_cast<StreamImpl*>(s); }

void set_idle(StreamImpl* s, off_t pos) {
  s->mode = Mode::idle;
  s->base = pos;
  s->rcur = s->rlim = s->rend = s->data();
  s->wcur = s->wlim = s->data();
  s->pushed = false;
}

// fgetc's fast path may take bytes up to the next CR or Ctrl-Z (text mode).
void set_rlim(StreamImpl* s) {
  if (!s->text) {
    s->rlim = s->rend;
    return;
  }
  unsigned char* from = s->rcur < s->data() ? s->data() : s->rcur;
  std::size_t n = static_cast<std::size_t>(s->rend - from);
  auto* cr = static_cast<unsigned char*>(std::memchr(from, '\r', n));
  unsigned char* end = cr ? cr : s->rend;
  auto* z = static_cast<unsigned char*>(std::memchr(from, kCtrlZ, static_cast<std::size_t>(end - from)));
  s->rlim = z ? z : end;
}

off_t logical(StreamImpl* s) {
  switch (s->mode) {
    case Mode::reading: return s->base + (s->rcur - s->data());
    case Mode::writing: return s->base + (s->wcur - s->data());
    case Mode::idle: break;
  }
  return s->base;
}

bool write_all(StreamImpl* s, const unsigned char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = sys::calls().write(s->fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      s->error = s->write_failed = true;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    s->base += w;
  }
  if (s->base > s->written_end) s->written_end = s->base;
  return true;
}

// The length of the file as the stream shows it: without the old bytes
// that an open in place leaves past what was written.
off_t visible_size(const StreamImpl* s, off_t on_disk) {
  return s->stale_end > s->written_end ? s->written_end : on_disk;
}

// Writes the pending bytes. On failure they are dropped (and the stream
// remembers it), so that one failure is not reported over and over.
int flush_buf(StreamImpl* s) {
  std::size_t n = static_cast<std::size_t>(s->wcur - s->data());
  s->wcur = s->data();
  return write_all(s, s->data(), n) ? 0 : -1;
}

// Back to idle with the descriptor at the logical position.
int sync_idle(StreamImpl* s) {
  if (s->mode == Mode::writing) {
    int rc = flush_buf(s);
    set_idle(s, s->base);
    return rc;
  }
  if (s->mode == Mode::reading) {
    off_t pos = logical(s);
    if (pos < 0) pos = 0;
    if (sys::calls().lseek(s->fd, pos, SEEK_SET) < 0) {
      s->error = true;
      return -1;
    }
    set_idle(s, pos);
  }
  return 0;
}

bool begin_read(StreamImpl* s) {
  if (s->mode == Mode::reading) return true;
  if (!s->can_read) {
    s->error = true;
    errno = EBADF;
    return false;
  }
  if (s->mode == Mode::writing && sync_idle(s) != 0) return false;
  s->mode = Mode::reading;
  s->rcur = s->rlim = s->rend = s->data();
  return true;
}

bool begin_write(StreamImpl* s) {
  if (s->mode == Mode::writing) return true;
  if (!s->can_write) {
    s->error = true;
    errno = EBADF;
    return false;
  }
  if (s->mode == Mode::reading && sync_idle(s) != 0) return false;
  if (s->append) {
    // O_APPEND puts every write at the end; keep tell() in step with it.
    off_t end = sys::calls().lseek(s->fd, 0, SEEK_END);
    if (end < 0) {
      s->error = true;
      return false;
    }
    s->base = end;
  }
  s->mode = Mode::writing;
  s->rcur = s->rlim = s->rend = s->data();
  s->wcur = s->data();
  s->wlim = s->data() + s->cap;
  return true;
}

// Reads more, keeping the `keep` bytes at rcur. Returns the bytes read, 0 at
// the end, -1 on error.
ssize_t refill(StreamImpl* s, std::size_t keep) {
  if (s->rcur < s->data()) return 0;  // a pushed-back byte in front: nothing to make room for
  s->base += s->rcur - s->data();
  std::memmove(s->data(), s->rcur, keep);
  s->rcur = s->data();
  s->rend = s->data() + keep;
  s->pushed = false;
  ssize_t n;
  do {
    n = sys::calls().read(s->fd, s->rend, s->cap - keep);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    s->error = true;
    set_rlim(s);
    return -1;
  }
  s->rend += n;
  set_rlim(s);
  return n;
}

}  // namespace

namespace detail {

int fgetc_slow(Stream* p) {
  StreamImpl* s = impl(p);
  if (!begin_read(s)) return END_OF_FILE;
  for (;;) {
    if (s->rcur < s->rend) {
      unsigned char c = *s->rcur;
      if (s->text && c == kCtrlZ && s->rcur >= s->data()) {
        s->eof = true;
        return END_OF_FILE;
      }
      if (s->text && c == '\r' && s->rcur >= s->data()) {
        if (s->rcur + 1 < s->rend) {
          s->rcur += s->rcur[1] == '\n' ? 2 : 1;
          set_rlim(s);
          return s->rcur[-1] == '\n' ? '\n' : '\r';
        }
        ssize_t n = refill(s, 1);  // is an LF next?
        if (n < 0) return END_OF_FILE;
        if (n > 0) continue;
        ++s->rcur;
        set_rlim(s);
        return '\r';
      }
      ++s->rcur;
      set_rlim(s);
      return c;
    }
    ssize_t n = refill(s, 0);
    if (n < 0) return END_OF_FILE;
    if (n == 0) {
      s->eof = true;
      return END_OF_FILE;
    }
  }
}

int fputc_slow(int c, Stream* p) {
  StreamImpl* s = impl(p);
  if (!begin_write(s)) return END_OF_FILE;
  const auto b = static_cast<unsigned char>(c);
  if (s->text && b == '\n') {
    if (s->wlim - s->wcur < 2 && flush_buf(s) != 0) return END_OF_FILE;
    *s->wcur++ = '\r';
    *s->wcur++ = '\n';
    return b;
  }
  if (s->wcur >= s->wlim && flush_buf(s) != 0) return END_OF_FILE;
  *s->wcur++ = b;
  return b;
}

}  // namespace detail

namespace {

// A new file, always: an old entry of the name (a file, or a link that may
// lead anywhere) is removed first, never opened for its data. True when the
// name is free now; false with errno set.
bool remove_old_entry(const std::string& host) {
  struct stat old;
  sys::FdHandle hold;
  if (detail::releasing_aside()) {
    // The hold (O_PATH: the entry itself, a link not followed) keeps the
    // old file until the worker lets it go.
    hold.reset(sys::calls().open(host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!hold) return errno == ENOENT;
    if (sys::calls().fstat(hold.get(), &old) != 0) return false;
  } else if (sys::calls().lstat(host.c_str(), &old) != 0) {
    return errno == ENOENT;
  }
  bool removed = false;
  if (S_ISDIR(old.st_mode))
    errno = EISDIR;
  else
    removed = sys::calls().unlink(host.c_str()) == 0;
  if (hold && removed) detail::release_aside(hold.release());
  return removed;
}

// An old file of the name that is a regular file of ours with no other name
// (and writable by its owner) is written over where it lies: cheaper than
// freeing it and making a new one, and nobody else can see the difference.
// Anything else - a link (not followed), a file with another name, another
// user's file, a directory, a fifo or device (not waited on) - gives -1,
// and the old entry is replaced by a new file as for "w".
uid_t own_user() {
  static const uid_t user = geteuid();
  return user;
}

int open_in_place(const std::string& host, off_t& old_size) {
  const int fd = sys::calls().open(host.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct stat st;
  if (sys::calls().fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == own_user() &&
      (st.st_mode & S_IWUSR) != 0) {
    old_size = st.st_size;  // O_NONBLOCK means nothing for a regular file
    return fd;
  }
  sys::calls().close(fd);
  return -1;
}

Stream* open_host(const std::string& host, const char* mode, bool may_exist = true) {
  if (!mode || !*mode) {
    errno = EINVAL;
    return nullptr;
  }
  bool plus = std::strchr(mode, '+') != nullptr;
  bool binary = std::strchr(mode, 'b') != nullptr;
  // Whatever is written goes into the entry of that name itself: a link
  // found there is neither followed nor written through (unless the caller
  // names a file whose link the operator set up on purpose: 'l').
  const bool follow = std::strchr(mode, 'l') != nullptr;
  int flags = O_CLOEXEC;
  switch (mode[0]) {
    case 'r': flags |= plus ? O_RDWR | (follow ? 0 : O_NOFOLLOW) : O_RDONLY; break;
    case 'w': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    case 'a': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND | (follow ? 0 : O_NOFOLLOW); break;
    default: errno = EINVAL; return nullptr;
  }
  int fd = -1;
  off_t old_size = 0;
  const bool in_place = mode[0] == 'w' && !plus && std::strchr(mode, 'o') != nullptr;
  if (in_place && may_exist) fd = open_in_place(host, old_size);
  if (fd >= 0) {
    // The entry stays what it was: no listing changes.
  } else if (flags & O_CREAT) {
    // One change of ours, seen as a whole: an entry of the name that is
    // there before is there after, so a listing that was current stays so
    // only when nothing else moved in the directory meanwhile.
    detail::ListingChange change(host);
    fd = sys::calls().open(host.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST && mode[0] == 'w') {
      if (remove_old_entry(host)) fd = sys::calls().open(host.c_str(), flags, 0666);
    }
    if (change.wanted()) {
      // An open descriptor is the entry there now; after a failure, look.
      const int saved = errno;
      struct stat now;
      change.done(fd >= 0 || sys::calls().lstat(host.c_str(), &now) == 0);
      errno = saved;
    }
  } else {
    fd = sys::calls().open(host.c_str(), flags, 0666);
  }
  if (fd < 0) return nullptr;
  sys::FdHandle opened(fd);
  struct stat st;
  // Only a read-only open can reach a directory (for writing it is EISDIR).
  if ((flags & O_ACCMODE) == O_RDONLY && sys::calls().fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    // MS-DOS opens no directory as a file.
    errno = EISDIR;
    return nullptr;
  }
  opened.release();
  auto* s = new StreamImpl;
  s->fd = fd;
  s->path = host;
  s->text = !binary;
  s->wspecial = binary ? 256 : '\n';
  s->can_read = mode[0] == 'r' || plus;
  s->can_write = mode[0] != 'r' || plus;
  s->append = mode[0] == 'a';
  s->stale_end = old_size;
  s->buf.reset(new unsigned char[s->cap + 2]);
  off_t start = 0;
  if (s->append) {
    start = sys::calls().lseek(fd, 0, SEEK_END);
    if (start < 0) start = 0;
  }
  set_idle(s, start);
  return s;
}

}  // namespace

Stream* fopen(std::string_view path, const char* mode) {
  std::string host = host_path(path);
  if (host.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  return open_host(host, mode);
}

Stream* fopen_in(const DirNames& dir, std::string_view name, const char* mode) {
  // A name the listing lacks has no old file to write over.
  return open_host(dir.host_path(name), mode, !dir.lacks(name));
}

int fclose(Stream* p) {
  if (!p) return -1;
  StreamImpl* s = impl(p);
  int rc = 0;
  if (s->mode == Mode::writing && flush_buf(s) != 0) rc = -1;
  if (s->write_failed) rc = -1;
  // Old bytes past the new end would read as part of the file.
  if (s->stale_end > s->written_end && sys::calls().ftruncate(s->fd, s->written_end) != 0) rc = -1;
  if (sys::calls().close(s->fd) != 0) rc = -1;
  delete s;
  return rc;
}

int ungetc(int c, Stream* p) {
  StreamImpl* s = impl(p);
  if (c == END_OF_FILE || !begin_read(s)) return END_OF_FILE;
  const auto b = static_cast<unsigned char>(c);
  if (s->text && b == '\n' && s->rcur - s->data() >= 2 && s->rcur[-1] == '\n' && s->rcur[-2] == '\r') {
    // Giving back the '\n' of a CR LF pair: step back over both bytes.
    s->rcur -= 2;
    s->rlim = s->rcur;
    s->eof = false;
    return b;
  }
  if (s->rcur < s->data()) return END_OF_FILE;
  --s->rcur;
  if (*s->rcur != b) {
    *s->rcur = b;
    s->pushed = true;
  }
  if (s->rlim < s->rcur + 1) s->rlim = s->rcur + 1;
  s->eof = false;
  return b;
}

int fputs(std::string_view text, Stream* s) {
  if (text.empty()) return 0;
  return fwrite(text.data(), 1, text.size(), s) == text.size() ? 0 : END_OF_FILE;
}

int fputs(const char* text, Stream* s) { return fputs(std::string_view(text), s); }

int fprintf(Stream* s, const char* fmt, ...) {
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return -1;
  std::string big;
  const char* text = small;
  if (static_cast<std::size_t>(n) >= sizeof small) {
    big.resize(static_cast<std::size_t>(n) + 1);
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    text = big.data();
  }
  std::size_t len = static_cast<std::size_t>(n);
  return fwrite(text, 1, len, s) == len ? n : -1;
}

std::size_t fread(void* buf, std::size_t size, std::size_t n, Stream* p) {
  StreamImpl* s = impl(p);
  if (size == 0 || n == 0) return 0;
  std::size_t want = size * n, got = 0;
  auto* out = static_cast<unsigned char*>(buf);
  if (s->text) {
    while (got < want) {
      int c = fgetc(s);
      if (c == END_OF_FILE) break;
      out[got++] = static_cast<unsigned char>(c);
    }
    return got / size;
  }
  if (!begin_read(s)) return 0;
  while (got < want) {
    if (s->rcur < s->rend) {
      std::size_t k = std::min(want - got, static_cast<std::size_t>(s->rend - s->rcur));
      std::memcpy(out + got, s->rcur, k);
      s->rcur += k;
      got += k;
      continue;
    }
    if (want - got >= s->cap && s->rcur >= s->data()) {
      // Large reads go straight into the caller's memory.
      s->base += s->rcur - s->data();
      s->rcur = s->rlim = s->rend = s->data();
      s->pushed = false;
      ssize_t r;
      do {
        r = sys::calls().read(s->fd, out + got, want - got);
      } while (r < 0 && errno == EINTR);
      if (r < 0) {
        s->error = true;
        break;
      }
      if (r == 0) {
        s->eof = true;
        break;
      }
      s->base += r;
      got += static_cast<std::size_t>(r);
      continue;
    }
    ssize_t r = refill(s, 0);
    if (r < 0) break;
    if (r == 0) {
      s->eof = true;
      break;
    }
  }
  s->rlim = s->rcur > s->rend ? s->rcur : s->rend;
  return got / size;
}

namespace {

// Bytes that need no translation, through the buffer; returns how many were taken.
std::size_t write_plain(StreamImpl* s, const unsigned char* in, std::size_t want) {
  std::size_t done = 0;
  while (done < want) {
    std::size_t room = static_cast<std::size_t>(s->wlim - s->wcur);
    if (room == 0) {
      if (flush_buf(s) != 0) break;
      continue;
    }
    if (s->wcur == s->data() && want - done >= s->cap) {
      if (!write_all(s, in + done, want - done)) break;
      done = want;
      break;
    }
    std::size_t k = std::min(room, want - done);
    std::memcpy(s->wcur, in + done, k);
    s->wcur += k;
    done += k;
  }
  return done;
}

}  // namespace

std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, Stream* p) {
  StreamImpl* s = impl(p);
  if (size == 0 || n == 0) return 0;
  const std::size_t want = size * n;
  const auto* in = static_cast<const unsigned char*>(buf);
  if (!begin_write(s)) return 0;
  if (!s->text) return write_plain(s, in, want) / size;
  // Text mode: the runs between line ends go through as they are.
  std::size_t done = 0;
  while (done < want) {
    const auto* nl = static_cast<const unsigned char*>(std::memchr(in + done, '\n', want - done));
    const std::size_t run = nl ? static_cast<std::size_t>(nl - (in + done)) : want - done;
    const std::size_t took = write_plain(s, in + done, run);
    done += took;
    if (took < run || !nl) break;
    if (fputc('\n', s) == END_OF_FILE) break;
    ++done;
  }
  return done / size;
}

bool fwrite_line(const void* text, std::size_t n, Stream* p) {
  StreamImpl* s = impl(p);
  if (!begin_write(s)) return false;
  const std::size_t end = s->text ? 2 : 1;
  // The whole record in one copy when the buffer has room for it.
  if (static_cast<std::size_t>(s->wlim - s->wcur) >= n + end) {
    std::memcpy(s->wcur, text, n);
    s->wcur += n;
    if (s->text) *s->wcur++ = '\r';
    *s->wcur++ = '\n';
    return true;
  }
  return write_plain(s, static_cast<const unsigned char*>(text), n) == n && fputc('\n', p) != END_OF_FILE;
}

int fflush(Stream* p) {
  StreamImpl* s = impl(p);
  if (s->mode == Mode::writing) return flush_buf(s) == 0 ? 0 : END_OF_FILE;
  return 0;
}

long ftell(Stream* p) { return static_cast<long>(logical(impl(p))); }

int fseek(Stream* p, long offset, int whence) {
  StreamImpl* s = impl(p);
  off_t target;
  switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = logical(s) + offset; break;
    case SEEK_END: {
      if (s->mode == Mode::writing && flush_buf(s) != 0) return -1;
      struct stat st;
      if (sys::calls().fstat(s->fd, &st) != 0) return -1;
      target = visible_size(s, st.st_size) + offset;
      break;
    }
    default: errno = EINVAL; return -1;
  }
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  if (s->mode == Mode::reading && !s->pushed && target >= s->base && target <= s->base + (s->rend - s->data())) {
    s->rcur = s->data() + (target - s->base);
    set_rlim(s);
    s->eof = false;
    return 0;
  }
  if (s->mode == Mode::writing && flush_buf(s) != 0) return -1;
  if (sys::calls().lseek(s->fd, target, SEEK_SET) < 0) return -1;
  set_idle(s, target);
  s->eof = false;
  return 0;
}

void rewind(Stream* s) {
  fseek(s, 0, SEEK_SET);
  clearerr(s);
}

int feof(Stream* s) { return impl(s)->eof ? 1 : 0; }
int ferror(Stream* s) { return impl(s)->error ? 1 : 0; }
void clearerr(Stream* p) {
  StreamImpl* s = impl(p);
  s->eof = s->error = false;
}

int setvbuf(Stream* p, std::size_t size) {
  StreamImpl* s = impl(p);
  if (sync_idle(s) != 0) return -1;
  s->cap = std::max(size, kMinBuffer);
  s->buf.reset(new unsigned char[s->cap + 2]);
  set_idle(s, s->base);
  return 0;
}

int get_ftime(Stream* p, std::uint32_t& stamp) {
  StreamImpl* s = impl(p);
  struct stat st;
  if (sys::calls().fstat(s->fd, &st) != 0) {
    stamp = 0;
    return -1;
  }
  stamp = timestamp_from_time(st.st_mtime);
  return 0;
}

int set_ftime(Stream* p, std::uint32_t stamp) {
  StreamImpl* s = impl(p);
  // Pending data written later would move the time again.
  if (s->mode == Mode::writing && flush_buf(s) != 0) return -1;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time_from_timestamp(stamp);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return sys::calls().futimens(s->fd, times);
}

namespace {
FileState state_of(const struct stat& st) {
  FileState f;
  f.device = static_cast<std::uint64_t>(st.st_dev);
  f.inode = static_cast<std::uint64_t>(st.st_ino);
  f.size = static_cast<std::int64_t>(st.st_size);
  f.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  f.mtime_nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return f;
}
}  // namespace

bool file_state(Stream* p, FileState& state) {
  struct stat st;
  if (sys::calls().fstat(impl(p)->fd, &st) != 0) return false;
  state = state_of(st);
  return true;
}

bool file_state(std::string_view path, FileState& state) {
  const std::string host = host_path(path);
  struct stat st;
  if (host.empty() || sys::calls().stat(host.c_str(), &st) != 0) return false;
  state = state_of(st);
  return true;
}

long filelength(Stream* p) {
  StreamImpl* s = impl(p);
  if (s->mode == Mode::writing && flush_buf(s) != 0) return -1;
  struct stat st;
  if (sys::calls().fstat(s->fd, &st) != 0) return -1;
  return static_cast<long>(visible_size(s, st.st_size));
}

int chsize(Stream* p, long size) {
  StreamImpl* s = impl(p);
  if (size < 0) {
    errno = EINVAL;
    return -1;
  }
  if (s->mode == Mode::writing) {
    // Cutting back after a failed write is the usual reason to be here: a
    // flush that fails again loses only bytes the cut would drop anyway, so
    // the cut still happens (the stream keeps its error).
    flush_buf(s);
    set_idle(s, s->base);
  } else if (sync_idle(s) != 0) {
    return -1;
  }
  const int rc = sys::calls().ftruncate(s->fd, static_cast<off_t>(size));
  if (rc == 0) s->stale_end = 0;  // nothing of the old file is left past the end now
  return rc;
}

const std::string& stream_path(Stream* s) { return impl(s)->path; }

CopyResult copy_stream(Stream* in, Stream* out) {
  char block[16384];
  std::size_t n;
  while ((n = fread(block, 1, sizeof block, in)) > 0)
    if (fwrite(block, 1, n, out) != n) return CopyResult::write_failed;
  return ferror(in) ? CopyResult::read_failed : CopyResult::ok;
}

bool read_file(std::string_view path, const char* mode, std::string& text) {
  text.clear();
  StreamHandle in(fopen(path, mode));
  if (!in) return false;
  char block[16384];
  std::size_t n;
  while ((n = fread(block, 1, sizeof block, in)) > 0) text.append(block, n);
  if (!ferror(in)) return true;
  const int err = errno;
  in.reset();
  errno = err;
  return false;
}

}  // namespace platform::dos
