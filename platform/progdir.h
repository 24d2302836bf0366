// The program directory: where a program keeps its configuration, its log
// and its report file.
#pragma once

#include <string>

namespace platform {

// The directory named by the environment variable `home_variable` when it is
// set and not empty, else the directory of the running executable. Always
// ends in a separator.
std::string program_directory(const char* home_variable);

}  // namespace platform
