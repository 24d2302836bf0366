// DOS file services, directory search: find first/next over opendir.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"
#include "platform/files/dosfs_internal.h"
#include "platform/files/sys.h"

namespace platform::dos {

using namespace detail;

// Searches a directory for names that fit a DOS pattern, one match per call, and reads whole
// directories through a callback. find_first splits the path, opens the directory, copies its
// names and lets find_next deliver the first match. find_next walks that copy, filters by pattern
// and attribute and fills the FindData from a stat. The state hangs on the FindData and is dropped
// at the end or on an error, so a further find_next gives ENOENT until find_first runs again.
struct FindState {
  DIR* dir = nullptr;              // open for the stats of the names; not read
  std::vector<std::string> names;  // the directory as it was at find_first
  std::size_t next = 0;
  std::string host_dir;  // "" for the working directory
  std::string pattern;
  std::uint8_t attrib = 0;
  bool at_root = false;  // a drive's root has no "." and ".."
  ~FindState() {
    if (dir) sys::calls().closedir(dir);
  }
};

namespace {

// One field of an 8.3 name: '*' takes the rest of the field, '?' one
// character or nothing at the end of the field.
bool match_field(std::string_view pat, std::string_view name) {
  std::size_t i = 0;
  for (; i < pat.size(); ++i) {
    char p = pat[i];
    if (p == '*') {
      std::string_view rest = pat.substr(i + 1);
      // Tries every length for '*', from nothing to the whole name. For "a*c" and "abc", the rest
      // "c" fails on "bc" and then fits "c".
      for (std::size_t k = 0; k <= name.size(); ++k) {
        if (match_field(rest, name.substr(k))) return true;
      }
      return false;
    }
    if (name.empty()) {
      // Only '?' and '*' may stand for nothing.
      for (std::size_t k = i; k < pat.size(); ++k) {
        if (pat[k] != '?' && pat[k] != '*') return false;
      }
      return true;
    }
    if (p != '?' && ascii::to_lower(p) != ascii::to_lower(name[0])) return false;
    name.remove_prefix(1);
  }
  return name.empty();
}

}  // namespace

// Base and extension are split at the last dot and matched apart, so "*.txt" fits "a.b.txt" with
// the base "a.b". A missing dot means an empty extension: "readme." fits "readme".
bool match_pattern(std::string_view pattern, std::string_view name) {
  // Without this, "*" would ask for an empty extension and miss "a.txt".
  if (pattern == "*" || pattern == "*.*") return true;
  std::size_t pdot = pattern.rfind('.');
  std::string_view pbase = pattern.substr(0, pdot);
  std::string_view pext = pdot == std::string_view::npos ? std::string_view{} : pattern.substr(pdot + 1);
  std::size_t ndot = name == ".." ? std::string_view::npos : name.rfind('.');
  std::string_view nbase = name.substr(0, ndot);
  std::string_view next = ndot == std::string_view::npos ? std::string_view{} : name.substr(ndot + 1);
  return match_field(pbase, nbase) && match_field(pext, next);
}

int find_next(FindData& fd) {
  FindState* st = fd.state.get();
  if (!st || !st->dir) return fail(ENOENT);
  while (st->next < st->names.size()) {
    // Moves on before the tests, so that each `continue` goes to the next name.
    const std::string& name = st->names[st->next++];
    bool dots = name == "." || name == "..";
    if (dots && st->at_root) continue;
    if (!match_pattern(st->pattern, name)) continue;
    // By the open directory: no walk down its path for every name.
    struct stat sb;
    if (sys::calls().fstatat(dirfd(st->dir), name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone since it was listed
      // Saved first, because dropping the state can close the directory and change errno.
      const int err = errno;
      fd.state.reset();
      return fail(err);
    }
    // A link is shown as what it points to, when that exists.
    const bool link = S_ISLNK(sb.st_mode);
    if (link) {
      const std::string full = join(st->host_dir, name);
      struct stat target;
      // When the target is missing, the link's own data stay in sb and it is listed as a file.
      if (sys::calls().stat(full.c_str(), &target) == 0) sb = target;
    }
    bool is_dir = S_ISDIR(sb.st_mode);
    // Only directories are filtered by attribute; files come back whatever was asked for.
    if (is_dir && !(st->attrib & FA_DIREC)) continue;
    fd.name = name;
    fd.link = link;
    fd.attrib = is_dir ? FA_DIREC : FA_ARCH;
    // Goes by the owner's write bit, not by what this process may do.
    if (!(sb.st_mode & S_IWUSR)) fd.attrib |= FA_RDONLY;
    std::uint32_t stamp = timestamp_from_time(sb.st_mtime);
    fd.date = static_cast<std::uint16_t>(stamp >> 16);
    fd.time = static_cast<std::uint16_t>(stamp & 0xFFFF);
    // A file of 3 GiB is reported as 2147483647 bytes.
    fd.size = sb.st_size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(sb.st_size);
    fd.inode = static_cast<std::uint64_t>(sb.st_ino);
    fd.mtime_sec = static_cast<std::int64_t>(sb.st_mtim.tv_sec);
    fd.mtime_nsec = static_cast<std::int64_t>(sb.st_mtim.tv_nsec);
    return 0;
  }
  fd.state.reset();
  return fail(ENOENT);
}

int find_first(std::string_view pattern, std::uint8_t attrib, FindData& fd) {
  fd.state.reset();
  std::size_t sep = pattern.find_last_of("/\\");
  std::string_view dir_part, name_part = pattern;
  if (sep != std::string_view::npos) {
    // The separator stays with the directory: "C:\MAIL\*.MSG" gives "C:\MAIL\" and "*.MSG", and
    // "C:\" remains the root. Without a separator, "C:*.MSG" is cut after the colon.
    dir_part = pattern.substr(0, sep + 1);
    name_part = pattern.substr(sep + 1);
  } else if (has_drive(pattern)) {
    dir_part = pattern.substr(0, 2);
    name_part = pattern.substr(2);
  }
  auto st = std::make_shared<FindState>();
  if (dir_part.empty()) {
    st->host_dir = here_prefix();
  } else {
    st->host_dir = host_path(dir_part);
    if (st->host_dir.empty()) return fail(ENOENT);
  }
  st->pattern = name_part.empty() ? std::string("*.*") : std::string(name_part);
  st->attrib = attrib;
  // The root test needs an absolute path, while host_dir itself may stay relative.
  std::string abs = st->host_dir;
  if (abs.empty() || abs[0] != '/') {
    std::string cwd = here_absolute();
    abs = abs.empty() || abs == "." ? cwd : join(cwd, abs);
  }
  abs = strip_trailing_seps(abs);
  st->at_root = abs == "/" || is_drive_root(abs);
  st->dir = sys::calls().opendir(st->host_dir.empty() ? "." : st->host_dir.c_str());
  if (!st->dir) return -1;
  // A directory that cannot be read to its end is not an end of the list.
  if (!current_names(st->host_dir, st->names)) return -1;
  // Handed over only now, so a failure above leaves fd without a search.
  fd.state = std::move(st);
  return find_next(fd);
}

// Takes a host path as it stands, with no DOS mapping. Entries read before an error have already
// been passed to `take`; a false result means the list is incomplete.
bool read_entries(std::string_view path, const std::function<void(const char*, EntryType, EntryDir)>& take) {
  const std::string host = path.empty() ? host_cwd() : std::string(path);
  if (host.empty()) {
    errno = ENOENT;
    return false;
  }
  DIR* d = sys::calls().opendir(host.c_str());
  if (!d) return false;
  const EntryDir at{dirfd(d)};
  int err = 0;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared in each round because `take` or fstatat may have set it.
    errno = 0;
    const dirent* e = sys::calls().readdir(d);
    if (!e) {
      err = errno;
      break;
    }
    EntryType type = e->d_type == DT_DIR   ? EntryType::directory
                     : e->d_type == DT_LNK ? EntryType::link
                                           : EntryType::file;
    // Some file systems do not give the type, so a stat has to find it. An entry whose stat fails
    // is left out.
    if (e->d_type == DT_UNKNOWN) {
      struct stat sb;
      if (sys::calls().fstatat(at.fd, e->d_name, &sb, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(sb.st_mode) ? EntryType::directory : S_ISLNK(sb.st_mode) ? EntryType::link : EntryType::file;
    }
    take(e->d_name, type, at);
  }
  sys::calls().closedir(d);
  // Set after closedir, which could overwrite the error of the read.
  errno = err;
  return err == 0;
}

// `at` holds the descriptor of the directory being read, which read_entries closes before it
// returns; use it only inside the callback.
bool entry_status(EntryDir at, const char* name, struct stat& st, bool follow) {
  return sys::calls().fstatat(at.fd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace platform::dos
