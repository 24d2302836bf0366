// DOS file services, dates: DOS timestamps of files and the system date.
#include <fcntl.h>

#include <cerrno>
#include <mutex>

#include "platform/files/dosfs.h"
#include "platform/files/dosfs_internal.h"
#include "platform/files/sys.h"

namespace platform::dos {

using namespace detail;

namespace {

// The C library guards the time zone it reads for local times with a lock
// of its own that a race detector does not see; taken here as well, the
// conversions of several threads are seen to take turns.
std::mutex zone_mutex;

bool local_time(std::time_t t, struct tm& tm) {
  std::lock_guard lock(zone_mutex);
  return localtime_r(&t, &tm) != nullptr;
}

}  // namespace

std::uint32_t timestamp_from_time(std::time_t t) {
  struct tm tm;
  if (!local_time(t, tm)) return 0;
  int year = tm.tm_year + 1900;
  // DOS dates run from 1980 to 2107.
  if (year < 1980) return (1u << 5 | 1u) << 16;
  if (year > 2107) return (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
  std::uint32_t date = static_cast<std::uint32_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  std::uint32_t time = static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return date << 16 | time;
}

std::time_t time_from_timestamp(std::uint32_t stamp) {
  if (stamp == 0) return 0;
  struct tm tm {};
  std::uint32_t date = stamp >> 16, time = stamp & 0xFFFF;
  tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
  tm.tm_isdst = -1;
  std::lock_guard lock(zone_mutex);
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
  times[0].tv_sec = times[1].tv_sec = time_from_timestamp(stamp);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return sys::calls().utimensat(AT_FDCWD, host.c_str(), times, 0);
}

std::time_t now() { return sys::calls().time(nullptr); }

Date today() {
  std::time_t t = now();
  struct tm tm;
  local_time(t, tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

}  // namespace platform::dos
