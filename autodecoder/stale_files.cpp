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

void remove_stale_files() {
  const std::int64_t cut_off =
      static_cast<std::int64_t>(day_number(dos_date(dos::today()))) - config.days_to_kill;
  console::out("\n");
  // The old names first: deleting while the directory is being read could
  // make the search skip entries.
  std::vector<std::string> old_names;
  dos::FindData fd;
  for (int found = dos::find_first(config.dir_7plus + "*.*", 0, fd); found == 0; found = dos::find_next(fd)) {
    if (fd.link) continue;
    if (static_cast<std::int64_t>(day_number(fd.date)) > cut_off) continue;
    const std::string base = base_of(fd.name);
    bool known = false;
    for (const auto& n : old_names) known = known || n == base;
    if (!known) old_names.push_back(base);
  }
  int count = 0;
  for (const auto& base : old_names) {
    std::vector<std::string> set;
    for (int found = dos::find_first(config.dir_7plus + "*.*", 0, fd); found == 0; found = dos::find_next(fd))
      if (base_of(fd.name) == base && !fd.link) set.push_back(fd.name);
    for (const auto& file : set) {
      console::outf("Deleting => %-13s\n", file.c_str());
      if (dos::remove(config.dir_7plus + file) != 0) console::outf("Error deleting %s\n", file.c_str());
      ++count;
    }
  }
  if (count != 0) {
    char text[40];
    std::snprintf(text, sizeof text, "%d files old of %d", count, config.days_to_kill);
    log_result(LOG_STALE_DELETED, text);
  }
}

}  // namespace morvi
