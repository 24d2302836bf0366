#include "platform/files/send_log.h"

#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"

namespace platform::send_log {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// One line, end of line removed; a line too long to hold a name and a path
// within the limit comes back marked `too_long` (its start is dropped).
bool next_line(dos::Stream* in, std::string& line, bool& too_long) {
  constexpr std::size_t kKeep = 2 * kMaxPath;
  line.clear();
  too_long = false;
  int c = dos::fgetc(in);
  if (c == dos::END_OF_FILE) return false;
  for (; c != dos::END_OF_FILE && c != '\n' && c != '\r'; c = dos::fgetc(in)) {
    if (line.size() < kKeep)
      line += static_cast<char>(c);
    else
      too_long = true;
  }
  if (c == '\r') {
    const int next = dos::fgetc(in);
    if (next != '\n' && next != dos::END_OF_FILE) dos::ungetc(next, in);
  }
  return true;
}

}  // namespace

bool split_line(std::string_view line, std::string& name, std::string& path) {
  std::size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  const std::size_t start = i;
  while (i < line.size() && !blank(line[i])) ++i;
  const std::size_t name_end = i;
  while (i < line.size() && blank(line[i])) ++i;
  if (name_end == start || i == line.size() || line.size() - i > kMaxPath) return false;
  name.assign(line.substr(start, name_end - start));
  path.assign(line.substr(i));
  return true;
}

std::string find_sent(std::string_view log_path, std::string_view name) {
  dos::StreamHandle log(dos::fopen(log_path, "r"));
  if (!log) return {};
  std::string line, logged_name, path;
  bool too_long = false;
  while (next_line(log, line, too_long)) {
    if (too_long || !split_line(line, logged_name, path) || logged_name != name) continue;
    if (dos::file_exists(path) && !dos::is_directory(path)) return path;
    // Blanks an editor left at the end of a line are not the file's.
    std::size_t end = path.size();
    while (end > 0 && blank(path[end - 1])) --end;
    if (end < path.size() && dos::file_exists(path.substr(0, end)) && !dos::is_directory(path.substr(0, end)))
      return path.substr(0, end);
  }
  return {};
}

}  // namespace platform::send_log
