#include "sender/send_job.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "codec/codec.h"
#include "codec_console/console_sink.h"
#include "platform/files/atomic_file.h"
#include "platform/files/dosfs.h"
#include "platform/files/exit.h"
#include "platform/files/held_lock.h"
#include "platform/files/mail_batch.h"
#include "platform/files/textfile.h"
#include "platform/screen/conio.h"
#include "platform/screen/pc.h"
#include "sender/config.h"
#include "sender/log.h"
#include "sender/messages.h"
#include "sender/ui/file_fault.h"
#include "sender/ui/warning_box.h"
#include "sender/ui/window_stack.h"

namespace quorb {

const char* const work_dir_name = "$$$--$$$.$$$";

namespace {

// Whether anything (a dangling link too) has the name `path`.
bool entry_exists(const std::string& path) { return dos::file_exists(path) || dos::is_symlink(path); }

// A left-over work directory of plain files is emptied and removed; a link,
// a file of that name, or anything but plain files inside is left alone.
bool clear_left_over(const std::string& dir) {
  if (!entry_exists(dir)) return true;
  if (dos::is_symlink(dir) || !dos::is_directory(dir)) return false;
  bool ok = true;
  dos::FindData fd;
  errno = 0;
  int r = dos::find_first(dir + "/*.*", dos::FA_DIREC, fd);
  for (; r == 0; r = dos::find_next(fd)) {
    if (fd.name == "." || fd.name == "..") continue;
    if ((fd.attrib & dos::FA_DIREC) || fd.link || dos::remove(dir + "/" + fd.name) != 0) ok = false;
  }
  // A search that read everything ends with ENOENT.
  if (errno != ENOENT) ok = false;
  return ok && dos::rmdir(dir) == 0;
}

// A counted window of the job: flat frame, title at its left.
void counted_window(int l, int t, int r, int b, const char* title, std::uint8_t colour) {
  ui::open_window(l, t, r, b, title, colour, 0);
  ++ui::open_window_count;
}

// The job's way out on a failure.
[[noreturn]] void fail(int code, const char* line = nullptr) {
  ui::warn_and_exit(static_cast<std::uint16_t>(code), line);
}

// What the box says of a file whose job ended before a message was out,
// and of one that went out though a later step failed.
constexpr const char* kNothingMailed = "Nothing of the file was mailed.";
constexpr const char* kWasMailed = "The file was mailed: do not send it again.";

// Encodes `path` (or one part of it) into the work directory and adds the
// parts it wrote to `parts`; a failure ends the job.
void encode_or_fail(const std::string& work, const std::string& path, std::int16_t part, codec::InputState* input,
                    bool label, std::vector<JobPart>& parts) {
  const codec::EncodeResult r =
      codec::encode(codec::Place{work}, path, part_size, part, codec::Options{}, codec_console::console_sink(), input);
  codec_console::end_on_write_error(r.write_failed);
  if (r.code != 0) fail(r.code, r.input_changed ? "The file changed while it was encoded." : nullptr);
  for (const codec::EncodedPart& p : r.parts) parts.push_back(JobPart{p.file, p.part, r.total, label});
}

std::string home_dir_host() {
  std::string home = dos::host_path(program_home());
  if (!home.empty() && home.back() != '/') home += '/';
  return home;
}

// The journal of a job's messages, beside the work directory and under its lock.
std::string journal_path(const std::string& home_host) { return home_host + "$$$--$$$.JNL"; }

// The log as it stands, so that a later run can tell whether the job's
// entry was written ("NONE": there was no log).
std::string log_state() {
  dos::FileState st;
  if (!dos::file_state(log_path(), st)) return "NONE";
  return std::to_string(st.inode) + " " + std::to_string(st.size) + " " + std::to_string(st.mtime_sec) + " " +
         std::to_string(st.mtime_nsec);
}

std::string hex(const std::string& s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string unhex(const std::string& s) {
  std::string out;
  auto value = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) out += static_cast<char>(value(s[i]) * 16 + value(s[i + 1]));
  return out;
}

std::string journal_header(const SendRequest& job) {
  return "QUORB SEND\nLOG " + (job.label_only ? std::string("NOT") : log_state()) + "\nNAME " + hex(job.display_name) +
         "\nPATH " + hex(job.chosen_file) + "\n";
}

// Under the work directory's lock.
void take_back_locked(const std::string& home_host) {
  const std::string journal = journal_path(home_host);
  dos::mail::Journal j;
  if (!dos::mail::read_journal(journal, j)) {
    dos::remove(journal);
    return;
  }
  std::string logged, name, path;
  for (const std::string& line : j.header) {
    if (line.rfind("LOG ", 0) == 0) logged = line.substr(4);
    if (line.rfind("NAME ", 0) == 0) name = unhex(line.substr(5));
    if (line.rfind("PATH ", 0) == 0) path = unhex(line.substr(5));
  }
  // The log's new entry is the job's commit: once it is there, the
  // messages stay, and what is left is the killed run's locks.
  const bool committed = std::find(j.header.begin(), j.header.end(), "COMMITTED") != j.header.end();
  if (committed || (logged != "NOT" && logged != log_state())) {
    for (const dos::mail::JournalFile& f : j.files) dos::mail::clear_dead_lock(f.host);
    dos::remove(journal);
    return;
  }
  if (dos::mail::roll_back_journal(journal) == dos::mail::GONE_OUT) {
    // The terminal program has some of them already: the file is logged so
    // that its error reports can be answered.
    if (logged != "NOT" && add_to_log(path, name) != 0) return;
    dos::remove(journal);
  }
}

// A failure of a call on `path`: the box names the file and errno's reason.
[[noreturn]] void fail_on(int code, const std::string& path, int err, const char* line = nullptr) {
  ui::note_file_fault(path, err);
  fail(code, line);
}

// The label file `name` in the work directory; a failure names it as the
// job knows it.
void write_label_file(const SendRequest& job, const std::string& work, const std::string& name) {
  const std::string path = work + "/" + name;
  dos::StreamHandle f(dos::fopen(path, "w"));
  if (!f) fail_on(ui::kErrWriteInfoFile, name, errno);
  dos::fprintf(f, "%s\n%s\n%s\n%s\n", job.display_name.c_str(), config.label_text.c_str(),
               config.label_category.c_str(), config.label_computer.c_str());
  if (f.close() != 0) {
    const int err = errno;
    dos::remove(path);
    fail_on(ui::kErrWriteInfoFile, name, err);
  }
}

}  // namespace

void take_back_interrupted_job() {
  const std::string home_host = home_dir_host();
  if (!entry_exists(journal_path(home_host))) return;
  dos::mail::HeldLock lock(home_host + work_dir_name, true);
  // A job of a run that is still going keeps its journal.
  if (lock.acquire() != dos::mail::LOCK_TAKEN) return;
  take_back_locked(home_host);
}

void send_job(const SendRequest& job) {
  const std::string home_host = home_dir_host();
  const std::string work = home_host + work_dir_name;
  // The codec takes relative names in the work directory: the chosen file
  // is named by its whole host path.
  std::string source = dos::host_path(job.chosen_file);
  if (!source.empty() && source[0] != '/') source = dos::host_cwd() + "/" + source;

  // 1. The work directory, ours alone for the job.
  dos::mail::HeldLock lock(work, true);
  switch (lock.acquire()) {
    case dos::mail::LOCK_TAKEN: break;
    case dos::mail::LOCK_BUSY: ui::note_file_fault(work, "in use by another job"); ui::warn_and_exit(ui::kErrWorkFiles);
    default: fail_on(ui::kErrWorkFiles, work, errno);
  }
  take_back_locked(home_host);
  if (!clear_left_over(work)) {
    ui::note_file_fault(work, "left over, not only plain files");
    ui::warn_and_exit(ui::kErrWorkFiles);
  }
  if (dos::mkdir(work) != 0) fail_on(ui::kErrWorkFiles, work, errno);

  // 2. The codec's progress lands in this window.
  counted_window(12, 18, 60, 20, "[ 7plus coding ]", 0x4E);
  conio::textcolor(15);
  conio::capture_console_screen();

  // 3.
  {
    char* probe = new (std::nothrow) char[32768];
    if (!probe) fail(ui::kErrMemory);
    delete[] probe;
  }

  // 4. The label file becomes the label part.
  std::vector<JobPart> parts;
  if (config.label_text.size() > 2 && !job.single_part) {
    const std::string info = info_file_name(job.display_name);
    write_label_file(job, work, info);
    encode_or_fail(work, info, 0, nullptr, true, parts);
    if (dos::remove(work + "/" + info) != 0) fail_on(ui::kErrDeleteInfoFile, info, errno);
  }

  // 5. Every failed part ends the job, not only the last one; all parts
  // come from one version of the file.
  if (!job.label_only) {
    codec::InputState input;
    if (job.selected_count > 0) {
      for (int k = 0; k < 255; ++k) {
        if (job.selected[static_cast<std::size_t>(k)] == 0) continue;
        encode_or_fail(work, source, static_cast<std::int16_t>(k + 1), &input, false, parts);
      }
    } else {
      encode_or_fail(work, source, 0, &input, false, parts);
    }
  }

  // 6. The messages go out whole or not at all: the files they go to stay
  // locked until the job is logged, and a failure takes every one back.
  counted_window(7, 14, 50, 17, "[ 7plus send ]", 0x31);
  conio::textcolor(10);
  dos::mail::MailBatch batch(journal_path(home_host), journal_header(job));
  if (const int r = write_messages(job, work, parts, batch); r != 0) {
    if (batch.roll_back()) fail(r, kNothingMailed);
    fail(r);
  }

  // 9, first: the file is logged as soon as its messages are written, and
  // the new entry is what makes them stay; no signal comes between.
  bool logged = true;
  {
    platform::SignalsHeld deferred;
    if (!job.label_only) logged = add_to_log(job.chosen_file, job.display_name) == 0;
    batch.commit();
  }
  batch.release();
  if (!logged) fail(ui::kErrWriteLog, kWasMailed);
  if (const int r = remove_parts(work); r != 0) fail(r, kWasMailed);

  // 7. The work directory goes.
  if (dos::rmdir(work) != 0) fail_on(ui::kErrDeleteWorkFiles, work, errno, kWasMailed);
  lock.release();

  // 8.
  if (job.unattended) return;
  counted_window(14, 15, 62, 17, "", 0x2F);
  conio::cputs("\r           All done           ");
  pc::delay(2000);
}

}  // namespace quorb
