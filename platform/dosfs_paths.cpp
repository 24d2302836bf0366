// DOS file services, paths and drives: the drive map, the current directory
// of each drive, and names looked up without regard to case.
#include <limits.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "platform/ascii.h"
#include "platform/dosfs.h"
#include "platform/dosfs_internal.h"
#include "platform/sys.h"

namespace dos {

using namespace detail;

namespace {

constexpr int kDriveC = 2;

struct DriveState {
  bool loaded = false;
  bool mapped = false;  // DOS_DRIVES was given
  std::array<std::string, kDrives> root;  // host directory, "" when no such drive
  // Current directory (host path) of every drive but the current one; the
  // current drive's is the process working directory.
  std::array<std::string, kDrives> cwd;
  // set_disk() may choose a drive that the longest-prefix rule would not
  // (nested roots); it holds while the working directory stays where we put it.
  int chosen = -1;
  std::string chosen_cwd;
};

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

DriveState& state() {
  if (!drives.loaded) load();
  return drives;
}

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
      out.push_back("DOS_DRIVES: \"" + std::string(item) +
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

namespace detail {

std::string strip_trailing_seps(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool valid_drive(int d) { return d >= 0 && d < kDrives && !state().root[static_cast<std::size_t>(d)].empty(); }

const std::string& root_of(int d) { return state().root[static_cast<std::size_t>(d)]; }

std::string process_cwd() {
  std::vector<char> buf(PATH_MAX + 1);
  for (;;) {
    if (sys::calls().getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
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

// True when `path` is `root` or lies below it.
bool under(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

int drive_of_host(const std::string& path) {
  int best = -1;
  std::size_t best_len = 0;
  for (int d = 0; d < kDrives; ++d) {
    const std::string& r = root_of(d);
    if (r.empty() || !under(path, r)) continue;
    if (best < 0 || r.size() > best_len) {
      best = d;
      best_len = r.size();
    }
  }
  return best;
}

int current_drive(const std::string& cwd) {
  DriveState& s = state();
  if (s.chosen >= 0 && cwd == s.chosen_cwd) return s.chosen;
  int d = drive_of_host(cwd);
  return d >= 0 ? d : kDriveC;
}

// Directories resolved in any case: each use checks with one stat that the
// directory found is still the one it was (same inode), instead of walking
// down from the top again.
struct KnownDir {
  std::string host;
  dev_t dev = 0;
  ino_t ino = 0;
};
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
  auto& k = known_dirs();
  const auto it = k.find(key);
  if (it == k.end()) return false;
  struct stat st;
  if (sys::calls().stat(it->second.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_dev != it->second.dev || st.st_ino != it->second.ino) {
    k.erase(it);
    return false;
  }
  host = it->second.host;
  return true;
}

void remember_dir(const std::string& key, const std::string& host) {
  struct stat st;
  if (host.empty() || sys::calls().stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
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

Resolved resolve(std::string_view path) {
  Resolved r;
  if (path.empty()) return r;
  DriveState& s = state();
  if (has_drive(path)) {
    int d = ascii::to_upper(path[0]) - 'A';
    if (!valid_drive(d)) return r;
    std::string_view rest = path.substr(2);
    const std::string& root = root_of(d);
    std::string base;
    if (!rest.empty() && is_sep(rest[0])) {
      base = root;
    } else {
      const std::string cwd = process_cwd();
      base = d == current_drive(cwd) ? cwd : s.cwd[static_cast<std::size_t>(d)];
    }
    r.host = walk(base, root, components(rest));
    r.drive = d;
    return r;
  }
  if (is_sep(path[0])) {
    std::vector<std::string_view> parts = components(path);
    std::string cwd = process_cwd();
    int d = current_drive(cwd);
    const std::string& root = root_of(d);
    if (!s.mapped || root == "/") {
      r.host = walk("/", "/", parts);
      r.drive = d;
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
    r.drive = r.host == drive_host ? d : drive_of_host(r.host);
    return r;
  }
  // Relative to the working directory; kept relative (cheap, and the host
  // resolves it the same way).
  r.host = walk("", "", components(path));
  r.drive = -1;
  return r;
}

std::string dos_dir(const std::string& host, int d) {
  std::string rel;
  const std::string& root = root_of(d);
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

}  // namespace

void reload_drive_map() { load(); }

bool drive_exists(int drive) { return valid_drive(drive); }

std::string drive_root(int drive) { return valid_drive(drive) ? root_of(drive) : std::string(); }

bool drive_is_remote(int) { return false; }

int get_disk() { return current_drive(process_cwd()); }

static int drive_count() {
  int last = kDriveC;
  for (int d = 0; d < kDrives; ++d) {
    if (valid_drive(d)) last = d > last ? d : last;
  }
  return last + 1;
}

int set_disk(int drive) {
  DriveState& s = state();
  if (!valid_drive(drive)) return drive_count();
  std::string cwd = process_cwd();
  int cur = current_drive(cwd);
  if (drive != cur) {
    s.cwd[static_cast<std::size_t>(cur)] = cwd;
    const std::string& target = s.cwd[static_cast<std::size_t>(drive)];
    if (sys::calls().chdir(target.c_str()) != 0) {
      // Its directory is gone: MS-DOS would be at the root.
      if (sys::calls().chdir(root_of(drive).c_str()) != 0) return drive_count();
      s.cwd[static_cast<std::size_t>(drive)] = root_of(drive);
    }
    s.chosen = drive;
    s.chosen_cwd = process_cwd();
  }
  return drive_count();
}

int getcurdir(int drive_plus_one, std::string& dir) {
  DriveState& s = state();
  std::string cwd = process_cwd();
  int cur = current_drive(cwd);
  int d = drive_plus_one == 0 ? cur : drive_plus_one - 1;
  if (!valid_drive(d)) return fail(EINVAL);
  dir = dos_dir(d == cur ? cwd : s.cwd[static_cast<std::size_t>(d)], d);
  return 0;
}

std::string getcwd() {
  std::string dir;
  int d = get_disk();
  getcurdir(0, dir);
  return std::string(1, static_cast<char>('A' + d)) + ":\\" + dir;
}

int chdir(std::string_view path) {
  DriveState& s = state();
  Resolved r = resolve(path);
  if (r.host.empty()) return fail(path.empty() ? ENOENT : EINVAL);
  struct stat st;
  if (sys::calls().stat(r.host.c_str(), &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
  std::string cwd = process_cwd();
  int cur = current_drive(cwd);
  int d = has_drive(path) ? r.drive : cur;
  if (d != cur) {
    // Another drive's directory: remembered, the process stays where it is.
    std::string abs = r.host;
    if (abs[0] != '/') abs = join(cwd, abs);
    s.cwd[static_cast<std::size_t>(d)] = abs;
    return 0;
  }
  if (sys::calls().chdir(r.host.c_str()) != 0) return -1;
  if (s.chosen >= 0) {
    s.chosen = cur;
    s.chosen_cwd = process_cwd();
  }
  return 0;
}

bool cwd_on_drive() { return drive_of_host(process_cwd()) >= 0; }

int first_drive() {
  for (int d = 0; d < kDrives; ++d)
    if (valid_drive(d)) return d;
  return kDriveC;
}

std::string host_cwd() { return process_cwd(); }

int return_to_host_cwd(const std::string& host) {
  if (host.empty()) return fail(ENOENT);
  if (sys::calls().chdir(host.c_str()) != 0) return -1;
  DriveState& s = state();
  s.chosen = -1;
  s.chosen_cwd.clear();
  return 0;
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

}  // namespace dos
