// DOS file services, listings: a directory read once answers the names
// looked up in it in any case for as long as it is unchanged.
//
// A name that does not exist in exactly the spelling asked for is searched
// through the whole directory; in a directory of thousands of waiting files
// that read cost more than all other work of a run. A listing is used only
// while the directory has the inode and the modification time (to the
// nanosecond) it had when it was read, checked by one stat at each use. (A
// file system whose directory times are coarser than the changes made to it
// could give two changes the same time; the ones in use here give every
// change after a stat a time of its own.) The platform's own creates,
// removes and renames bring a listing that was current before them up to
// date instead of discarding it.
//
// Threads: the kept listings and their contents are shared by every thread
// under one lock, held to look a listing up, patch it or read from it, never
// across a reading of a directory. The own changes of all threads take
// turns (a second lock, held from before a change to after its patch): a
// change that another thread made between the stat and the patch of this
// one would otherwise be stamped over as if seen.
#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"
#include "platform/files/dosfs_internal.h"
#include "platform/files/sys.h"
#include "platform/files/sys_handles.h"

namespace platform::dos {

using namespace detail;

namespace detail {

struct Listing {
  struct timespec mtime {};
  std::vector<std::string> names;                      // in the host's order while `as_read`
  bool as_read = true;                                 // no own change patched in: the order is the host's
  std::unordered_map<std::string, std::string> first;  // lower case -> first entry in that order
  std::unordered_map<std::string, int> spellings;      // lower case -> entries of that name
};

}  // namespace detail

namespace {

// By the directory itself (device and inode), whatever path led to it: the
// 7PLUS directory is reached by its full path and, once it is the working
// directory, as ".".
struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};
struct DirIdHash {
  std::size_t operator()(const DirId& d) const { return std::hash<ino_t>()(d.ino) ^ (std::hash<dev_t>()(d.dev) << 1); }
};
DirId id_of(const struct stat& st) { return DirId{st.st_dev, st.st_ino}; }

// Shared: a DirNames holds on to the listing it was made from. Never freed:
// taking thousands of names apart at exit is work for nothing.
std::unordered_map<DirId, std::shared_ptr<Listing>, DirIdHash>& listings() {
  static auto* l = new std::unordered_map<DirId, std::shared_ptr<Listing>, DirIdHash>;
  return *l;
}
std::mutex listings_mutex;  // the map and every listing's contents
using Lock = std::lock_guard<std::mutex>;
// Own changes, one at a time; a thread may hold several (a rename's two).
std::recursive_mutex changes_mutex;
// Listings kept, read without the lock: an own change in a directory with
// none kept need not look.
std::atomic<std::size_t> kept{0};

void keep_listing(const DirId& id, std::shared_ptr<Listing> l) {
  auto& all = listings();
  all.insert_or_assign(id, std::move(l));
  kept.store(all.size(), std::memory_order_relaxed);
}

void drop_listing(std::unordered_map<DirId, std::shared_ptr<Listing>, DirIdHash>::iterator it) {
  auto& all = listings();
  all.erase(it);
  kept.store(all.size(), std::memory_order_relaxed);
}

std::atomic<int> g_fresh{0};  // FreshLookups alive

std::string key_of(std::string_view name) { return ascii::lower(name); }

const char* dir_arg(const std::string& dir) { return dir.empty() ? "." : dir.c_str(); }

bool current(const Listing& l, const struct stat& st) {
  return l.mtime.tv_sec == st.st_mtim.tv_sec && l.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

void stamp(Listing& l, const struct stat& st) { l.mtime = st.st_mtim; }

void index(Listing& l) {
  l.first.clear();
  l.spellings.clear();
  for (const auto& n : l.names) {
    std::string key = key_of(n);
    l.first.emplace(key, n);
    ++l.spellings[std::move(key)];
  }
}

// False (errno set) when the directory cannot be read to its end: a part of
// a listing would answer "none" for the names it lacks.
bool read_listing(const std::string& dir, Listing& l) {
  sys::DirHandle d(dir_arg(dir));
  if (!d) return false;
  for (;;) {
    errno = 0;
    struct dirent* e = d.next();
    if (!e) break;
    l.names.emplace_back(e->d_name);
  }
  const int err = errno;
  d.reset();
  if (err != 0) {
    errno = err;
    return false;
  }
  index(l);
  return true;
}

std::string first_match(const Listing& l, std::string_view name) {
  const auto it = l.first.find(key_of(name));
  return it == l.first.end() ? std::string() : it->second;
}

// Splits a host path into its directory (as find_in_dir is given it) and name.
void split_host(const std::string& host, std::string& dir, std::string& name) {
  const std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) {
    dir.clear();
    name = host;
  } else {
    dir = host.substr(0, slash == 0 ? 1 : slash);
    name = host.substr(slash + 1);
  }
}

}  // namespace

FreshLookups::FreshLookups() { g_fresh.fetch_add(1); }
FreshLookups::~FreshLookups() { g_fresh.fetch_sub(1); }

namespace detail {

bool fresh_lookups() { return g_fresh.load(std::memory_order_relaxed) > 0; }

namespace {

// The listing of host directory `dir`: the kept one while it is current,
// else one read now, kept when `keep` and lookups need not be fresh; null
// when the directory cannot be read. With `in_host_order`, a kept listing
// serves only while no own change was patched into it.
std::shared_ptr<Listing> listing_of(const std::string& dir, bool in_host_order = false, bool keep = true) {
  struct stat st;
  if (!fresh_lookups() && sys::calls().stat(dir_arg(dir), &st) == 0) {
    const auto kept_one = [&]() -> std::shared_ptr<Listing> {
      Lock lock(listings_mutex);
      auto& all = listings();
      auto it = all.find(id_of(st));
      if (it != all.end() && current(*it->second, st) && (it->second->as_read || !in_host_order)) return it->second;
      return nullptr;
    };
    if (auto l = kept_one()) return l;
    // Read in the own changes' turn: none of them falls between the stat
    // that stamps the listing and its keeping (two changes in one tick of
    // a coarse clock would leave the directory's time as it was).
    std::lock_guard turn(changes_mutex);
    if (sys::calls().stat(dir_arg(dir), &st) != 0) return nullptr;
    if (auto l = kept_one()) return l;
    auto l = std::make_shared<Listing>();
    stamp(*l, st);
    if (!read_listing(dir, *l)) return nullptr;
    if (keep) {
      Lock lock(listings_mutex);
      keep_listing(id_of(st), l);
    }
    return l;
  }
  auto l = std::make_shared<Listing>();
  if (!read_listing(dir, *l)) return nullptr;
  return l;
}

// Calls `use` with the listing of `dir` as listing_of gives it; false when
// there is none.
template <class Use>
bool with_listing(const std::string& dir, Use use, bool in_host_order = false) {
  const auto l = listing_of(dir, in_host_order);
  if (!l) return false;
  Lock lock(listings_mutex);
  use(*l);
  return true;
}

}  // namespace

std::string find_in_dir(const std::string& dir, std::string_view name) {
  if (host_exists(join(dir, name))) return std::string(name);
  std::string found;
  with_listing(dir, [&](const Listing& l) { found = first_match(l, name); });
  return found;
}

// A listing kept is shared; none is started here: each kept listing costs
// every later create and remove in its directory two stats, and a set's
// parts are many.
std::shared_ptr<const Listing> shared_listing(const std::string& dir) { return listing_of(dir, false, false); }

std::string spelling_in(const Listing& l, std::string_view name) {
  Lock lock(listings_mutex);
  const auto it = l.first.find(key_of(name));
  if (it == l.first.end()) return std::string();
  if (it->second != name && l.spellings.at(it->first) > 1)
    for (const auto& n : l.names)
      if (n == name) return n;
  return it->second;
}

bool current_names(const std::string& dir, std::vector<std::string>& names) {
  return with_listing(
      dir, [&](const Listing& l) { names = l.names; }, true);
}

// Both keep errno: the caller reports the change's own error.
ListingChange::ListingChange(const std::string& host_path) : turn_(changes_mutex) {
  if (kept.load(std::memory_order_relaxed) == 0) return;
  const int saved = errno;
  split_host(host_path, dir_, name_);
  struct stat st;
  if (sys::calls().stat(dir_arg(dir_), &st) == 0) {
    Lock lock(listings_mutex);
    const auto it = listings().find(id_of(st));
    current_ = it != listings().end() && current(*it->second, st);
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
  errno = saved;
}

ListingChange::~ListingChange() = default;

void ListingChange::done(bool exists) {
  if (!current_) {
    // A listing that was not current is read again when asked.
    if (turn_.owns_lock()) turn_.unlock();
    return;
  }
  current_ = false;
  const int saved = errno;
  struct stat st;
  const bool same = sys::calls().stat(dir_arg(dir_), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
  errno = saved;
  // Patched, the listing is current again: the next change may begin.
  std::unique_lock<std::recursive_mutex> turn = std::move(turn_);
  Lock lock(listings_mutex);
  auto& all = listings();
  auto it = all.find(DirId{dev_, ino_});
  if (it == all.end()) return;
  if (!same) {
    drop_listing(it);
    return;
  }
  Listing& l = *it->second;
  // Where the host now lists the entry is its own affair.
  l.as_read = false;
  const std::string key = key_of(name_);
  const auto first = l.first.find(key);
  bool present = first != l.first.end() && first->second == name_;
  if (!present && first != l.first.end() && l.spellings[key] > 1)
    for (const auto& n : l.names) present = present || n == name_;
  if (exists && !present) {
    // Where the host lists a new entry is its own affair: with another
    // spelling of the name already there, the first match is not known.
    if (first != l.first.end()) {
      drop_listing(it);
      return;
    }
    l.names.push_back(name_);
    l.first.emplace(key, name_);
    l.spellings[key] = 1;
  } else if (!exists && present) {
    std::erase(l.names, name_);
    if (--l.spellings[key] == 0) {
      l.first.erase(key);
      l.spellings.erase(key);
    } else if (first->second == name_) {
      for (const auto& n : l.names)
        if (key_of(n) == key) {
          first->second = n;
          break;
        }
    }
  } else if (!current(l, st)) {
    // Nothing of ours changed in the directory, yet it changed: another
    // program was at work in it.
    drop_listing(it);
    return;
  }
  stamp(l, st);
}

}  // namespace detail

bool entry_names(std::string_view dir, std::vector<std::string>& names) {
  std::string host;
  if (!dir.empty() && dir != ".") {
    host = host_path(dir);
    if (host.empty()) return false;
  }
  return current_names(host, names);
}

std::vector<bool> entries_present(std::string_view dir, const std::vector<std::string>& names) {
  std::vector<bool> present(names.size(), false);
  std::string host;
  if (!dir.empty() && dir != ".") {
    host = host_path(dir);
    if (host.empty()) return present;
  } else {
    host = here_prefix();
  }
  with_listing(host, [&](const Listing& l) {
    for (std::size_t i = 0; i < names.size(); ++i) present[i] = l.first.count(key_of(names[i])) != 0;
  });
  return present;
}

}  // namespace platform::dos
