// The messages of one job, which go out whole or not at all. Each mail file
// the job appends to is locked at the job's first message to it and stays
// locked until the job ends, so no other program reads it half written or
// writes between its messages; until the job commits, everything it
// appended can be taken back, and is, when the job fails, when a signal or
// platform::terminate ends the program, or when the batch goes away.
//
// A batch can keep a journal: the files it has appended to, with their
// lengths before the job and after its last message, rewritten (atomic
// replace) before every message. A run killed outright (SIGKILL, the
// machine going down) leaves the journal and the locks behind, and the
// next run takes the job back with roll_back_journal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/mailfile.h"
#include "platform/files/namespaces.h"

namespace platform::dos::mail {

class MailBatch {
 public:
  // `journal`: a host path, or "" for none; `header`: the journal's first
  // lines (the caller's record of the job, each ending in '\n').
  explicit MailBatch(std::string journal = {}, std::string header = {});
  ~MailBatch();  // rolls back unless committed, then releases
  MailBatch(const MailBatch&) = delete;
  MailBatch& operator=(const MailBatch&) = delete;

  // Appends `message` ('\n' written as CR LF) to `file` as one whole
  // message: a failed write cuts the file back to where it began. The
  // file's lock is taken at the first message and kept.
  AppendResult append(std::string_view file, std::string_view message, AppendLink link = FOLLOW_LINK);
  // Every file back to its state before the job (removed when the job
  // created it); true when all of them are.
  bool roll_back();
  // The job's messages stay (the journal says so).
  void commit();
  // Gives back the locks (after commit or roll_back), then the journal goes.
  void release();
  bool empty() const;

  struct Entry;

 private:
  bool write_journal();
  std::vector<std::unique_ptr<Entry>> entries_;
  std::string journal_, header_;
  bool committed_ = false;
  bool keep_journal_ = false;
};

// What a journal that a killed run left says, and what became of it.
struct JournalFile {
  std::string host;
  long long before = -1;  // -1: the job created it
  long long end = 0;      // its length after the job's last message
  std::uint64_t inode = 0;
};
struct Journal {
  std::vector<std::string> header;  // the caller's lines, without their ends
  std::vector<JournalFile> files;
};
// Reads the journal at `host`; false when there is none or it is not one.
// A journal of a committed job holds the header line "COMMITTED".
bool read_journal(const std::string& host, Journal& j);
enum TakeBack { TAKEN_BACK = 0, GONE_OUT = 1, TAKE_BACK_FAILED = 2 };
// Takes the job of a journal back from every file, each under its lock
// (a dead run's lock is taken over): cut back where nothing followed the
// job's messages, the job's bytes cut out of the middle (through a new
// file renamed into place) where another program appended after them.
// GONE_OUT: a file no longer holds the job's messages (the terminal program
// has taken it): they were mailed, and every file is left as it is. The
// journal is removed when the result is TAKEN_BACK.
TakeBack roll_back_journal(const std::string& host);

}  // namespace platform::dos::mail
