/*
 * Puts files in place under their final name through host paths and the sys::calls() table.
 * ExclusiveFile owns a descriptor and the name it was opened under: create, then write, then
 * finish, while an object dropped earlier removes its file. replace_file runs that sequence on a
 * sibling of the target and renames the result over it. The rename functions map both paths first
 * and fail with ENOENT when either maps to nothing.
 */
#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/dosfs.h"
#include "platform/files/sys.h"

namespace platform::dos {

namespace {
#ifndef RENAME_NOREPLACE
constexpr unsigned RENAME_NOREPLACE = 1;
#endif
// Checked after appending, so the buffer may grow past it: one write of 20000 bytes is held whole,
// then flushed.
constexpr std::size_t kBuffer = 16384;
}  // namespace

std::string sibling_path(std::string_view path, std::string_view name) {
  const std::size_t sep = path.find_last_of("/\\");
  std::string dir = sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep + 1));
  return dir + std::string(name);
}

int rename_replace(std::string_view from, std::string_view to) {
  const std::string src = dos::host_path(from), dst = dos::host_path(to);
  if (src.empty() || dst.empty()) {
    errno = ENOENT;
    return -1;
  }
  return sys::calls().rename(src.c_str(), dst.c_str()) == 0 ? 0 : -1;
}

int rename_noreplace(std::string_view from, std::string_view to) {
  const std::string src = dos::host_path(from), dst = dos::host_path(to);
  if (src.empty() || dst.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (sys::calls().rename2(src.c_str(), dst.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only errors meaning that the flag or call is unsupported go on to the link; EEXIST returns
  // here.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) return -1;
  // File systems without the flag: a hard link fails when the target
  // exists, and then the old name goes.
  if (sys::calls().link(src.c_str(), dst.c_str()) != 0) return -1;
  if (sys::calls().unlink(src.c_str()) != 0) {
    // Takes back the new link so that the file keeps just its old name; errno is saved because
    // this unlink may change it.
    const int err = errno;
    sys::calls().unlink(dst.c_str());
    errno = err;
    return -1;
  }
  return 0;
}

ExclusiveFile::~ExclusiveFile() { discard(); }

int ExclusiveFile::create(std::string_view path, bool text) { return create_host(dos::host_path(path), text); }

int ExclusiveFile::create_host(const std::string& host, bool text) {
  // Must come before host_ changes, since discard() unlinks by that name.
  discard();
  host_ = host;
  text_ = text;
  failed_ = false;
  buf_.clear();
  if (host_.empty()) {
    errno = ENOENT;
    return -1;
  }
  struct stat st;
  if (sys::calls().lstat(host_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    if (sys::calls().unlink(host_.c_str()) != 0) return -1;
  }
  // O_EXCL makes this fail if the name was taken again after the unlink.
  fd_ = sys::calls().open(host_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  return fd_ < 0 ? -1 : 0;
}

bool ExclusiveFile::flush() {
  std::size_t done = 0;
  while (!failed_ && done < buf_.size()) {
    // A write may be partial: 10000 of 16384 bytes taken leaves 6384 for the next pass.
    const ssize_t w = sys::calls().write(fd_, buf_.data() + done, buf_.size() - done);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      failed_ = true;
    } else {
      done += static_cast<std::size_t>(w);
    }
  }
  buf_.clear();
  return !failed_;
}

void ExclusiveFile::write(std::string_view bytes) {
  if (fd_ < 0) {
    failed_ = true;
    return;
  }
  for (char c : bytes) {
    // "a\nb" becomes four bytes; a '\r' already there is kept and gets a second one.
    if (text_ && c == '\n') buf_ += '\r';
    buf_ += c;
  }
  if (buf_.size() >= kBuffer) flush();
}

int ExclusiveFile::finish() {
  if (fd_ < 0) return -1;
  flush();
  if (!failed_ && sys::calls().fsync(fd_) != 0) failed_ = true;
  if (sys::calls().close(fd_) != 0) failed_ = true;
  // Cleared even when close fails, so the destructor neither closes again nor removes a finished
  // file.
  fd_ = -1;
  if (failed_) {
    const int err = errno;
    sys::calls().unlink(host_.c_str());
    errno = err;
    return -1;
  }
  return 0;
}

void ExclusiveFile::discard() {
  if (fd_ >= 0) {
    sys::calls().close(fd_);
    fd_ = -1;
    sys::calls().unlink(host_.c_str());
  }
}

int replace_file(std::string_view path, std::string_view temp_name, const void* bytes, std::size_t n) {
  const std::string target = dos::host_path(path);
  if (target.empty()) {
    errno = ENOENT;
    return -1;
  }
  const std::string temp = sibling_path(target, temp_name);
  ExclusiveFile out;
  if (out.create_host(temp, false) != 0) return -1;
  out.write(std::string_view(static_cast<const char*>(bytes), n));
  // After a successful finish() `out` no longer removes the file, so a failed rename has to unlink
  // it here.
  if (out.finish() != 0 || sys::calls().rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    sys::calls().unlink(temp.c_str());
    errno = err;
    return -1;
  }
  return 0;
}

}  // namespace platform::dos
