// QUORB.LOG: one line "%-13s %s" per sent file, newest first.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorb {

// Puts `chosen_file` (logged under `entry_name`, upper case, its travelling
// name) on top and drops an older line of the same name and path and every
// line not of two words. Through 7LOG$$.TMP beside the log and an atomic
// replace, under the log's lock. 0, or 24 with the old log unchanged.
int add_to_log(const std::string& chosen_file, const std::string& entry_name);

// Reads at most `max_lines` lines of the log, each cut to `max_chars`
// characters (the rest of a long line is skipped, never a line of its own).
// A missing log gives no lines.
std::vector<std::string> read_log_lines(std::size_t max_chars = 79, std::size_t max_lines = 100000);

}  // namespace quorb
