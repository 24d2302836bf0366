// What the four parts of the DOS file services share: the drive map and
// the small helpers of paths. For dosfs_*.cpp only.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace dos::detail {

constexpr int kDrives = 26;

std::string strip_trailing_seps(std::string p);

bool valid_drive(int d);
const std::string& root_of(int d);  // host directory of a drive's root
std::string process_cwd();          // the working directory, "" when it cannot be read

bool host_exists(const std::string& p);  // the entry exists (a link counts, whatever it points to)
std::string join(const std::string& dir, std::string_view name);
bool has_drive(std::string_view p);  // begins with a drive letter and ':'
int fail(int err);                   // sets errno, returns -1
// stat of a DOS or POSIX path; false (errno set) when it cannot be read.
bool stat_path(std::string_view path, struct stat& st);

}  // namespace dos::detail
