// Files that waited too long for the rest of their set are removed with
// every file of the same name.
#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "autodecoder/morvi.h"
#include "platform/files/ascii.h"
#include "platform/files/console.h"
#include "platform/files/dosfs.h"

namespace morvi {

std::uint32_t day_number(std::uint16_t dos_date) {
  static const std::uint16_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const std::uint32_t years = dos_date >> 9;
  const std::uint32_t month = (dos_date >> 5) & 0x0F;
  const std::uint32_t day = dos_date & 0x1F;
  std::uint32_t n = years * 365 + years / 4 + day;
  if (month >= 1 && month <= 12) n += kDaysBefore[month - 1];
  if (month <= 2 && years % 4 == 0 && n > 0) n -= 1;
  return n;
}

namespace {

std::uint16_t dos_date(const dos::Date& d) {
  return static_cast<std::uint16_t>(((d.year - 1980) << 9) | (d.month << 5) | d.day);
}

// The name before the first point, in upper case: the codec writes its
// files in lower case, the scan in upper case.
std::string base_of(const std::string& file) { return ascii::upper(file.substr(0, file.find('.'))); }

// Counts the base names of the 7PLUS directory's files (not the run's own)
// from the one listing stale removal reads, without keeping the names:
// beside tens of thousands of waiting files they would be megabytes.
class SetCount {
 public:
  void listed(const std::string& file) {
    if (!own_work_file(file)) all_.push_back(key(file));
  }
  void removed(const std::string& file) {
    if (!own_work_file(file)) gone_.push_back(key(file));
  }
  // Base names with a file left.
  int left() {
    std::sort(all_.begin(), all_.end());
    std::sort(gone_.begin(), gone_.end());
    int sets = 0;
    std::size_t g = 0;
    for (std::size_t i = 0; i < all_.size();) {
      std::size_t j = i;
      while (j < all_.size() && all_[j] == all_[i]) ++j;
      while (g < gone_.size() && gone_[g] < all_[i]) ++g;
      std::size_t removed = 0;
      while (g < gone_.size() && gone_[g] == all_[i]) ++g, ++removed;
      if (j - i > removed) ++sets;
      i = j;
    }
    return sets;
  }

 private:
  static std::uint64_t key(const std::string& file) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : base_of(file)) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
  }
  std::vector<std::uint64_t> all_, gone_;
};

}  // namespace

void remove_stale_files(Run& run) {
  const std::int64_t cut_off = static_cast<std::int64_t>(day_number(dos_date(dos::today()))) - run.config.days_to_kill;
  console::out("\n");
  // A decoded file that waits for its delivery carries the sender's date: its
  // age counts from its decoding, as noted.
  const std::vector<WaitingFile> waiting = read_waiting_list(run);
  auto waiting_day = [&](const std::string& name) -> std::int64_t {
    for (const auto& w : waiting)
      if (ascii::upper(w.name) == ascii::upper(name)) return w.day;
    return -1;
  };
  auto is_old = [&](const dos::FindData& f) {
    const std::int64_t noted = waiting_day(f.name);
    return (noted >= 0 ? noted : static_cast<std::int64_t>(day_number(f.date))) <= cut_off;
  };
  auto spared = [&](const dos::FindData& f) {
    return own_work_file(f.name) || f.link || (waiting_day(f.name) >= 0 && !is_old(f));
  };
  // The old names first: deleting while the directory is being read could
  // make the search skip entries.
  std::vector<std::string> old_names;
  std::unordered_map<std::string, std::size_t> old_index;
  SetCount sets;
  dos::FindData fd;
  for (int found = dos::find_first(run.plus_dir + "*.*", 0, fd); found == 0; found = dos::find_next(fd)) {
    sets.listed(fd.name);
    if (spared(fd) || !is_old(fd)) continue;
    const std::string base = base_of(fd.name);
    if (old_index.emplace(base, old_names.size()).second) old_names.push_back(base);
  }
  int count = 0;
  if (dos::find_first(run.plus_dir + kBadHeaders, 0, fd) == 0 && !fd.link &&
      static_cast<std::int64_t>(day_number(fd.date)) <= cut_off) {
    console::outf("Deleting => %-13s\n", fd.name.c_str());
    if (dos::remove(run.plus_dir + fd.name) != 0) console::outf("Error deleting %s\n", fd.name.c_str());
    ++count;
  }
  // Every file of an old name, one name after the other, each in the order
  // the directory lists them: one more reading of it for all of them.
  std::vector<std::vector<std::string>> old_sets(old_names.size());
  if (!old_names.empty())
    for (int found = dos::find_first(run.plus_dir + "*.*", 0, fd); found == 0; found = dos::find_next(fd))
      if (const auto it = old_index.find(base_of(fd.name)); it != old_index.end() && !spared(fd))
        old_sets[it->second].push_back(fd.name);
  for (const auto& set : old_sets) {
    for (const auto& file : set) {
      console::outf("Deleting => %-13s\n", file.c_str());
      if (dos::remove(run.plus_dir + file) != 0) {
        console::outf("Error deleting %s\n", file.c_str());
      } else {
        sets.removed(file);
        if (waiting_day(file) >= 0) forget_waiting(run, file);
      }
      ++count;
    }
  }
  run.sets_waiting = sets.left();
  if (count != 0) {
    char text[40];
    std::snprintf(text, sizeof text, "%d files old of %d", count, run.config.days_to_kill);
    log_result(run, LOG_STALE_DELETED, text);
  }
}

}  // namespace morvi
