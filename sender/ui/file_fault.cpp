/*
 * Keeps the latest failure as a host path and a reason in two shared strings until a box takes it.
 * A newer note replaces an older one, and taking the line empties both.
 */
#include "sender/ui/file_fault.h"

#include <cstring>

#include "platform/files/dosfs.h"

namespace ui {

namespace {

std::string noted_path, noted_reason;

std::string shown(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

}  // namespace

void note_file_fault(std::string_view path, std::string_view reason) {
  std::string host = dos::host_path(path);
  if (host.empty()) host = std::string(path);  // a drive that is not there: as it was given
  if (!host.empty() && host[0] != '/') {
    const std::string cwd = dos::host_cwd();
    // A relative path is put behind the current directory: "MAIL.IN" in "/TPK" becomes
    // "/TPK/MAIL.IN", and "." becomes "/TPK/".
    if (!cwd.empty()) host = cwd + (cwd.back() == '/' ? "" : "/") + (host == "." ? std::string() : host);
  }
  noted_path = host;
  noted_reason = std::string(reason);
}

void note_file_fault(std::string_view path, int err) {
  note_file_fault(path, err != 0 ? std::string_view(std::strerror(err)) : std::string_view());
}

std::string take_file_fault(std::size_t width) {
  const std::string line = noted_path.empty() ? std::string() : file_fault_line(noted_path, noted_reason, width);
  noted_path.clear();
  noted_reason.clear();
  return line;
}

std::string file_fault_line(std::string_view host_path, std::string_view reason, std::size_t width) {
  const std::string path = shown(host_path);
  const std::string tail = reason.empty() ? std::string() : ": " + shown(reason);
  if (path.size() + tail.size() <= width) return path + tail;
  // Without room for "..." and one path character, the line is simply cut at its right end.
  if (tail.size() + 4 > width) return (path + tail).substr(0, width);
  // Width 20 and a tail of 8 keep the last 9 path characters: 3 + 9 + 8 = 20. The path is longer
  // than that here, so the subtraction below cannot wrap.
  const std::size_t keep = width - tail.size() - 3;
  return "..." + path.substr(path.size() - keep) + tail;
}

}  // namespace ui
