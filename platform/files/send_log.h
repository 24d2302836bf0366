// The sender's log of sent files, QUORB.LOG: one line "%-13s %s" per file,
// newest first. The sender writes it; its correction mode and the
// automatic decoder look up in it where a reported file lies.
#pragma once

#include <limits.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files/namespaces.h"

namespace platform::send_log {

// The longest path a line can give: the host's limit for a path.
constexpr std::size_t kMaxPath = PATH_MAX - 1;

// Splits a line (its line end already removed) into the name, its first
// word, and the path: the rest of the line after the name and its padding
// blanks, blanks inside and at its end included, so that a Linux path with
// a blank reads whole. False when either is empty or the path is longer
// than kMaxPath.
bool split_line(std::string_view line, std::string& name, std::string& path);

// The path of the newest line of the log at `log_path` whose name is
// `name` (exactly) and whose path names an existing file that is not a
// directory (the path as it stands, else without blanks at its end); ""
// when there is none or the log cannot be read.
std::string find_sent(std::string_view log_path, std::string_view name);

}  // namespace platform::send_log
