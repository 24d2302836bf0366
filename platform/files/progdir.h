// The program directory: where a program keeps its configuration, its log
// and its report file.
#pragma once

#include <string>

namespace platform {

// The directory named by the environment variable `home_variable` when it is
// set and not empty, else the directory of the running executable when the
// program may write there. Always ends in a separator. Empty when neither
// gives one: an installed program never writes beside itself in a system
// directory such as /usr/bin.
std::string find_program_directory(const char* home_variable);

// The installed path of `relative` (as "share/doc/..."), found beside the
// running executable's bin directory: DIR/bin/prog gives DIR/relative, when
// that exists; else "".
std::string installed_path(const char* relative);

// As find_program_directory; when there is none, says which variable to set
// on standard error and ends the program with exit code 1.
std::string program_directory(const char* home_variable);

}  // namespace platform
