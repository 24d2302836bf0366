// Files that waited too long for the rest of their set are removed with
// every file of the same name.
#include <cstdio>
#include <vector>

#include "autodecoder/morvi.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/dosfs.h"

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

}  // namespace

void remove_stale_files(Run& run) {
  const std::int64_t cut_off =
      static_cast<std::int64_t>(day_number(dos_date(dos::today()))) - run.config.days_to_kill;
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
    return own_work_file(f.name) || f.link ||
           (waiting_day(f.name) >= 0 && !is_old(f));
  };
  // The old names first: deleting while the directory is being read could
  // make the search skip entries.
  std::vector<std::string> old_names;
  dos::FindData fd;
  for (int found = dos::find_first(run.config.dir_7plus + "*.*", 0, fd); found == 0; found = dos::find_next(fd)) {
    if (spared(fd) || !is_old(fd)) continue;
    const std::string base = base_of(fd.name);
    bool known = false;
    for (const auto& n : old_names) known = known || n == base;
    if (!known) old_names.push_back(base);
  }
  int count = 0;
  if (dos::find_first(run.config.dir_7plus + kBadHeaders, 0, fd) == 0 && !fd.link &&
      static_cast<std::int64_t>(day_number(fd.date)) <= cut_off) {
    console::outf("Deleting => %-13s\n", fd.name.c_str());
    if (dos::remove(run.config.dir_7plus + fd.name) != 0) console::outf("Error deleting %s\n", fd.name.c_str());
    ++count;
  }
  for (const auto& base : old_names) {
    std::vector<std::string> set;
    for (int found = dos::find_first(run.config.dir_7plus + "*.*", 0, fd); found == 0; found = dos::find_next(fd))
      if (base_of(fd.name) == base && !spared(fd)) set.push_back(fd.name);
    for (const auto& file : set) {
      console::outf("Deleting => %-13s\n", file.c_str());
      if (dos::remove(run.config.dir_7plus + file) != 0)
        console::outf("Error deleting %s\n", file.c_str());
      else if (waiting_day(file) >= 0)
        forget_waiting(run, file);
      ++count;
    }
  }
  if (count != 0) {
    char text[40];
    std::snprintf(text, sizeof text, "%d files old of %d", count, run.config.days_to_kill);
    log_result(run, LOG_STALE_DELETED, text);
  }
}

}  // namespace morvi
