// MS-DOS file services over POSIX: DOS and POSIX paths, drive letters,
// a current directory per drive, names looked up without regard to case,
// DOS dates, find first/next. Every call goes through dos::sys (sys.h).
//
// Results follow the MS-DOS run-time library: 0 for success and -1 for
// failure (errno set), unless a function says otherwise.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files/namespaces.h"

namespace platform::dos {

namespace detail {
struct Listing;  // a directory's names as the lookups keep them
}

// ---- paths and drives -------------------------------------------------

// Drives are numbered as MS-DOS numbers them: 0 = A:, 1 = B:, 2 = C:, ...
// The drive map comes from DOS_DRIVES ("C=/srv/ham/c;D=/srv/ham/d"); without
// it, C: is the host root and no other drive exists. Read on first use;
// reload_drive_map() reads the environment again (tests) and resets the
// current directories.
void reload_drive_map();
bool drive_exists(int drive);
std::string drive_root(int drive);  // host directory of the drive's root, "" when none
bool drive_is_remote(int drive);    // IOCTL 0x09: always false here

// The current drive and directory are the program's own: the process's
// working directory is never changed. Until the program first moves, its
// current directory is the working directory it was started in, and its
// current drive the drive whose root holds it (C: otherwise); from the
// first move on, they are where the program moved. Every thread sees the
// same current drive and directories (as a DOS program had one of each).

int get_disk();
// Makes `drive` the current drive (at that drive's current directory);
// returns the number of drives (like setdisk: the highest drive letter in
// use, at least C:). A drive that does not exist changes nothing.
int set_disk(int drive);
// Current directory of a drive (0 = current drive, 1 = A:, 3 = C: as getcurdir
// counts), without drive and leading separator, DOS style with '\'
// ("HAM\7PLUS"; "" at the root). Returns 0, or -1 for a drive that does not exist.
// A current directory outside every drive's root is given as its whole host
// path ("tmp\x").
int getcurdir(int drive_plus_one, std::string& dir);
// "C:\HAM\7PLUS" for the current drive and directory.
std::string current_dir();
// Changes the current directory, as chdir did for a DOS program: a
// directory that the process could not enter (missing, not a directory,
// no search permission) changes nothing (-1, errno set). A path naming
// another drive sets that drive's directory; the current drive stays.
int change_dir(std::string_view path);
// Whether the current directory lies on a drive of the map (at or below
// a drive's root). Always true without DOS_DRIVES, where C: is the host root.
bool cwd_on_drive();
// The lowest drive of the map (C: without DOS_DRIVES).
int first_drive();
// The current directory as the host names it (also when it lies outside
// every drive); "" when it cannot be read.
std::string host_cwd();
// Where the program is now, to come back to exactly (also from under no
// drive, where change_dir can name nothing): the current drive and its
// directory. go_back() restores them; other drives keep the directories
// they have now, as on MS-DOS.
struct Here {
  bool own = false;  // false: the process's working directory
  int drive = -1;
  std::string dir;
};
Here here();
void go_back(const Here& h);

// Maps a DOS or POSIX path to the host path. Existing components are found
// without regard to case (an exact match wins, then the first match in any
// case); components that do not exist are kept as given. `\` and `/` both
// separate; "." is dropped and ".." never climbs above a drive's root.
// Returns "" for an empty path and when the path names a drive that does not
// exist.
//   "D:\X"  from D:'s root;  "D:X"  from D:'s current directory;
//   "X"     relative to the current directory (the result stays relative
//           while that is the working directory);
//   "\X"    without DOS_DRIVES: the host path /X (C: is the host root).
//           With DOS_DRIVES, so that real POSIX paths keep working, in this
//           order: the current drive's root when the path exists there; the
//           host path when it exists on the host; the current drive's root
//           when the path's directory exists there; the host path when its
//           directory (other than the host root) exists on the host; else
//           the current drive's root.
std::string host_path(std::string_view path);

// What is wrong with DOS_DRIVES, one line for each entry that names no
// drive or no directory ("DOS_DRIVES: ..."); empty when it is usable or unset.
std::vector<std::string> drive_map_problems();

// Names looked up in any case are answered from a listing of their
// directory while it is unchanged, and a directory resolved in any case is
// kept while it is the same directory (see dosfs_listings.cpp). While a
// FreshLookups lives (on any thread), every name is looked up in the
// directory itself: for lock files and the mail files that other programs
// write. Listings and resolved directories are shared by all threads.
class FreshLookups {
 public:
  FreshLookups();
  ~FreshLookups();
  FreshLookups(const FreshLookups&) = delete;
  FreshLookups& operator=(const FreshLookups&) = delete;
};

// While one lives (on any thread), the old file that a "w" open removes is
// freed on a thread of its own instead of in the unlink (see
// release_aside.cpp); the last one to end waits until every such file is
// freed. For a caller that replaces many files in a row (the parts of a set).
class ReleaseAside {
 public:
  ReleaseAside();
  ~ReleaseAside();
  ReleaseAside(const ReleaseAside&) = delete;
  ReleaseAside& operator=(const ReleaseAside&) = delete;
};

// The names of one directory, read once, for a caller that is about to open
// or create many files in it (the parts of a set). host_path(name) gives
// what dos::host_path would give for a plain file name in that directory
// at the time of reading: the exact name when it exists, else the first
// entry that matches without regard to case, else the name as given. Names
// created through it are remembered (the platform's own changes are seen as
// well while the directory's listing is kept). A program that changes the
// directory meanwhile is not seen: keep its life to one operation.
class DirNames {
 public:
  explicit DirNames(std::string_view dir);  // a DOS or POSIX path; "" or "." is the current directory
  std::string host_path(std::string_view name) const;
  void add(std::string_view name);          // a file the caller has just created
  bool lacks(std::string_view name) const;  // read, and holds no such name
 private:
  std::string host_dir_;                                // "" for the current directory
  std::shared_ptr<const detail::Listing> listing_;      // as the lookups keep it
  std::unordered_map<std::string, std::string> added_;  // lower case -> a name created since
};

// Splits as fnsplit does: drive ("C:"), directory (with trailing separator),
// name and extension (with its dot). Any part may be empty.
struct PathParts {
  std::string drive, dir, name, ext;
};
PathParts split_path(std::string_view path);
// What follows the last '\', '/' or ':' (the whole path when there is none):
// a name from mail reduced to a file of the directory it is meant for.
inline std::string_view last_component(std::string_view path) {
  const std::size_t sep = path.find_last_of("/\\:");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// ---- files and directories --------------------------------------------

bool file_exists(std::string_view path);  // a file or a directory of that name exists
bool is_directory(std::string_view path);
long file_size(std::string_view path);                   // -1 when missing
int remove(std::string_view path);                       // delete a file
int rename(std::string_view from, std::string_view to);  // fails when `to` exists, as on MS-DOS
// Puts `from` in the place of `to` in one step (POSIX rename): a reader sees
// the old file or the new one, never a part. An old `to` (a link included) is
// replaced, not followed; a directory there is not.
int replace(std::string_view from, std::string_view to);
int mkdir(std::string_view path);
int rmdir(std::string_view path);
bool is_symlink(std::string_view path);  // the entry itself is a symbolic link
// stat of a DOS or POSIX path (a link followed); false (errno set) when it
// cannot be read.
bool file_status(std::string_view path, struct stat& st);
// The same of the entry itself: a link is not followed.
bool link_status(std::string_view path, struct stat& st);
// 0 when `path` exists and this process may read it (or, with `write`,
// write it: for a directory, create and delete entries in it); otherwise
// the errno that says why not (ENOENT, ENOTDIR, EACCES, EROFS, ...).
int access_error(std::string_view path, bool write);
// Which of `names` have an entry in the directory `dir` (a DOS path, "" for
// the current directory) in any case, for asking after many names at once:
// one stat and at most one reading of the directory. An entry may be a
// dangling link, so what is present is still asked about by name.
std::vector<bool> entries_present(std::string_view dir, const std::vector<std::string>& names);
// The names of the directory `dir` (a DOS path, "" for the working
// directory) in the order the host lists them, from the kept listing while
// it is current: no stat of any entry. False when it cannot be read.
bool entry_names(std::string_view dir, std::vector<std::string>& names);

// ---- dates ------------------------------------------------------------

// A timestamp: DOS date in the high 16 bits, DOS time in the low 16 bits,
// both local time, two-second resolution. 0 means none.
std::uint32_t timestamp_from_time(std::time_t t);
std::time_t time_from_timestamp(std::uint32_t stamp);
// Of a path: 0 when it cannot be read.
std::uint32_t get_file_timestamp(std::string_view path);
int set_file_timestamp(std::string_view path, std::uint32_t stamp);

// The system date and time through the seam's clock.
std::time_t now();
struct Date {
  int year, month, day;  // 1980.., 1..12, 1..31
};
Date today();

// ---- directory search -------------------------------------------------

enum : std::uint8_t {
  FA_RDONLY = 0x01,
  FA_HIDDEN = 0x02,
  FA_SYSTEM = 0x04,
  FA_LABEL = 0x08,
  FA_DIREC = 0x10,
  FA_ARCH = 0x20,
};

struct FindData {
  std::string name;         // the entry's name as the host spells it
  std::uint8_t attrib = 0;  // FA_DIREC for directories, FA_ARCH for files, FA_RDONLY when not writable
  std::uint16_t time = 0;   // DOS time of the modification time
  std::uint16_t date = 0;   // DOS date
  std::int32_t size = 0;
  bool link = false;  // the entry is a symbolic link (the rest describes its target)
  // Which file this is and its exact modification time: unchanged while the
  // file is (for what a caller keeps about a file between runs).
  std::uint64_t inode = 0;
  std::int64_t mtime_sec = 0, mtime_nsec = 0;
  std::shared_ptr<struct FindState> state;  // the open search; released at the end
};

// The entries of one directory as the host lists them, for a caller that
// walks many directories (the finder) or shows one page of a large one.
enum class EntryType : std::uint8_t { file, directory, link };  // file: anything else
struct EntryDir {
  int fd = -1;  // the directory being read
};
// Reads the directory `path` (a host path, as host_path gives it; "" is the
// current directory) once and gives `take(name, type, at)` every entry, "." and ".."
// too, with the type the entry itself says; a stat only where the file
// system says nothing. False when it cannot be read to its end.
bool read_entries(std::string_view path,
                  const std::function<void(const char* name, EntryType type, EntryDir at)>& take);
// stat of `name` in the directory being read (a link followed when
// `follow`); false (errno set) when it cannot be read. A whole host path
// as `name` is taken as it stands, with any `at` (EntryDir{} too): no
// lookup without regard to case.
bool entry_status(EntryDir at, const char* name, struct stat& st, bool follow);

// pattern: a path whose last component may hold * and ?, matched as MS-DOS
// matches 8.3 names but without regard to case ("*.*" matches every name,
// "*.P??" matches PROG.P01 and prog.p01). Directories are returned only when
// FA_DIREC is asked for; "." and ".." are returned as on MS-DOS for
// subdirectories. Entries come in the order the host lists them.
// Returns 0 with the first entry, -1 when there is none.
int find_first(std::string_view pattern, std::uint8_t attrib, FindData& fd);
int find_next(FindData& fd);
// The name test of find_first: `pattern` is one component with * and ?.
bool match_pattern(std::string_view pattern, std::string_view name);

}  // namespace platform::dos
