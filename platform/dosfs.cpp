/*
 * Carries out DOS-style path, drive, date and search calls on a POSIX host. A path goes through
 * resolve(), which picks a starting directory from the drive letter, the leading separator or the
 * working directory, and then through walk(), which matches it component by component against the
 * directories; the host path that comes out goes to the system through sys::calls(). The path
 * functions share one drive table, filled from DOS_DRIVES at first use by state(). The current
 * drive is derived from the process working directory, so a move made elsewhere is noticed at the
 * next call. A search lives in a FindState held by the caller's FindData.
 */
#include "platform/dosfs.h"

#include <fcntl.h>
#include <limits.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/sys.h"

namespace dos {

namespace {

constexpr int kDrives = 26;
constexpr int kDriveC = 2;

struct DriveState {
  bool loaded = false;
  // Stays false when DOS_DRIVES is set but holds no usable entry; load() then makes C: the host
  // root, and resolve() takes a leading separator as the host root.
  bool mapped = false;  // DOS_DRIVES was given
  std::array<std::string, kDrives> root;  // host directory, "" when no such drive
  // Current directory (host path) of every drive but the current one; the
  // current drive's is the process working directory.
  std::array<std::string, kDrives> cwd;
  // set_disk() may choose a drive that the longest-prefix rule would not
  // (nested roots); it holds while the working directory stays where we put it.
  int chosen = -1;
  // The working directory as read back right after the move; current_drive() honours chosen only
  // while this string still equals the live one.
  std::string chosen_cwd;
};

DriveState drives;

// ASCII letters only, whatever the locale: bytes above 0x7F must be identical for two names to
// match.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_sep(char c) { return c == '/' || c == '\\'; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A lone "/" is kept, so the host root survives; "/srv/c//" becomes "/srv/c". under() needs roots
// in this form, because it looks for the separator right behind the root's length.
std::string strip_trailing_seps(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Starts from an empty table, so a reload also forgets the remembered directories and the choice
// of set_disk(). The process working directory is left as it is.
void load() {
  drives = DriveState{};
  drives.loaded = true;
  const char* env = std::getenv("DOS_DRIVES");
  std::string_view map = env ? env : "";
  while (!map.empty()) {
    std::size_t end = map.find(';');
    std::string_view item = map.substr(0, end);
    // Without a further ';' the rest of the map is this item, and the emptied view ends the loop.
    map = end == std::string_view::npos ? std::string_view{} : map.substr(end + 1);
    // "C=/srv/ham/c"; a malformed entry is skipped.
    if (item.size() < 3 || item[1] != '=') continue;
    char letter = upper(item[0]);
    if (letter < 'A' || letter > 'Z') continue;
    std::string root(item.substr(2));
    // Done before the test for a leading '/', so "D=\srv\d" is accepted while a relative root is
    // skipped.
    for (char& c : root) {
      if (c == '\\') c = '/';
    }
    if (root.empty() || root[0] != '/') continue;
    // A letter given twice keeps its last root.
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

// The range test must come first: a negative number cast to size_t would index far outside the
// array.
bool valid_drive(int d) { return d >= 0 && d < kDrives && !state().root[static_cast<std::size_t>(d)].empty(); }

const std::string& root_of(int d) { return state().root[static_cast<std::size_t>(d)]; }

// The buffer grows while getcwd() reports ERANGE. Any other error, such as a working directory
// that has been removed, gives "", which lies under no drive's root.
std::string process_cwd() {
  std::vector<char> buf(PATH_MAX + 1);
  for (;;) {
    if (sys::calls().getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
}

// True when `path` is `root` or lies below it.
bool under(const std::string& path, const std::string& root) {
  // The root "/" needs its own case: the test below would look for a separator at index 1, where
  // "/srv" has an 's'.
  if (root == "/") return !path.empty() && path[0] == '/';
  // The separator test keeps "/srv/c2" from counting as part of "/srv/c".
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// The longest root wins: with C=/srv and D=/srv/d, "/srv/d/x" is on D:. Of two equal roots the
// lower letter wins, since a later one must be strictly longer. Gives -1 when the path lies under
// no root.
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

// Uses lstat(), so a dangling symbolic link counts as an existing entry and its name as taken.
bool host_exists(const std::string& p) {
  struct stat st;
  return sys::calls().lstat(p.c_str(), &st) == 0;
}

// An empty directory yields the bare name, which keeps relative paths relative.
std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// The spelling of `name` inside host directory `dir`: the exact name when it
// exists, else the first entry that matches without regard to case; empty
// when there is none.
std::string find_in_dir(const std::string& dir, std::string_view name) {
  // One lstat() settles the common case; the directory is read only when the exact spelling is
  // missing. A directory that cannot be opened gives the same empty result as a name without a
  // match.
  if (host_exists(join(dir, name))) return std::string(name);
  DIR* d = sys::calls().opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::string();
  std::string found;
  while (struct dirent* e = sys::calls().readdir(d)) {
    if (same_name(e->d_name, name)) {
      // Copied into the string before closedir(), after which the entry may no longer be read.
      found = e->d_name;
      break;
    }
  }
  sys::calls().closedir(d);
  return found;
}

// Repeated, leading and trailing separators leave no empty component: "\HAM\\7PLUS\" gives HAM and
// 7PLUS. The views point into the caller's text, which must outlive them.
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
  // Set at the first component that is not found. The later names are then appended as given,
  // without reading directories.
  bool missing = false;
  bool parent_ok = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part == ".") continue;
    // Works on the text of the path: after a symbolic link it goes back to the directory that
    // holds the link, not to the parent of the link's target.
    if (part == "..") {
      // There is no name left to remove here, so another ".." is added: "..\..\X" becomes "..",
      // "../..", "../../X". Cutting off the last component instead would turn a climb into a
      // descent.
      if (base.empty() || base == ".." || (base.size() > 2 && base.compare(base.size() - 3, 3, "/..") == 0)) {
        base = join(base, "..");  // relative path climbing above the working directory
      } else if (base != floor && base != "/") {
        std::size_t cut = base.rfind('/');
        if (cut == std::string::npos) {
          base.clear();
        } else {
          // Keeps the '/' when the parent is the host root: "/srv" becomes "/", not "", which
          // would mean the working directory.
          base.erase(cut == 0 ? 1 : cut);
        }
        // Also catches a start outside the floor: from /tmp/x with the floor /srv/c, the first
        // ".." leads to /srv/c.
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
      // A miss in the last place does not count, so a new file in an existing directory still
      // reports its parent as found.
      if (i + 1 < parts.size()) parent_ok = false;
    }
    base = join(base, part);
  }
  if (parent_found) *parent_found = parent_ok;
  // "HAM\.." ends with nothing left, which is the working directory; "." keeps it apart from the
  // "" that resolve() uses for failure.
  return base.empty() ? std::string(".") : base;
}

bool has_drive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

struct Resolved {
  std::string host;  // "" when the drive does not exist
  int drive = -1;    // the drive the path lies on (-1: a plain host path)
};

// Tries three forms in turn: a drive letter, a leading separator, a relative path. The host stays
// empty for an empty path or an unknown drive and for nothing else, so callers test for that.
Resolved resolve(std::string_view path) {
  Resolved r;
  if (path.empty()) return r;
  DriveState& s = state();
  if (has_drive(path)) {
    int d = upper(path[0]) - 'A';
    if (!valid_drive(d)) return r;
    std::string_view rest = path.substr(2);
    const std::string& root = root_of(d);
    std::string cwd = process_cwd();
    std::string base;
    if (!rest.empty() && is_sep(rest[0])) {
      base = root;
    } else {
      // The table entry of the current drive may be out of date, so its live directory is used;
      // the other drives have only the remembered one.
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
    // Here both readings of "\X" name the same host path, so one walk is enough.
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
    // Example with C=/srv/ham/c current, no tmp directory in it, and neither file present:
    // "/tmp/new.txt" goes to the host's /tmp, where its directory exists, but "/new.txt" goes to
    // /srv/ham/c, since a single component has no missing parent.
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

// With the root /srv/ham/c, "/srv/ham/c/HAM/7PLUS" becomes "HAM\7PLUS" and the root itself becomes
// "".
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

int fail(int err) {
  errno = err;
  return -1;
}

}  // namespace

// ---- paths and drives -------------------------------------------------

void reload_drive_map() { load(); }

bool drive_exists(int drive) { return valid_drive(drive); }

std::string drive_root(int drive) { return valid_drive(drive) ? root_of(drive) : std::string(); }

bool drive_is_remote(int) { return false; }

int get_disk() { return current_drive(process_cwd()); }

// Gives the highest letter's position, not how many drives exist: C: and F: alone give 6, and the
// result is at least 3.
static int drive_count() {
  int last = kDriveC;
  for (int d = 0; d < kDrives; ++d) {
    if (valid_drive(d)) last = d > last ? d : last;
  }
  return last + 1;
}

// Success and failure return the same count; a caller learns whether the move took place from
// get_disk().
int set_disk(int drive) {
  DriveState& s = state();
  if (!valid_drive(drive)) return drive_count();
  std::string cwd = process_cwd();
  int cur = current_drive(cwd);
  if (drive != cur) {
    // Saved before the move, because afterwards the process no longer knows where it was on the
    // old drive.
    s.cwd[static_cast<std::size_t>(cur)] = cwd;
    const std::string& target = s.cwd[static_cast<std::size_t>(drive)];
    if (sys::calls().chdir(target.c_str()) != 0) {
      // Its directory is gone: MS-DOS would be at the root.
      if (sys::calls().chdir(root_of(drive).c_str()) != 0) return drive_count();
      s.cwd[static_cast<std::size_t>(drive)] = root_of(drive);
    }
    s.chosen = drive;
    // Read back instead of copied from the target: getcwd() may spell the path differently, for
    // instance when a symbolic link leads to it, and current_drive() compares with what getcwd()
    // gives.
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

// getcurdir() gives no leading separator, so the one added here makes "C:\" at the root and
// "C:\HAM" below it.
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
  // Checked before the two cases part, so a directory remembered for another drive existed when it
  // was stored.
  if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
  std::string cwd = process_cwd();
  int cur = current_drive(cwd);
  // Only a letter written in the path can select another drive; any other path moves the process
  // itself.
  int d = has_drive(path) ? r.drive : cur;
  if (d != cur) {
    // Another drive's directory: remembered, the process stays where it is.
    std::string abs = r.host;
    if (abs[0] != '/') abs = join(cwd, abs);
    s.cwd[static_cast<std::size_t>(d)] = abs;
    return 0;
  }
  if (sys::calls().chdir(r.host.c_str()) != 0) return -1;
  // Once set_disk() has made a choice, the drive is carried along with the move. Otherwise
  // chosen_cwd would no longer match, and with nested roots the longest-prefix rule could name
  // another drive.
  if (s.chosen >= 0) {
    s.chosen = cur;
    s.chosen_cwd = process_cwd();
  }
  return 0;
}

std::string host_path(std::string_view path) { return resolve(path).host; }

// "C:\HAM\FILE.TXT" splits into "C:", "\HAM\", "FILE" and ".TXT"; joined again, the parts give the
// original text.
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
  // Without this, ".." would be split at its last dot into the name "." and the extension ".".
  if (path == "." || path == "..") {
    p.name = std::string(path);
    return p;
  }
  // The last dot counts: "a.b.c" gives "a.b" and ".c", and ".profile" has an empty name.
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) {
    p.name = std::string(path);
  } else {
    p.name = std::string(path.substr(0, dot));
    p.ext = std::string(path.substr(dot));
  }
  return p;
}

// ---- files and directories --------------------------------------------

static bool stat_path(std::string_view path, struct stat& st) {
  std::string host = host_path(path);
  if (host.empty()) {
    errno = ENOENT;
    return false;
  }
  // Follows symbolic links, so a dangling link is reported as missing here, although host_exists()
  // sees it.
  return sys::calls().stat(host.c_str(), &st) == 0;
}

bool file_exists(std::string_view path) {
  struct stat st;
  return stat_path(path, st);
}

bool is_directory(std::string_view path) {
  struct stat st;
  return stat_path(path, st) && S_ISDIR(st.st_mode);
}

long file_size(std::string_view path) {
  struct stat st;
  // A directory gives -1 as well, not the size the host reports for it.
  if (!stat_path(path, st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<long>(st.st_size);
}

int remove(std::string_view path) {
  std::string host = host_path(path);
  if (host.empty()) return fail(ENOENT);
  // The path was matched without regard to case, so "readme" deletes README when there is no exact
  // readme. Of a symbolic link, the link itself goes.
  return sys::calls().unlink(host.c_str());
}

int rename(std::string_view from, std::string_view to) {
  std::string src = host_path(from);
  std::string dst = host_path(to);
  if (src.empty() || dst.empty()) return fail(ENOENT);
  if (!host_exists(src)) return fail(ENOENT);
  // Renaming readme.txt to README.TXT: the lookup finds readme.txt for both names, so the new
  // spelling has to be taken from the caller's text.
  if (dst == src) {
    // The same entry in another case: a change of spelling, not a clash.
    std::string_view name = to;
    // The colon counts too, because "C:NAME" has no separator before the name.
    std::size_t sep = name.find_last_of("/\\:");
    if (sep != std::string_view::npos) name.remove_prefix(sep + 1);
    std::size_t cut = dst.rfind('/');
    dst = cut == std::string::npos ? std::string(name) : dst.substr(0, cut + 1) + std::string(name);
    if (dst == src) return 0;
  } else if (host_exists(dst)) {
    // POSIX rename() would silently replace the old file. As the target was looked up in any case,
    // an entry that differs only in case also stops the rename.
    return fail(EEXIST);
  }
  return sys::calls().rename(src.c_str(), dst.c_str());
}

int mkdir(std::string_view path) {
  std::string host = host_path(path);
  if (host.empty()) return fail(ENOENT);
  // The process umask takes its bits away from these permissions.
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

// ---- dates ------------------------------------------------------------

std::uint32_t timestamp_from_time(std::time_t t) {
  struct tm tm;
  if (!localtime_r(&t, &tm)) return 0;
  int year = tm.tm_year + 1900;
  // DOS dates run from 1980 to 2107.
  if (year < 1980) return (1u << 5 | 1u) << 16;
  // The last moment the format can hold, 2107-12-31 23:59:58: the year counts from 1980 (127) and
  // the seconds are halved (29).
  if (year > 2107) return (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
  // Year from bit 9, month from bit 5, day from bit 0. 2024-03-15 gives 44, 3 and 15, together
  // 0x586F.
  std::uint32_t date = static_cast<std::uint32_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  // Hours from bit 11, minutes from bit 5, seconds halved. 13:45:30 gives 0x6DAF, and so does
  // 13:45:31.
  std::uint32_t time = static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return date << 16 | time;
}

std::time_t time_from_timestamp(std::uint32_t stamp) {
  if (stamp == 0) return 0;
  struct tm tm {};
  std::uint32_t date = stamp >> 16, time = stamp & 0xFFFF;
  // tm_year counts from 1900 and the stamp from 1980, hence 80.
  tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  // Fields out of range are not rejected: mktime() normalises them, so month 0 becomes December of
  // the year before.
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
  // Lets mktime() decide whether daylight saving time applied on that date; a fixed value could
  // shift the result by an hour.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

std::uint32_t get_file_timestamp(std::string_view path) {
  struct stat st;
  if (!stat_path(path, st)) return 0;
  return timestamp_from_time(st.st_mtime);
}

int set_file_timestamp(std::string_view path, std::uint32_t stamp) {
  std::string host = host_path(path);
  if (host.empty()) return fail(ENOENT);
  struct timespec times[2];
  // Sets both access and modification time. A stamp of 0 sets them to the start of the Unix epoch.
  times[0].tv_sec = times[1].tv_sec = time_from_timestamp(stamp);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return sys::calls().utimensat(AT_FDCWD, host.c_str(), times, 0);
}

std::time_t now() { return sys::calls().time(nullptr); }

Date today() {
  std::time_t t = now();
  struct tm tm;
  localtime_r(&t, &tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// ---- directory search -------------------------------------------------

struct FindState {
  // Owned here and closed with the last FindData that refers to this state. Copies of a FindData
  // share one position, so advancing one advances the others.
  DIR* dir = nullptr;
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
  // i moves through the pattern while the name is shortened from the front, so name[0] is the
  // character to compare.
  std::size_t i = 0;
  for (; i < pat.size(); ++i) {
    char p = pat[i];
    if (p == '*') {
      // What follows the '*' still has to match: each tail of the name is tried, the empty one
      // included. "A*1" matches AB1 but not AB2.
      std::string_view rest = pat.substr(i + 1);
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
    if (p != '?' && lower(p) != lower(name[0])) return false;
    name.remove_prefix(1);
  }
  return name.empty();
}

}  // namespace

bool match_pattern(std::string_view pattern, std::string_view name) {
  // "*" has no dot, and the split below would let it match only names without an extension.
  if (pattern == "*" || pattern == "*.*") return true;
  std::size_t pdot = pattern.rfind('.');
  std::string_view pbase = pattern.substr(0, pdot);
  // A pattern without a dot asks for an empty extension: "README" does not match README.TXT. Both
  // sides split at their last dot, so "*.gz" matches a.tar.gz.
  std::string_view pext = pdot == std::string_view::npos ? std::string_view{} : pattern.substr(pdot + 1);
  std::size_t ndot = name == ".." ? std::string_view::npos : name.rfind('.');
  std::string_view nbase = name.substr(0, ndot);
  std::string_view next = ndot == std::string_view::npos ? std::string_view{} : name.substr(ndot + 1);
  return match_field(pbase, nbase) && match_field(pext, next);
}

int find_next(FindData& fd) {
  FindState* st = fd.state.get();
  // The state is released at the end of a search, so further calls keep failing with ENOENT.
  if (!st || !st->dir) return fail(ENOENT);
  while (struct dirent* e = sys::calls().readdir(st->dir)) {
    std::string_view name = e->d_name;
    bool dots = name == "." || name == "..";
    if (dots && st->at_root) continue;
    if (!match_pattern(st->pattern, name)) continue;
    struct stat sb;
    std::string full = join(st->host_dir, name);
    // lstat() is the second try, for a dangling link, which is then listed as a file. An entry
    // that vanished since it was read fails both and is skipped.
    if (sys::calls().stat(full.c_str(), &sb) != 0 && sys::calls().lstat(full.c_str(), &sb) != 0) continue;
    bool is_dir = S_ISDIR(sb.st_mode);
    // Of the requested attributes only FA_DIREC filters; files are returned whatever the others
    // say.
    if (is_dir && !(st->attrib & FA_DIREC)) continue;
    fd.name = std::string(name);
    fd.attrib = is_dir ? FA_DIREC : FA_ARCH;
    // Looks at the owner's write bit, not at whether this process may write.
    if (!(sb.st_mode & S_IWUSR)) fd.attrib |= FA_RDONLY;
    std::uint32_t stamp = timestamp_from_time(sb.st_mtime);
    fd.date = static_cast<std::uint16_t>(stamp >> 16);
    fd.time = static_cast<std::uint16_t>(stamp & 0xFFFF);
    // The field is a signed 32-bit number, so a larger file is reported as 2147483647 bytes.
    fd.size = sb.st_size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(sb.st_size);
    return 0;
  }
  fd.state.reset();  // closes the directory
  return fail(ENOENT);
}

int find_first(std::string_view pattern, std::uint8_t attrib, FindData& fd) {
  fd.state.reset();
  std::size_t sep = pattern.find_last_of("/\\");
  std::string_view dir_part, name_part = pattern;
  if (sep != std::string_view::npos) {
    // The separator stays with the directory: "C:\*.*" must look in "C:\", the root, and not in
    // "C:", the drive's current directory.
    dir_part = pattern.substr(0, sep + 1);
    name_part = pattern.substr(sep + 1);
  } else if (has_drive(pattern)) {
    dir_part = pattern.substr(0, 2);
    name_part = pattern.substr(2);
  }
  auto st = std::make_shared<FindState>();
  if (dir_part.empty()) {
    st->host_dir = "";
  } else {
    st->host_dir = host_path(dir_part);
    if (st->host_dir.empty()) return fail(ENOENT);
  }
  // A pattern that ends in a separator or is a bare drive lists every name there.
  st->pattern = name_part.empty() ? std::string("*.*") : std::string(name_part);
  st->attrib = attrib;
  // An absolute form is needed to compare with the drive roots; the search itself keeps using
  // host_dir as it is.
  std::string abs = st->host_dir;
  if (abs.empty() || abs[0] != '/') {
    std::string cwd = process_cwd();
    abs = abs.empty() || abs == "." ? cwd : join(cwd, abs);
  }
  abs = strip_trailing_seps(abs);
  st->at_root = abs == "/";
  for (int d = 0; d < kDrives && !st->at_root; ++d) {
    if (valid_drive(d) && abs == root_of(d)) st->at_root = true;
  }
  st->dir = sys::calls().opendir(st->host_dir.empty() ? "." : st->host_dir.c_str());
  if (!st->dir) return -1;
  // Handed over only once the directory is open, so a failed search leaves no state behind for
  // find_next().
  fd.state = std::move(st);
  return find_next(fd);
}

DirNames::DirNames(std::string_view dir) {
  if (!dir.empty() && dir != ".") {
    host_dir_ = dos::host_path(dir);
    if (host_dir_.empty()) return;
  }
  DIR* d = sys::calls().opendir(host_dir_.empty() ? "." : host_dir_.c_str());
  // A directory that cannot be opened leaves the list empty, and host_path() then returns names as
  // given.
  if (!d) return;
  while (struct dirent* e = sys::calls().readdir(d)) names_.emplace_back(e->d_name);
  sys::calls().closedir(d);
}

std::string DirNames::host_path(std::string_view name) const {
  const std::string* match = nullptr;
  for (const auto& n : names_) {
    if (n == name) return join(host_dir_, name);
    // The first match in another case is only noted, because the exact name may come later in the
    // list.
    if (!match && same_name(n, name)) match = &n;
  }
  return join(host_dir_, match ? std::string_view(*match) : name);
}

// A name already listed in another case is not added, so host_path() keeps giving the spelling
// listed first.
void DirNames::add(std::string_view name) {
  for (const auto& n : names_)
    if (same_name(n, name)) return;
  names_.emplace_back(name);
}

}  // namespace dos
