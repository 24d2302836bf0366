// Run-time error numbers of the MS-DOS run-time library, which multicopy
// reports on standard error and returns as its exit code.
#pragma once
#include <string>

namespace multicopy {

inline constexpr int dos_file_not_found = 2;
inline constexpr int dos_path_not_found = 3;
inline constexpr int dos_too_many_open_files = 4;
inline constexpr int dos_access_denied = 5;
inline constexpr int dos_lock_violation = 33;  // another program held the import file's lock
inline constexpr int dos_read_error = 100;
inline constexpr int dos_write_error = 101;

// The error number for a failed open with this errno.
int dos_open_error(int sys_errno);

// Writes "Runtime error N at WHERE: REASON." to standard error.
void report_run_error(int number, const std::string& where, int sys_errno);

// A file name fit for a terminal: control characters become '?'.
std::string printable(const std::string& name);

}  // namespace multicopy
