// What the parts of the DOS file services share: the drive map, the small
// helpers of paths and the directory listings. For dosfs_*.cpp and the
// streams only.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/namespaces.h"

namespace platform::dos::detail {

constexpr int kDrives = 26;

std::string strip_trailing_seps(std::string p);

bool valid_drive(int d);
std::string root_of(int d);                   // host directory of a drive's root, "" when none
bool is_drive_root(const std::string& host);  // `host` is the root of a drive of the map
// The current directory as a prefix for host paths: "" while it is the
// process's working directory (relative paths stay relative), else the
// host directory the program moved to.
std::string here_prefix();
// The current directory as a whole host path, "" when it cannot be read.
std::string here_absolute();

bool host_exists(const std::string& p);  // the entry exists (a link counts, whatever it points to)
std::string join(const std::string& dir, std::string_view name);
bool has_drive(std::string_view p);  // begins with a drive letter and ':'
int fail(int err);                   // sets errno, returns -1
// stat of a DOS or POSIX path; false (errno set) when it cannot be read.
bool stat_path(std::string_view path, struct stat& st);

// The spelling of `name` inside host directory `dir`: the exact name when it
// exists, else the first entry that matches without regard to case (from
// the directory's listing while it is unchanged); empty when there is none.
std::string find_in_dir(const std::string& dir, std::string_view name);
// The names of host directory `dir` in the order the host lists them now:
// the kept listing while the directory is unchanged since it was read, else
// a reading now (kept for the lookups). False (errno set) when the directory
// cannot be read to its end.
bool current_names(const std::string& dir, std::vector<std::string>& names);
// The listing of host directory `dir` as lookups in any case see it: the
// kept one while it is current (the platform's own changes are patched into
// it), else one read now and not kept; null when the directory cannot be read.
std::shared_ptr<const Listing> shared_listing(const std::string& dir);
// The spelling of `name` in a listing: the exact name when it is there, else
// the first entry that matches without regard to case; "" when none does.
std::string spelling_in(const Listing& l, std::string_view name);
// True while a FreshLookups lives: no listing or known directory answers.
bool fresh_lookups();

// An own create, remove or rename of the entry `host_path`: made before the
// change, told after it whether the entry now exists. A listing of its
// directory that was current before the change stays current. The changes
// of all threads take turns from construction to done() (or the end).
class ListingChange {
 public:
  explicit ListingChange(const std::string& host_path);
  ~ListingChange();
  ListingChange(const ListingChange&) = delete;
  ListingChange& operator=(const ListingChange&) = delete;
  void done(bool exists);
  // False when done() would change nothing: the caller need not find out.
  bool wanted() const { return current_; }

 private:
  std::unique_lock<std::recursive_mutex> turn_;
  std::string dir_, name_;
  bool current_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// While a ReleaseAside lives: release_aside(fd) closes `fd`, a hold on a
// file whose name is gone, on the worker (or at once when the last scope
// ended meanwhile on another thread).
bool releasing_aside();
void release_aside(int fd);

}  // namespace platform::dos::detail
