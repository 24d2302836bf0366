// The outside list of file labels YAPPLBL.SYS (128-byte records: a file's
// path in bytes 0-79, its label in bytes 80-127, each NUL-terminated) and
// AUTO7P's init.srv, whose fifth counted line names the list's directory.
// Both are only read, and only what their fields need is kept.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace quorb {

constexpr std::size_t kLabelRecord = 128;
constexpr std::size_t kLabelKept = 40;      // what the label field shows and takes
constexpr std::size_t kInitLineKept = 128;  // of an init.srv line; the rest is skipped

// The first word of the fifth line that is not empty and does not begin with
// "#" or NUL; a long line counts once. 0, or 36 when the file cannot be read
// or holds fewer lines.
int read_init_srv(const std::string& path, std::string& directory);

// Looks `chosen_file` up in the list, record by record: a record names it
// when the paths agree without regard to case (and to '\' or '/'), or when
// both lead to the same host file. Sets `label` (cut to kLabelKept) from the
// first such record. After every record `after_record(done, records)` runs;
// false stops the search. 0, or 36 when the list cannot be opened or read.
int search_label_list(const std::string& list, const std::string& chosen_file, std::string& label,
                      const std::function<bool(long done, long records)>& after_record);

}  // namespace quorb
