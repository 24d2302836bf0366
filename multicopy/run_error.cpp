/*
 * Turns system failures into numbered run-time errors: the errno of a failed open becomes a
 * number, which the caller reports on standard error together with the place.
 */
#include "multicopy/run_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace multicopy {

int dos_open_error(int sys_errno) {
  switch (sys_errno) {
    case ENOENT: return dos_file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos_path_not_found;
    case EMFILE:
    case ENFILE: return dos_too_many_open_files;
    // Also takes EISDIR, which MessageFile::read sets for a directory.
    default: return dos_access_denied;
  }
}

void report_run_error(int number, const std::string& where, int sys_errno) {
  std::string line = "Runtime error " + std::to_string(number) + " at " + where;
  if (sys_errno != 0) line += std::string(": ") + std::strerror(sys_errno);
  line += ".\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

std::string printable(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
    // unsigned, UTF-8 names stay whole.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

}  // namespace multicopy
