/*
 * Looks for a program's directory in the environment first and beside the executable second, the
 * latter read from the /proc/self/exe link. An empty string means that neither served;
 * program_directory turns that answer into a message and ends the program. installed_path ignores
 * the environment and only tests that its result exists.
 */
#include "platform/files/progdir.h"
#include "platform/files/ascii.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/files/exit.h"

namespace platform {
namespace {

// Directories that hold the system's installed programs; root may write
// there, but a program's files do not belong there.
bool is_system_program_dir(std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  // The match is exact once the loop above has cut /usr/bin/ to /usr/bin, so a directory below one
  // of these is not refused.
  for (std::string_view system : {"/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin",
                                  "/usr/games", "/usr/local/games"})
    if (dir == system) return true;
#ifdef STATION_INSTALL_BINDIR
  if (dir == std::string_view(STATION_INSTALL_BINDIR)) return true;
#endif
  return false;
}

}  // namespace

std::string find_program_directory(const char* home_variable) {
  std::string dir;
  // A directory from the environment is taken as given; the tests for system directories and write
  // access apply only to the executable's own.
  if (const char* home = home_variable ? std::getenv(home_variable) : nullptr; home && *home) {
    dir = home;
  } else {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    dir.assign(exe, static_cast<std::size_t>(n));
    dir.erase(dir.find_last_of('/') + 1);
    if (dir.empty() || is_system_program_dir(dir) || ::access(dir.c_str(), W_OK) != 0) return {};
  }
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir;
}

std::string installed_path(const char* relative) {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string dir(exe, static_cast<std::size_t>(n));
  const std::size_t bin = dir.find_last_of('/');
  // A program directly under the root, such as /prog, has no bin directory with a parent to
  // search.
  if (bin == std::string::npos || bin == 0) return {};
  dir.erase(bin);                        // DIR/bin
  dir.erase(dir.find_last_of('/') + 1);  // DIR/
  const std::string path = dir + relative;
  return ::access(path.c_str(), F_OK) == 0 ? path : std::string();
}

std::string program_directory(const char* home_variable) {
  std::string dir = find_program_directory(home_variable);
  if (!dir.empty()) return dir;
  const std::string_view var = home_variable ? home_variable : "HOME";
  // ABC_HOME gives abc; a name without an underscore is used whole, because substr accepts npos as
  // a length.
  const std::string program = ascii::lower(var.substr(0, var.find('_')));
  const std::string message = program + ": no program directory: set " + std::string(var) +
                              " to the directory that holds the station's files (the directory of the"
                              " executable is not writable or is a system directory)";
  terminate(1, message.c_str());
}

}  // namespace platform
