/*
 * Asks the environment first, resolves the /proc/self/exe link only when that gives nothing, and
 * falls back to the current directory.
 */
#include "platform/progdir.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {

std::string program_directory(const char* home_variable) {
  std::string dir;
  if (const char* home = home_variable ? std::getenv(home_variable) : nullptr; home && *home) {
    dir = home;
  } else {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
      dir.assign(exe, static_cast<std::size_t>(n));
      // Without a slash, npos + 1 wraps to 0 and everything goes.
      dir.erase(dir.find_last_of('/') + 1);
    }
    if (dir.empty()) dir = "./";
  }
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir;
}

}  // namespace platform
