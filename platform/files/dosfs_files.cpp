// DOS file services, files and directories.
#include <cerrno>

#include <unistd.h>

#include "platform/files/dosfs.h"
#include "platform/files/dosfs_internal.h"
#include "platform/files/sys.h"

namespace platform::dos {

using namespace detail;

// Answers questions about single entries and changes them: a path is turned into a host path,
// which then goes to the host through sys::calls(). The functions that change something return the
// host call's result, or -1 with errno set when the path maps to nothing. Around unlink and rename
// stand ListingChange objects, made before the call and told the outcome after it, so that a kept
// directory listing need not be read again.
bool file_exists(std::string_view path) {
  struct stat st;
  return stat_path(path, st);
}

// Returns 0 or an error number, not -1. A directory needs X_OK too, as its entries cannot be
// reached without it.
int access_error(std::string_view path, bool write) {
  struct stat st;
  if (!stat_path(path, st)) return errno != 0 ? errno : ENOENT;
  const int mode = write ? (S_ISDIR(st.st_mode) ? W_OK | X_OK : W_OK) : (S_ISDIR(st.st_mode) ? R_OK | X_OK : R_OK);
  return sys::calls().access(host_path(path).c_str(), mode) == 0 ? 0 : errno;
}

bool file_status(std::string_view path, struct stat& st) { return stat_path(path, st); }

// Looks at the entry itself, so a link whose target is gone still succeeds.
bool link_status(std::string_view path, struct stat& st) {
  const std::string host = host_path(path);
  if (host.empty()) {
    errno = ENOENT;
    return false;
  }
  return sys::calls().lstat(host.c_str(), &st) == 0;
}

bool is_directory(std::string_view path) {
  struct stat st;
  return stat_path(path, st) && S_ISDIR(st.st_mode);
}

long file_size(std::string_view path) {
  struct stat st;
  if (!stat_path(path, st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<long>(st.st_size);
}

int remove(std::string_view path) {
  std::string host = host_path(path);
  if (host.empty()) return fail(ENOENT);
  // Made before the unlink, since only then can it tell whether the kept listing is current.
  // done() restores errno after its own stat.
  ListingChange change(host);
  const int r = sys::calls().unlink(host.c_str());
  change.done(r != 0);
  return r;
}

int rename(std::string_view from, std::string_view to) {
  std::string src = host_path(from);
  std::string dst = host_path(to);
  if (src.empty() || dst.empty()) return fail(ENOENT);
  if (!host_exists(src)) return fail(ENOENT);
  if (dst == src) {
    // The same entry in another case: a change of spelling, not a clash.
    const std::string_view name = last_component(to);
    // With src "/d/a.txt" and `to` ending in "A.TXT", dst becomes "/d/A.TXT".
    std::size_t cut = dst.rfind('/');
    dst = cut == std::string::npos ? std::string(name) : dst.substr(0, cut + 1) + std::string(name);
    if (dst == src) return 0;
  } else if (host_exists(dst)) {
    // The host's rename would silently replace the target.
    return fail(EEXIST);
  }
  ListingChange gone(src), made(dst);
  const int r = sys::calls().rename(src.c_str(), dst.c_str());
  gone.done(r != 0);
  made.done(r == 0);
  return r;
}

int replace(std::string_view from, std::string_view to) {
  std::string src = host_path(from);
  std::string dst = host_path(to);
  if (src.empty() || dst.empty()) return fail(ENOENT);
  struct stat st;
  // lstat, so a link to a directory is not refused: the rename replaces the link itself.
  if (sys::calls().lstat(dst.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(EISDIR);
  ListingChange gone(src), made(dst);
  const int r = sys::calls().rename(src.c_str(), dst.c_str());
  gone.done(r != 0);
  made.done(r == 0);
  return r;
}

int mkdir(std::string_view path) {
  std::string host = host_path(path);
  if (host.empty()) return fail(ENOENT);
  // The umask narrows 0777.
  return sys::calls().mkdir(host.c_str(), 0777);
}

int rmdir(std::string_view path) {
  std::string host = host_path(path);
  if (host.empty()) return fail(ENOENT);
  return sys::calls().rmdir(host.c_str());
}

bool is_symlink(std::string_view path) {
  std::string host = host_path(path);
  struct stat st;
  return !host.empty() && sys::calls().lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace platform::dos
