#include "sender/queue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/files/ascii.h"
#include "platform/files/atomic_file.h"
#include "platform/files/dosfs.h"
#include "platform/files/held_lock.h"
#include "sender/config.h"
#include "sender/ui/warning_box.h"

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
  if (load_config() != 0) {
    // No release can be right without the program directory: cron shows it.
    std::fprintf(stderr, "quorb /SPLIT: %s holds no valid configuration; nothing released\n",
                 dos::host_path(config_path()).c_str());
    return ui::kErrWriteConfig;
  }
  std::string why;
  const ReleaseResult r = release_queue(config.program_dir, &why);
  const int status = split_status(r);
  if (status != 0) std::fprintf(stderr, "quorb /SPLIT: %s\n", why.c_str());
  return status;
}

int split_status(ReleaseResult r) {
  switch (r) {
    case RELEASED:
    case QUEUE_EMPTY:
    case IMPORT_WAITING: return 0;
    case LOCKED: return kLockedStatus;
    case RENAME_FAILED:
    case RENUMBER_FAILED:
    case LOCK_FAILED: break;
  }
  return ui::kErrWriteImportFile;
}

namespace {

std::string reason(int err) { return std::strerror(err); }

// Moves queue file `from` to number `to`; false (and why) when it cannot.
bool renumber(const std::string& dir, const std::pair<int, std::string>& from, int to, std::string* why) {
  if (dos::rename_noreplace(dir + from.second, dir + queue_name(to)) == 0) return true;
  const int err = errno;
  if (why)
    *why = dos::host_path(dir + from.second) + " could not be renumbered to " + queue_name(to) + ": " + reason(err) +
           "; the queue is closed up by the next run before it releases anything";
  return false;
}

}  // namespace

ReleaseResult release_queue(const std::string& program_dir, std::string* why) {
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
  for (dos::mail::HeldLock* lock : {&import_lock, &queue_lock}) {
    const int err_before = errno;
    const dos::mail::LockResult got = lock->acquire();
    if (got == dos::mail::LOCK_TAKEN) continue;
    if (why)
      *why = dos::host_path(lock->path()) +
             (got == dos::mail::LOCK_BUSY
                  ? std::string(" is still held by another program; nothing released")
                  : " cannot be created: " + reason(errno ? errno : err_before) + "; nothing released");
    return got == dos::mail::LOCK_BUSY ? LOCKED : LOCK_FAILED;
  }

  const auto files = queue_files(dir);
  if (files.empty()) return QUEUE_EMPTY;
  if (dos::file_exists(target)) return IMPORT_WAITING;
  // A renumbering that a fault cut short is finished first, lowest first
  // (each number below is free by then), so the batches keep their order.
  for (std::size_t k = 0; k < files.size(); ++k) {
    const int wanted = static_cast<int>(k) + 1;
    if (files[k].first != wanted && !renumber(dir, files[k], wanted, why)) return RENUMBER_FAILED;
  }
  if (dos::rename_noreplace(dir + queue_name(1), target) != 0) {
    const int err = errno;
    if (why)
      *why = dos::host_path(dir + queue_name(1)) + " could not be moved to " + dos::host_path(target) + ": " +
             reason(err) + "; nothing released";
    return RENAME_FAILED;
  }

  // The rest moves down by one, lowest first: each number is free by then,
  // and a rename that fails leaves the rest for the next run to close up.
  for (std::size_t k = 1; k < files.size(); ++k) {
    if (!renumber(dir, {static_cast<int>(k) + 1, queue_name(static_cast<int>(k) + 1)}, static_cast<int>(k), why)) {
      if (why) *why = "one batch released; " + *why;
      return RENUMBER_FAILED;
    }
  }
  return RELEASED;
}

}  // namespace quorb
