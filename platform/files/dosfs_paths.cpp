// DOS file services, paths and drives: the drive map, the current directory
// of each drive, and names looked up without regard to case.
#include <limits.h>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"
#include "platform/files/dosfs_internal.h"
#include "platform/files/sys.h"

namespace platform::dos {

using namespace detail;

namespace {

constexpr int kDriveC = 2;

// The program's own current drive and directories. The process's working
// directory is never changed: until the program first moves (change_dir on
// its current drive, set_disk to another drive), its current directory is
// the working directory it was started in, and paths relative to it are
// passed on relative; once it has moved, they are taken from the directory
// it moved to. One lock guards the whole state, held only to read or
// update it, never across a lookup in the file system.
struct DriveState {
  bool loaded = false;
  bool mapped = false;                    // DOS_DRIVES was given
  std::array<std::string, kDrives> root;  // host directory, "" when no such drive
  // Current directory (host path, as the host resolves it) of every drive;
  // the current drive's while `own`, else the working directory is.
  std::array<std::string, kDrives> cwd;
  bool own = false;  // the program has moved away from the working directory
  int current = -1;  // the current drive while `own`
};

std::mutex drives_mutex;
DriveState drives;

bool is_sep(char c) { return c == '/' || c == '\\'; }

void load() {
  drives = DriveState{};
  drives.loaded = true;
  const char* env = std::getenv("DOS_DRIVES");
  std::string_view map = env ? env : "";
  while (!map.empty()) {
    std::size_t end = map.find(';');
    std::string_view item = map.substr(0, end);
    map = end == std::string_view::npos ? std::string_view{} : map.substr(end + 1);
    // "C=/srv/ham/c"; a malformed entry is skipped.
    if (item.size() < 3 || item[1] != '=') continue;
    char letter = ascii::to_upper(item[0]);
    if (letter < 'A' || letter > 'Z') continue;
    std::string root(item.substr(2));
    for (char& c : root) {
      if (c == '\\') c = '/';
    }
    if (root.empty() || root[0] != '/') continue;
    drives.root[static_cast<std::size_t>(letter - 'A')] = strip_trailing_seps(root);
    drives.mapped = true;
  }
  if (!drives.mapped) drives.root[kDriveC].assign(1, '/');  // not = "/": gcc 12 -O2 warns falsely (restrict)
  for (int d = 0; d < kDrives; ++d) drives.cwd[static_cast<std::size_t>(d)] = drives.root[static_cast<std::size_t>(d)];
}

// The state, loaded on first use; the caller holds drives_mutex.
DriveState& state() {
  if (!drives.loaded) load();
  return drives;
}

using Lock = std::lock_guard<std::mutex>;

}  // namespace

std::vector<std::string> drive_map_problems() {
  std::vector<std::string> out;
  const char* env = std::getenv("DOS_DRIVES");
  std::string_view map = env ? env : "";
  while (!map.empty()) {
    const std::size_t end = map.find(';');
    std::string_view item = map.substr(0, end);
    map = end == std::string_view::npos ? std::string_view{} : map.substr(end + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.empty()) continue;
    const char letter = ascii::to_upper(item[0]);
    // What load() takes; anything else it passes over without a word.
    if (item.size() < 3 || item[1] != '=' || letter < 'A' || letter > 'Z' || (item[2] != '/' && item[2] != '\\')) {
      out.push_back(
          "DOS_DRIVES: \"" + std::string(item) +
          "\" is not a drive; write each as LETTER=/host/directory, separated by ; (C=/srv/ham/c;D=/srv/ham/d)");
      continue;
    }
    std::string root(item.substr(2));
    for (char& c : root)
      if (c == '\\') c = '/';
    struct stat st;
    if (sys::calls().stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      out.push_back("DOS_DRIVES: drive " + std::string(1, letter) + ": names " + root +
                    ", which is not a directory; create it or correct DOS_DRIVES");
  }
  return out;
}

namespace {

// True when `path` is `root` or lies below it.
bool under(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

int drive_of_host(const DriveState& s, const std::string& path) {
  int best = -1;
  std::size_t best_len = 0;
  for (int d = 0; d < kDrives; ++d) {
    const std::string& r = s.root[static_cast<std::size_t>(d)];
    if (r.empty() || !under(path, r)) continue;
    if (best < 0 || r.size() > best_len) {
      best = d;
      best_len = r.size();
    }
  }
  return best;
}

// The drive a current directory lies on: the one with the longest root
// above it, C: when it lies under none.
int drive_holding(const DriveState& s, const std::string& dir) {
  const int d = drive_of_host(s, dir);
  return d >= 0 ? d : kDriveC;
}

bool valid_in(const DriveState& s, int d) {
  return d >= 0 && d < kDrives && !s.root[static_cast<std::size_t>(d)].empty();
}

std::string working_directory() {
  std::vector<char> buf(PATH_MAX + 1);
  for (;;) {
    if (sys::calls().getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
}

// The current drive and its directory as a host path; the caller holds
// the lock.
struct Current {
  int drive;
  std::string dir;
};
Current current_of(const DriveState& s) {
  if (s.own) return Current{s.current, s.cwd[static_cast<std::size_t>(s.current)]};
  std::string cwd = working_directory();
  const int d = drive_holding(s, cwd);
  return Current{d, std::move(cwd)};
}

}  // namespace

namespace detail {

std::string strip_trailing_seps(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool valid_drive(int d) {
  Lock lock(drives_mutex);
  return valid_in(state(), d);
}

std::string root_of(int d) {
  Lock lock(drives_mutex);
  return valid_in(state(), d) ? state().root[static_cast<std::size_t>(d)] : std::string();
}

bool is_drive_root(const std::string& host) {
  Lock lock(drives_mutex);
  const DriveState& s = state();
  for (const std::string& r : s.root)
    if (!r.empty() && r == host) return true;
  return false;
}

std::string here_prefix() {
  Lock lock(drives_mutex);
  const DriveState& s = state();
  return s.own ? s.cwd[static_cast<std::size_t>(s.current)] : std::string();
}

std::string here_absolute() {
  Lock lock(drives_mutex);
  return current_of(state()).dir;
}

bool host_exists(const std::string& p) {
  struct stat st;
  return sys::calls().lstat(p.c_str(), &st) == 0;
}

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

bool has_drive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

int fail(int err) {
  errno = err;
  return -1;
}

bool stat_path(std::string_view path, struct stat& st) {
  std::string host = host_path(path);
  if (host.empty()) {
    errno = ENOENT;
    return false;
  }
  return sys::calls().stat(host.c_str(), &st) == 0;
}

}  // namespace detail

namespace {

// Directories resolved in any case: each use checks with one stat that the
// directory found is still the one it was (same inode), instead of walking
// down from the top again. Shared by every thread, under its own lock; the
// stat is made outside it.
struct KnownDir {
  std::string host;
  dev_t dev = 0;
  ino_t ino = 0;
};
std::mutex known_dirs_mutex;
std::unordered_map<std::string, KnownDir>& known_dirs() {
  static std::unordered_map<std::string, KnownDir> k;
  return k;
}

// The key of the directory part of `parts` below `base`; empty when it has
// none or climbs (".", "..").
std::string known_dirs_key(const std::string& base, const std::string& floor,
                           const std::vector<std::string_view>& parts) {
  if (parts.size() < 2 || fresh_lookups()) return std::string();
  std::string key = base + '\n' + floor;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == "." || parts[i] == "..") return std::string();
    key += '\n';
    key += parts[i];
  }
  return key;
}

bool known_dir(const std::string& key, std::string& host) {
  KnownDir known;
  {
    Lock lock(known_dirs_mutex);
    const auto it = known_dirs().find(key);
    if (it == known_dirs().end()) return false;
    known = it->second;
  }
  struct stat st;
  if (sys::calls().stat(known.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != known.dev ||
      st.st_ino != known.ino) {
    Lock lock(known_dirs_mutex);
    const auto it = known_dirs().find(key);
    // Another thread may have put the directory of today in its place.
    if (it != known_dirs().end() && it->second.dev == known.dev && it->second.ino == known.ino &&
        it->second.host == known.host)
      known_dirs().erase(it);
    return false;
  }
  host = std::move(known.host);
  return true;
}

void remember_dir(const std::string& key, const std::string& host) {
  struct stat st;
  if (host.empty() || sys::calls().stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  Lock lock(known_dirs_mutex);
  known_dirs().insert_or_assign(key, KnownDir{host, st.st_dev, st.st_ino});
}

std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && is_sep(p[i])) ++i;
    std::size_t j = i;
    while (j < p.size() && !is_sep(p[j])) ++j;
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j;
  }
  return out;
}

// Walks `parts` down from host directory `base`. ".." does not climb above
// `floor` (a drive's root). Returns the host path; *parent_found tells
// whether every component but the last exists.
std::string walk(std::string base, const std::string& floor, const std::vector<std::string_view>& parts,
                 bool* parent_found = nullptr) {
  bool missing = false;
  bool parent_ok = true;
  // The directory of a path that names a file in it is resolved once.
  std::string key = known_dirs_key(base, floor, parts);
  std::size_t start = 0;
  if (!key.empty() && known_dir(key, base)) {
    start = parts.size() - 1;
    key.clear();
  }
  for (std::size_t i = start; i < parts.size(); ++i) {
    if (i + 1 == parts.size() && !key.empty() && !missing) remember_dir(key, base);
    std::string_view part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (base.empty() || base == ".." || (base.size() > 2 && base.compare(base.size() - 3, 3, "/..") == 0)) {
        base = join(base, "..");  // relative path climbing above the working directory
      } else if (base != floor && base != "/") {
        std::size_t cut = base.rfind('/');
        if (cut == std::string::npos) {
          base.clear();
        } else {
          base.erase(cut == 0 ? 1 : cut);
        }
        if (!floor.empty() && !under(base, floor)) base = floor;
      }
      continue;
    }
    if (!missing) {
      std::string found = find_in_dir(base, part);
      if (!found.empty()) {
        base = join(base, found);
        continue;
      }
      missing = true;
      if (i + 1 < parts.size()) parent_ok = false;
    }
    base = join(base, part);
  }
  if (parent_found) *parent_found = parent_ok;
  return base.empty() ? std::string(".") : base;
}

struct Resolved {
  std::string host;  // "" when the drive does not exist
  int drive = -1;    // the drive the path lies on (-1: a plain host path)
};

// What a resolution needs of the drive state, copied under the lock: the
// walk itself looks at the file system without it.
struct Start {
  bool valid = true;
  std::string base, floor;
  int drive = -1;
  bool mapped = false;
};

Start start_of(std::string_view path) {
  Start st;
  Lock lock(drives_mutex);
  DriveState& s = state();
  st.mapped = s.mapped;
  if (has_drive(path)) {
    const int d = ascii::to_upper(path[0]) - 'A';
    if (!valid_in(s, d)) {
      st.valid = false;
      return st;
    }
    st.drive = d;
    st.floor = s.root[static_cast<std::size_t>(d)];
    const std::string_view rest = path.substr(2);
    if (!rest.empty() && is_sep(rest[0])) {
      st.base = st.floor;
    } else {
      const Current cur = current_of(s);
      st.base = d == cur.drive ? cur.dir : s.cwd[static_cast<std::size_t>(d)];
    }
  } else if (is_sep(path[0])) {
    const Current cur = current_of(s);
    st.drive = cur.drive;
    st.floor = s.root[static_cast<std::size_t>(cur.drive)];
  } else if (s.own) {
    // From the program's own directory, never above its drive's root.
    st.base = s.cwd[static_cast<std::size_t>(s.current)];
    const std::string& root = s.root[static_cast<std::size_t>(s.current)];
    if (!root.empty() && under(st.base, root)) st.floor = root;
  }
  return st;
}

Resolved resolve(std::string_view path) {
  Resolved r;
  if (path.empty()) return r;
  const Start st = start_of(path);
  if (!st.valid) return r;
  if (has_drive(path)) {
    r.host = walk(st.base, st.floor, components(path.substr(2)));
    r.drive = st.drive;
    return r;
  }
  if (is_sep(path[0])) {
    std::vector<std::string_view> parts = components(path);
    const std::string& root = st.floor;
    if (!st.mapped || root == "/") {
      r.host = walk("/", "/", parts);
      r.drive = st.drive;
      return r;
    }
    // Real POSIX paths (tests, configuration files) keep working beside
    // paths from the current drive's root; see host_path() in dosfs.h.
    bool on_drive_dir = false, on_host_dir = false;
    std::string drive_host = walk(root, root, parts, &on_drive_dir);
    std::string host = walk("/", "/", parts, &on_host_dir);
    if (host_exists(drive_host)) {
      r.host = drive_host;
    } else if (host_exists(host)) {
      r.host = host;
    } else if (on_drive_dir) {
      r.host = drive_host;
    } else if (on_host_dir && parts.size() > 1) {
      r.host = host;
    } else {
      r.host = drive_host;
    }
    if (r.host == drive_host) {
      r.drive = st.drive;
    } else {
      Lock lock(drives_mutex);
      r.drive = drive_of_host(state(), r.host);
    }
    return r;
  }
  // Relative to the current directory: to the working directory it stays
  // relative (cheap, and the host resolves it the same way).
  r.host = walk(st.base, st.floor, components(path));
  r.drive = -1;
  return r;
}

std::string dos_dir(const DriveState& s, const std::string& host, int d) {
  std::string rel;
  const std::string& root = s.root[static_cast<std::size_t>(d)];
  if (under(host, root)) {
    rel = host.substr(root == "/" ? 1 : root.size());
  } else {
    rel = host;
  }
  while (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
  for (char& c : rel) {
    if (c == '/') c = '\\';
  }
  return rel;
}

int drive_count(const DriveState& s) {
  int last = kDriveC;
  for (int d = 0; d < kDrives; ++d) {
    if (valid_in(s, d)) last = d > last ? d : last;
  }
  return last + 1;
}

// A directory the process could make its working directory: what chdir
// would ask of it.
bool enterable(const std::string& host) {
  struct stat st;
  if (sys::calls().stat(host.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR) == 0;
  return sys::calls().access(host.c_str(), X_OK) == 0;
}

// The directory as the host resolves it (every link followed), as a
// working directory there would be named; "" (errno set) when it cannot be.
std::string resolved_dir(const std::string& host) {
  std::vector<char> buf(PATH_MAX + 1);
  if (!sys::calls().realpath(host.c_str(), buf.data())) return std::string();
  return std::string(buf.data());
}

}  // namespace

void reload_drive_map() {
  Lock lock(drives_mutex);
  load();
}

bool drive_exists(int drive) { return valid_drive(drive); }

std::string drive_root(int drive) { return root_of(drive); }

bool drive_is_remote(int) { return false; }

int get_disk() {
  Lock lock(drives_mutex);
  return current_of(state()).drive;
}

int set_disk(int drive) {
  std::string target;
  {
    Lock lock(drives_mutex);
    DriveState& s = state();
    if (!valid_in(s, drive)) return drive_count(s);
    const Current cur = current_of(s);
    if (drive == cur.drive) return drive_count(s);
    target = s.cwd[static_cast<std::size_t>(drive)];
  }
  // Its directory is gone: MS-DOS would be at the root.
  std::string root;
  if (!enterable(target)) {
    root = root_of(drive);
    if (!enterable(root)) {
      Lock lock(drives_mutex);
      return drive_count(state());
    }
  }
  const std::string dir = resolved_dir(root.empty() ? target : root);
  Lock lock(drives_mutex);
  DriveState& s = state();
  if (dir.empty()) return drive_count(s);
  const Current cur = current_of(s);
  s.cwd[static_cast<std::size_t>(cur.drive)] = cur.dir;
  s.cwd[static_cast<std::size_t>(drive)] = dir;
  s.own = true;
  s.current = drive;
  return drive_count(s);
}

int getcurdir(int drive_plus_one, std::string& dir) {
  Lock lock(drives_mutex);
  DriveState& s = state();
  const Current cur = current_of(s);
  int d = drive_plus_one == 0 ? cur.drive : drive_plus_one - 1;
  if (!valid_in(s, d)) return fail(EINVAL);
  dir = dos_dir(s, d == cur.drive ? cur.dir : s.cwd[static_cast<std::size_t>(d)], d);
  return 0;
}

std::string current_dir() {
  std::string dir;
  int d = get_disk();
  getcurdir(0, dir);
  return std::string(1, static_cast<char>('A' + d)) + ":\\" + dir;
}

int change_dir(std::string_view path) {
  Resolved r = resolve(path);
  if (r.host.empty()) return fail(path.empty() ? ENOENT : EINVAL);
  if (!enterable(r.host)) return -1;
  std::string dir = resolved_dir(r.host);
  if (dir.empty()) return -1;
  Lock lock(drives_mutex);
  DriveState& s = state();
  const Current cur = current_of(s);
  const int d = has_drive(path) ? r.drive : cur.drive;
  if (d != cur.drive) {
    // Another drive's directory: remembered, the current drive stays.
    s.cwd[static_cast<std::size_t>(d)] = std::move(dir);
    return 0;
  }
  // A path of the current drive may lead elsewhere (a POSIX path, a link):
  // the current drive is then the one that holds it, as a working
  // directory there would make it.
  const std::string& root = s.root[static_cast<std::size_t>(cur.drive)];
  const int now = !root.empty() && under(dir, root) ? cur.drive : drive_holding(s, dir);
  if (now != cur.drive) s.cwd[static_cast<std::size_t>(cur.drive)] = cur.dir;
  s.cwd[static_cast<std::size_t>(now)] = std::move(dir);
  s.own = true;
  s.current = now;
  return 0;
}

bool cwd_on_drive() {
  Lock lock(drives_mutex);
  const DriveState& s = state();
  return drive_of_host(s, current_of(s).dir) >= 0;
}

int first_drive() {
  Lock lock(drives_mutex);
  const DriveState& s = state();
  for (int d = 0; d < kDrives; ++d)
    if (valid_in(s, d)) return d;
  return kDriveC;
}

std::string host_cwd() { return here_absolute(); }

Here here() {
  Lock lock(drives_mutex);
  const DriveState& s = state();
  Here h;
  h.own = s.own;
  if (s.own) {
    h.drive = s.current;
    h.dir = s.cwd[static_cast<std::size_t>(s.current)];
  }
  return h;
}

void go_back(const Here& h) {
  Lock lock(drives_mutex);
  DriveState& s = state();
  // A drive left keeps the directory it was in, as on MS-DOS.
  s.own = h.own;
  if (h.own) {
    s.current = h.drive;
    s.cwd[static_cast<std::size_t>(h.drive)] = h.dir;
  }
}

std::string host_path(std::string_view path) { return resolve(path).host; }

PathParts split_path(std::string_view path) {
  PathParts p;
  if (has_drive(path)) {
    p.drive = std::string(path.substr(0, 2));
    path.remove_prefix(2);
  }
  std::size_t sep = path.find_last_of("/\\");
  if (sep != std::string_view::npos) {
    p.dir = std::string(path.substr(0, sep + 1));
    path.remove_prefix(sep + 1);
  }
  if (path == "." || path == "..") {
    p.name = std::string(path);
    return p;
  }
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) {
    p.name = std::string(path);
  } else {
    p.name = std::string(path.substr(0, dot));
    p.ext = std::string(path.substr(dot));
  }
  return p;
}

DirNames::DirNames(std::string_view dir) {
  if (!dir.empty() && dir != ".") {
    host_dir_ = dos::host_path(dir);
    if (host_dir_.empty()) return;
  } else {
    host_dir_ = here_prefix();
  }
  // The kept listing while the directory is unchanged: shared, not copied.
  listing_ = shared_listing(host_dir_);
}

std::string DirNames::host_path(std::string_view name) const {
  std::string found = listing_ ? spelling_in(*listing_, name) : std::string();
  if (found.empty()) {
    const auto it = added_.find(ascii::lower(name));
    if (it != added_.end()) found = it->second;
  }
  return join(host_dir_, found.empty() ? name : std::string_view(found));
}

bool DirNames::lacks(std::string_view name) const {
  return listing_ && spelling_in(*listing_, name).empty() && !added_.contains(ascii::lower(name));
}

void DirNames::add(std::string_view name) {
  if (listing_ && !spelling_in(*listing_, name).empty()) return;
  added_.emplace(ascii::lower(name), std::string(name));
}

}  // namespace platform::dos
