#include "sender/queue.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/dosfs.h"
#include "platform/held_lock.h"
#include "sender/config.h"

namespace quorb {
namespace {

constexpr int kLastQueueNumber = 254;

// 1..254 for "TST_MAIL.nnn" in any case, else 0.
int queue_number(std::string_view name) {
  if (name.size() != 12 || !ascii::same_without_case(name.substr(0, 9), "TST_MAIL.")) return 0;
  int n = 0;
  for (char c : name.substr(9)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= kLastQueueNumber ? n : 0;
}

std::string queue_name(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "TST_MAIL.%03d", n);
  return name;
}

// The queue files present, by number, with their names as the host spells them.
std::vector<std::pair<int, std::string>> queue_files(const std::string& dir) {
  std::vector<std::pair<int, std::string>> files;
  dos::FindData fd;
  for (int r = dos::find_first(dir + "TST_MAIL.*", 0, fd); r == 0; r = dos::find_next(fd)) {
    if (const int n = queue_number(fd.name)) files.emplace_back(n, fd.name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

CommandLine start_mode(int argc, const char* const* argv) {
  CommandLine cl;
  if (argc < 2 || !argv[1]) return cl;
  const std::string_view arg = argv[1];
  if (ascii::same_without_case(arg, "/SPLIT")) {
    cl.mode = StartMode::split;
  } else if (ascii::same_without_case(arg, "/VGA")) {
    cl.mode = StartMode::vga;
  } else if (!arg.empty() && arg[0] >= '0' && arg[0] <= '9') {
    cl.mode = StartMode::correction;
    for (std::size_t i = 0; i < arg.size() && i < 9 && arg[i] >= '0' && arg[i] <= '9'; ++i)
      cl.message_number = cl.message_number * 10 + static_cast<std::uint32_t>(arg[i] - '0');
  }
  return cl;
}

int run_split() {
  if (load_config() == 0) release_queue(config.program_dir);
  return 0;
}

ReleaseResult release_queue(const std::string& program_dir) {
  // The terminal program takes the import file away: looked up as it is now.
  dos::FreshLookups fresh;
  std::string dir = program_dir;
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  const std::string target = dir + (config.program_type == TSTHWIN ? "TSTHWIN.IN" : "MAIL.IN");
  if (queue_files(dir).empty()) return QUEUE_EMPTY;

  // Nothing may append to the import file or to the queue while it moves:
  // the terminal program imports under the first lock, the send job queues
  // under the second.
  dos::mail::HeldLock import_lock(target);
  dos::mail::HeldLock queue_lock(dir + queue_name(1));
  if (import_lock.acquire() != dos::mail::LOCK_TAKEN || queue_lock.acquire() != dos::mail::LOCK_TAKEN)
    return LOCKED;

  const auto files = queue_files(dir);
  if (files.empty()) return QUEUE_EMPTY;
  if (dos::file_exists(target)) return IMPORT_WAITING;
  if (dos::rename_noreplace(dir + files.front().second, target) != 0) return RENAME_FAILED;

  // The rest moves down to 001.. in order; each number is free by then,
  // and a rename that fails leaves the rest for the next run to close up.
  for (std::size_t k = 1; k < files.size(); ++k) {
    const int wanted = static_cast<int>(k);
    if (files[k].first == wanted) continue;
    if (dos::rename_noreplace(dir + files[k].second, dir + queue_name(wanted)) != 0) break;
  }
  return RELEASED;
}

}  // namespace quorb
