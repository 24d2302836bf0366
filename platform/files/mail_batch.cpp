#include "platform/files/mail_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/files/atomic_file.h"
#include "platform/files/dosfs.h"
#include "platform/files/dosfs_internal.h"
#include "platform/files/exit.h"
#include "platform/files/held_lock.h"
#include "platform/files/sys.h"

namespace platform::dos::mail {

namespace {

// What a signal handler needs to take a job back: per file its descriptor,
// its length before the job, or its name when the job created it.
constexpr int kSlots = 64;
constexpr std::size_t kPathMax = 4096;
struct Slot {
  volatile sig_atomic_t armed = 0;
  int fd = -1;
  off_t before = 0;
  bool created = false;
  char path[kPathMax] = {};
};
Slot g_slots[kSlots];
char g_journal[kPathMax];
volatile sig_atomic_t g_journal_armed = 0;

// Async-signal-safe: ftruncate and unlink only.
void take_back_in_handler() {
  for (int i = kSlots - 1; i >= 0; --i) {
    Slot& s = g_slots[i];
    if (!s.armed) continue;
    s.armed = 0;
    if (s.created) {
      ::unlink(s.path);
    } else if (::ftruncate(s.fd, s.before) != 0) {
      // Nothing more can be done, nor told, from a signal handler.
    }
  }
  if (g_journal_armed) {
    g_journal_armed = 0;
    ::unlink(g_journal);
  }
}

int arm_slot(int fd, off_t before, bool created, const std::string& host) {
  if (host.size() >= kPathMax) return -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = g_slots[i];
    if (s.armed) continue;
    s.fd = fd;
    s.before = before;
    s.created = created;
    std::memcpy(s.path, host.c_str(), host.size() + 1);
    s.armed = 1;
    // Before any lock goes, on every way out: a signal, or terminate (whose
    // hooks run newest first, and the locks' hooks are older than this one).
    static bool hooked = false;
    if (!hooked) {
      hooked = true;
      set_before_release(take_back_in_handler);
      platform::add_exit_hook(take_back_in_handler);
    }
    return i;
  }
  return -1;
}

void disarm(int& slot) {
  if (slot >= 0) g_slots[slot].armed = 0;
  slot = -1;
}

bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = sys::calls().write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool unlink_file(const std::string& host) {
  detail::ListingChange change(host);
  const bool removed = sys::calls().unlink(host.c_str()) == 0 || errno == ENOENT;
  change.done(!removed);
  return removed;
}

std::string crlf(std::string_view message) {
  std::string bytes;
  bytes.reserve(message.size() + message.size() / 32 + 2);
  for (char c : message) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

}  // namespace

struct MailBatch::Entry {
  std::string host;                // the mail file as the host names it
  std::string lock;                // its lock file
  std::unique_ptr<HeldLock> held;  // none when an earlier entry holds the same lock
  int fd = -1;
  bool created = false;
  long long before = 0, end = 0;
  std::uint64_t inode = 0;
  int slot = -1;
};

MailBatch::MailBatch(std::string journal, std::string header)
    : journal_(std::move(journal)), header_(std::move(header)) {}

MailBatch::~MailBatch() {
  if (!committed_) roll_back();
  release();
}

bool MailBatch::empty() const { return entries_.empty(); }

bool MailBatch::write_journal() {
  if (journal_.empty()) return true;
  std::string text = header_;
  for (const auto& e : entries_) {
    char line[96];
    std::snprintf(line, sizeof line, "FILE %lld %lld %llu ", e->created ? -1LL : e->before, e->end,
                  static_cast<unsigned long long>(e->inode));
    text += line + e->host + "\n";
  }
  if (replace_file(journal_, "JOURNAL$.TMP", text.data(), text.size()) != 0) return false;
  if (!g_journal_armed && journal_.size() < kPathMax) {
    std::memcpy(g_journal, journal_.c_str(), journal_.size() + 1);
    g_journal_armed = 1;
  }
  return true;
}

AppendResult MailBatch::append(std::string_view file, std::string_view message, AppendLink link) {
  FreshLookups fresh;
  const std::string spelled = mail_file_spelling(file);
  const std::string host = host_path(spelled);
  if (host.empty()) return APPEND_FAILED;
  Entry* e = nullptr;
  for (auto& have : entries_)
    if (have->host == host) e = have.get();
  if (!e) {
    auto fresh_entry = std::make_unique<Entry>();
    fresh_entry->host = host;
    fresh_entry->lock = host_path(lock_path(spelled));
    bool lock_held = false;
    for (auto& have : entries_)
      if (have->lock == fresh_entry->lock) lock_held = true;
    if (!lock_held) {
      fresh_entry->held = std::make_unique<HeldLock>(spelled);
      switch (fresh_entry->held->acquire()) {
        case LOCK_TAKEN: break;
        case LOCK_BUSY: return APPEND_BUSY;
        case LOCK_FAILED: return APPEND_FAILED;
      }
    }
    struct stat st;
    const bool existed = sys::calls().lstat(host.c_str(), &st) == 0;
    // Only a file that is not there is one the job creates (and removes again).
    if (!existed && errno != ENOENT) return APPEND_FAILED;
    if (existed && S_ISLNK(st.st_mode) && link == REFUSE_LINK) return APPEND_FAILED;
    if (existed && sys::calls().stat(host.c_str(), &st) != 0) return APPEND_FAILED;
    fresh_entry->created = !existed;
    fresh_entry->before = fresh_entry->end = existed ? static_cast<long long>(st.st_size) : 0;
    fresh_entry->inode = existed ? static_cast<std::uint64_t>(st.st_ino) : 0;
    // In the journal before the file is created or touched: a run killed in
    // between leaves nothing that a later run would not take back.
    entries_.push_back(std::move(fresh_entry));
    e = entries_.back().get();
    if (!write_journal()) {
      entries_.pop_back();
      return APPEND_FAILED;
    }
    // Armed before the file is created: a signal right after the creation
    // removes it again.
    e->slot = arm_slot(-1, static_cast<off_t>(e->before), !existed, host);
    detail::ListingChange change(host);
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (link == REFUSE_LINK ? O_NOFOLLOW : 0);
    const int fd = sys::calls().open(host.c_str(), flags, 0666);
    change.done(fd >= 0 || existed);
    if (fd < 0) {
      disarm(e->slot);
      return APPEND_FAILED;
    }
    e->fd = fd;
    if (e->slot >= 0) g_slots[e->slot].fd = fd;
    if (sys::calls().fstat(fd, &st) != 0 || static_cast<long long>(st.st_size) != e->before) {
      // Not the file measured a moment ago: nothing of the job goes into it.
      disarm(e->slot);
      sys::calls().close(fd);
      e->fd = -1;
      if (!existed) unlink_file(host);
      return APPEND_FAILED;
    }
  }

  const std::string bytes = crlf(message);
  const long long from = e->end;
  // The journal tells a later run where this message will end before a
  // byte of it is written.
  e->end = from + static_cast<long long>(bytes.size());
  if (!write_journal()) {
    e->end = from;
    return APPEND_FAILED;
  }
  if (!write_all(e->fd, bytes)) {
    // No part of a message stays.
    sys::calls().ftruncate(e->fd, static_cast<off_t>(from));
    e->end = from;
    return APPEND_FAILED;
  }
  return APPEND_OK;
}

bool MailBatch::roll_back() {
  bool ok = true;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    Entry& e = **it;
    if (e.slot < 0 && e.fd < 0) continue;
    bool back;
    if (e.created)
      back = unlink_file(e.host);
    else
      back = e.fd >= 0 && sys::calls().ftruncate(e.fd, static_cast<off_t>(e.before)) == 0;
    if (back) e.end = e.created ? 0 : e.before;
    ok = ok && back;
    disarm(e.slot);
  }
  // The journal stays until the locks are given back: a run killed before
  // that leaves a journal whose taking back changes nothing and clears the
  // locks. One that could not be taken back stays for the next run.
  keep_journal_ = !ok;
  if (!ok) g_journal_armed = 0;
  committed_ = true;  // nothing left to take back
  return ok;
}

void MailBatch::commit() {
  for (auto& e : entries_) disarm(e->slot);
  // Marked, not removed, until the locks are given back.
  if (!journal_.empty()) {
    header_ += "COMMITTED\n";
    write_journal();
  }
  committed_ = true;
}

void MailBatch::release() {
  for (auto& e : entries_) {
    disarm(e->slot);
    if (e->fd >= 0) sys::calls().close(e->fd);
    e->fd = -1;
  }
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if ((*it)->held) (*it)->held->release();
  entries_.clear();
  // Removed before the handlers forget it: a signal in between removes it
  // again, which is nothing (the work directory's lock keeps other jobs out).
  if (committed_ && !keep_journal_ && !journal_.empty()) {
    unlink_file(journal_);
    g_journal_armed = 0;
  }
}

bool read_journal(const std::string& host, Journal& j) {
  j = Journal{};
  const int fd = sys::calls().open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = sys::calls().read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  sys::calls().close(fd);
  if (n < 0) return false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;  // cut short: not written by us
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("FILE ", 0) != 0) {
      j.header.push_back(line);
      continue;
    }
    JournalFile f;
    unsigned long long inode = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "FILE %lld %lld %llu %n", &f.before, &f.end, &inode, &used) != 3 || used <= 0)
      return false;
    f.host = line.substr(static_cast<std::size_t>(used));
    f.inode = inode;
    j.files.push_back(f);
  }
  return true;
}

namespace {

enum class Found { ours_at_end, ours_inside, gone };

// Where the job's bytes stand in the file now.
Found look_at(const JournalFile& f) {
  struct stat st;
  // A file the job created and that is gone was never written or was taken
  // back: the job's lock kept everyone else off it.
  if (sys::calls().stat(f.host.c_str(), &st) != 0) return f.before < 0 ? Found::ours_at_end : Found::gone;
  if (f.inode != 0 && static_cast<std::uint64_t>(st.st_ino) != f.inode) return Found::gone;
  const long long start = f.before < 0 ? 0 : f.before;
  const long long length = static_cast<long long>(st.st_size);
  if (length < start) return Found::gone;
  if (length <= f.end) return Found::ours_at_end;
  // Someone wrote after the job: only a job that ended on a whole message
  // can be cut out.
  char tail[5];
  const int fd = sys::calls().open(f.host.c_str(), O_RDONLY | O_CLOEXEC, 0);
  bool whole = false;
  if (fd >= 0) {
    whole = f.end >= start + 5 && sys::calls().lseek(fd, static_cast<off_t>(f.end - 5), SEEK_SET) >= 0 &&
            sys::calls().read(fd, tail, 5) == 5 && std::memcmp(tail, "/EX\r\n", 5) == 0;
    sys::calls().close(fd);
  }
  return whole ? Found::ours_inside : Found::gone;
}

// The file without the bytes [from, to), through a new file renamed into place.
bool cut_out(const std::string& host, long long from, long long to) {
  const int fd = sys::calls().open(host.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  std::string kept;
  char buf[65536];
  ssize_t n;
  long long at = 0;
  while ((n = sys::calls().read(fd, buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n; ++i, ++at)
      if (at < from || at >= to) kept += buf[i];
  }
  sys::calls().close(fd);
  if (n < 0) return false;
  return replace_file(host, "JOURNAL$.CUT", kept.data(), kept.size()) == 0;
}

}  // namespace

TakeBack roll_back_journal(const std::string& host) {
  FreshLookups fresh;
  Journal j;
  if (!read_journal(host, j)) return unlink_file(host) ? TAKEN_BACK : TAKE_BACK_FAILED;
  // Every file's lock first (a killed run's are taken over), then a look at
  // all of them: a job some of whose messages went out is left whole.
  std::vector<std::unique_ptr<Lock>> locks;
  std::set<std::string> locked;
  for (const JournalFile& f : j.files) {
    const std::string lock = lock_path(f.host);
    if (!locked.insert(lock).second) continue;
    locks.push_back(std::make_unique<Lock>(f.host));
    if (locks.back()->acquire() != LOCK_TAKEN) return TAKE_BACK_FAILED;
  }
  std::vector<Found> found;
  for (const JournalFile& f : j.files) found.push_back(look_at(f));
  if (std::find(found.begin(), found.end(), Found::gone) != found.end()) return GONE_OUT;
  bool ok = true;
  for (std::size_t i = j.files.size(); i-- > 0;) {
    const JournalFile& f = j.files[i];
    if (found[i] == Found::ours_inside) {
      ok = cut_out(f.host, f.before < 0 ? 0 : f.before, f.end) && ok;
    } else if (f.before < 0) {
      ok = unlink_file(f.host) && ok;
    } else {
      const int fd = sys::calls().open(f.host.c_str(), O_WRONLY | O_CLOEXEC, 0);
      ok = fd >= 0 && sys::calls().ftruncate(fd, static_cast<off_t>(f.before)) == 0 && ok;
      if (fd >= 0) sys::calls().close(fd);
    }
  }
  if (!ok) return TAKE_BACK_FAILED;
  return unlink_file(host) ? TAKEN_BACK : TAKE_BACK_FAILED;
}

}  // namespace platform::dos::mail
