#include "sender/log.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/files/ascii.h"
#include "platform/files/atomic_file.h"
#include "platform/files/dosfs.h"
#include "platform/files/held_lock.h"
#include "platform/files/textfile.h"
#include "sender/config.h"
#include "sender/lines.h"
#include "sender/ui/file_fault.h"
#include "sender/ui/warning_box.h"

namespace quorb {

namespace {

// How much of a log line is kept to find its two words; a line whose second
// word does not start within it is not in the two-word form. Longer lines
// are still copied whole, in pieces.
constexpr std::size_t kPrefix = 8192;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

struct Words {
  std::string_view first, second, rest;  // rest: the line after the first word's blanks
  bool two = false;
};

Words split_words(std::string_view line) {
  Words w;
  std::size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  std::size_t start = i;
  while (i < line.size() && !blank(line[i])) ++i;
  w.first = line.substr(start, i - start);
  while (i < line.size() && blank(line[i])) ++i;
  w.rest = line.substr(i);
  start = i;
  while (i < line.size() && !blank(line[i])) ++i;
  w.second = line.substr(start, i - start);
  w.two = !w.first.empty() && !w.second.empty();
  return w;
}

}  // namespace

int add_to_log(const std::string& chosen_file, const std::string& entry_name) {
  const std::string log = log_path();
  dos::mail::HeldLock lock(log, true);
  // The box then names the file and the reason.
  const auto fault = [](const std::string& path, int err) {
    ui::note_file_fault(path, err);
    return ui::kErrMakeMessage;
  };
  if (lock.acquire() != dos::mail::LOCK_TAKEN) return fault(log, errno);
  dos::ExclusiveFile out;
  const std::string temporary = dos::sibling_path(dos::host_path(log), "7LOG$$.TMP");
  if (out.create(temporary, true) != 0) return fault(temporary, errno);
  char name[16];
  std::snprintf(name, sizeof name, "%-13s", entry_name.substr(0, 13).c_str());
  out.write(name);
  out.write(" ");
  out.write(chosen_file);
  out.write("\n");

  // Only a log that is not there is no log: one that cannot be looked at
  // now keeps every line it has.
  dos::StreamHandle in(dos::fopen(log, "r"));
  if (!in && errno != ENOENT) return fault(log, errno);
  if (in) {
    std::string line;
    for (;;) {
      // A line's fate is decided on its prefix, before any of its excess is copied.
      bool decided = false, keep = false;
      auto decide = [&] {
        decided = true;
        const Words w = split_words(line);
        const bool same =
            ascii::same_without_case(w.first, entry_name) && (w.second == chosen_file || w.rest == chosen_file);
        keep = w.two && !same;
        if (keep) out.write(line);
      };
      const bool got = read_bounded_line(in, line, kPrefix, [&](std::string_view piece) {
        if (!decided) decide();
        if (keep) out.write(piece);
      });
      if (!got) break;
      if (!decided) decide();
      if (keep) out.write("\n");
    }
    const bool failed = dos::ferror(in) != 0;
    const int read_err = errno;
    in.reset();
    if (failed) return fault(log, read_err);
  }
  if (out.finish() != 0) return fault(temporary, errno);
  if (dos::rename_replace(out.host_path(), dos::host_path(log)) != 0) {
    const int err = errno;
    dos::remove(out.host_path());
    return fault(log, err);
  }
  return 0;
}

std::vector<std::string> read_log_lines(std::size_t max_chars, std::size_t max_lines) {
  std::vector<std::string> lines;
  dos::StreamHandle in(dos::fopen(log_path(), "r"));
  if (!in) return lines;
  std::string line;
  while (lines.size() < max_lines && read_bounded_line(in, line, max_chars)) lines.push_back(line);
  return lines;
}

}  // namespace quorb
