/*
 * Turns the encoded parts of a send job into messages and appends them to the file the configured
 * mail program imports. For each part the header line, subject, trailer and the part's own lines
 * are joined in memory, then handed to a MailBatch in one piece. One form of write_messages does
 * the appending and stops at the first fault; the other wraps it, commits or rolls back the batch,
 * and clears the work directory last. A running length in Output decides before each part whether
 * the hourly budget calls for a queue file.
 */
#include "sender/messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/codec.h"
#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"
#include "platform/files/mail_batch.h"
#include "platform/files/mailfile.h"
#include "platform/files/textfile.h"
#include "platform/screen/conio.h"
#include "sender/config.h"
#include "sender/ui/file_fault.h"
#include "sender/ui/warning_box.h"

namespace quorb {

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Two passes: the first vsnprintf only measures, the second writes. The first uses up `ap`, so the
// copy has to be made before it.
std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  va_end(again);
  return out;
}

std::string run(unsigned char c, int n) { return std::string(static_cast<std::size_t>(n), static_cast<char>(c)); }

// Where the messages go, and how long the file is as far as this job knows:
// its size when the job first wrote to it plus what the job appended since.
struct Output {
  std::string path;
  long long length = 0;
};

void begin_output(Output& out, const std::string& path) {
  out.path = path;
  const long size = dos::file_size(path);
  out.length = size > 0 ? size : 0;
}

bool queues_apply() {
  return (config.program_type == TSTHWIN || config.program_type == AUTO7P) && hourly_budget > 4000;
}

// The files of the work directory; `complete` is false when the directory
// could not be read to its end.
std::vector<std::string> listed_files(const std::string& work_dir, bool& complete) {
  std::vector<std::string> names;
  dos::FindData fd;
  const std::string dir = work_dir.empty() ? std::string() : work_dir + "/";
  // Cleared first, so that an ENOENT left by an earlier call cannot pass for the end of this
  // search.
  errno = 0;
  for (int r = dos::find_first(dir + "*.*", 0, fd); r == 0; r = dos::find_next(fd))
    if (!(fd.attrib & dos::FA_DIREC)) names.push_back(fd.name);
  complete = errno == ENOENT;  // a search that read everything ends with ENOENT
  return names;
}

// The whole part in text mode, or false when it cannot be read to its end.
bool read_part(const std::string& path, std::string& body) { return dos::read_file(path, "r", body); }

}  // namespace

std::string import_file_path() {
  switch (config.program_type) {
    case TPK: return config.program_dir + "MAIL.IN";
    case AUTO7P: return auto7p.output_file;
    case GENERIC: return config.program_dir + "7PLUS.MSG";
    default: return config.program_dir + "TSTHWIN.IN";
  }
}

std::string queue_file_path(int n) {
  if (config.program_type == TSTHWIN) return config.program_dir + format("TST_MAIL.%03d", n);
  if (config.program_type == AUTO7P) return config.program_dir + format("MAIL.%03d", n);
  return std::string();
}

// Counts down, so the first hit is the highest: with 1, 2 and 5 present the result is 6. Once 254
// exists, further messages join that last file.
int free_queue_number() {
  dos::FreshLookups fresh;  // queue files of a mail program: as they are now
  // Above every batch already queued: a gap (a renumbering that a fault
  // cut short) is never filled, or the new batch would go out before older ones.
  for (int i = 254; i >= 1; --i)
    if (dos::file_exists(queue_file_path(i))) return i < 254 ? i + 1 : 254;
  return 1;
}

// The '@' needs a route of at least two characters: "SP", "AB1CD" and "XYZ" give "SP AB1CD @ XYZ <
// " and the callsign. With a shorter route a blank stands in its place.
std::string header_line(const SendRequest& job) {
  const char sep = job.route.size() >= 2 ? '@' : ' ';
  return format("\n%s %s %c %s < %s\n", job.message_type.c_str(), job.destination.c_str(), sep, job.route.c_str(),
                config.callsign.c_str());
}

// The AUTO7P program type is tested first and wins over a personal message to AUTO7P. Outside
// both, a part's subject uses the display name: part 1 of 3 of ROG.TXT gives "ROG.TXT  1/3
// <+Quorb".
std::string subject_line(const SendRequest& job, const std::string& f, bool label_part, int number, int count) {
  const bool auto7p_type = config.program_type == AUTO7P;
  const bool to_auto7p = job.destination == "AUTO7P" && job.personal;
  const char* d = job.display_name.c_str();
  if (label_part) {
    if (auto7p_type) return format("%s [%s Info File]\n", f.c_str(), d);
    if (to_auto7p) return format("%s [%s Info File ] %s\n", f.c_str(), d, "<+Quorb");
    return format("%s [ Info File ] %s\n", d, "<+Quorb");
  }
  if (auto7p_type) return format("%s%s <+AUTO7P\n", auto7p.sub_directory.c_str(), f.c_str());
  if (to_auto7p) return format("%s %s\n", f.c_str(), "<+Quorb");
  return format("%s %2d/%d %s\n", d, number, count, "<+Quorb");
}

std::string info_block(const SendRequest& job) {
  std::string s = "\n";
  s += "\xDDGo_Info\xDE\n";
  // The cells are 22, 18 and 16 wide, and the paddings below fit them, such as 9 + 13 for the file
  // name. They only pad, so a longer value pushes the border out.
  s += "  \xDA" + run(0xC4, 22) + "\xC2" + run(0xC4, 18) + "\xC2" + run(0xC4, 16) + "\xBF\n";
  s += format("  \xB3 File => %-13s\xB3 Sender => %-6s \xB3 Byte => %-7lld\xB3\n", job.display_name.c_str(),
              config.callsign.c_str(), static_cast<long long>(job.file_size));
  s += "  \xC3" + run(0xC4, 22) + "\xC5" + run(0xC4, 18) + "\xC1" + run(0xC4, 16) + "\xB4\n";
  s += format("  \xB3 Category => %-8s \xB3 Computer => %-17s     \xB3\n", config.label_category.c_str(),
              config.label_computer.c_str());
  s += "  \xC3" + run(0xC4, 22) + "\xC1" + run(0xC4, 35) + "\xB4\n";
  s += format("  \xB3 Description  => %-40s \xB3\n", config.label_text.c_str());
  s += "  \xC0" + run(0xC4, 58) + "\xD9\n";
  // The literal is split because E is a hex digit and would otherwise be read as part of the \xDD
  // escape.
  s += "\xDD"
       "End_Info\xDE\n";
  return s;
}

std::string trailer() {
  return "\n\xCD\xCD " + std::string(version_text) + " by vebrik \xCD AUTO7P compatible and auto labeling " +
         run(0xCD, 6) + "\n";
}

std::string private_line(const std::string& line, bool private_flag) {
  return private_flag ? codec::mark_line(line, config.priv_keyword) : line;
}

// FROG.TXT gives _ROG.INF, and _ROG.TXT gives #ROG.INF, so the first character changes in either
// case.
std::string info_file_name(const std::string& display_name) {
  std::string base = display_name.substr(0, display_name.rfind('.'));
  if (!base.empty()) base[0] = base[0] == '_' ? '#' : '_';
  return base + ".INF";
}

int write_messages(const SendRequest& job, const std::string& work_dir, const std::vector<JobPart>& parts) {
  dos::mail::MailBatch batch;
  if (const int r = write_messages(job, work_dir, parts, batch); r != 0) {
    batch.roll_back();
    return r;
  }
  // The parts are deleted only after the commit, so a fault while writing does not cost them. An
  // error from remove_parts comes when the messages are already committed.
  batch.commit();
  batch.release();
  return remove_parts(work_dir);
}

// Deletes every file in the directory, not just this job's parts, so nothing else may be kept
// there. The names are collected before the first delete, and a second listing decides the result.
int remove_parts(const std::string& work_dir) {
  bool complete = false;
  const std::string dir = work_dir.empty() ? std::string() : work_dir + "/";
  for (const std::string& host_name : listed_files(work_dir, complete))
    if (dos::remove(dir + host_name) != 0) return ui::kErrDeleteWorkFiles;
  // A part that the listing did not show is still there.
  if (!listed_files(work_dir, complete).empty() || !complete) return ui::kErrDeleteWorkFiles;
  return 0;
}

// Leaves the batch open on success and on failure; the caller has to commit it or roll it back.
int write_messages(const SendRequest& job, const std::string& work_dir, const std::vector<JobPart>& parts,
                   dos::mail::MailBatch& batch) {
  Output out;
  begin_output(out, import_file_path());
  if (out.path.empty()) return ui::kErrWriteImportFile;
  const bool ack = config.ack_enabled != 0 && job.personal;
  const bool priv = job.private_flag && job.personal;
  const std::string dir = work_dir.empty() ? std::string() : work_dir + "/";

  for (const JobPart& part : parts) {
    const std::string name = ascii::upper(part.file);
    // Tested between parts, so a message is never split and a file may pass the budget by its last
    // one. With a budget of 5000, a file at 4000 still takes a 3000-byte message; the next part
    // goes to a queue file.
    if (queues_apply() && out.length > hourly_budget) begin_output(out, queue_file_path(free_queue_number()));

    conio::gotoxy(1, 1);
    conio::cprintf("   Encoding: %-20s\n\r                                       ", name.c_str());
    conio::cputs("\r");

    std::string body;
    if (!read_part(dir + part.file, body)) return ui::kErrMakeMessage;

    std::string msg = header_line(job);
    msg += subject_line(job, name, part.label, part.number, part.count);
    if (part.label) msg += info_block(job);
    msg += trailer();
    int lines = 0;
    // Splits at CR LF, a lone CR or a lone LF, and gives each line one newline, also a last line
    // that had none.
    std::size_t at = 0;
    while (at < body.size()) {
      std::size_t end = body.find_first_of("\r\n", at);
      if (end == std::string::npos) end = body.size();
      msg += private_line(body.substr(at, end - at), priv);
      msg += '\n';
      at = end;
      if (at < body.size()) at += (body[at] == '\r' && at + 1 < body.size() && body[at + 1] == '\n') ? 2 : 1;
      ++lines;
      // One mark for every two lines, so at most 39 marks, the width of the row blanked above.
      if (lines % 2 == 0 && lines <= 78) conio::putch(0xB0);
    }
    if (ack) msg += "\n/ACK";
    msg += "\n/EX\n";

    if (const auto appended = batch.append(out.path, msg); appended != dos::mail::APPEND_OK) {
      if (appended == dos::mail::APPEND_BUSY)
        ui::note_file_fault(out.path, "locked by another program");
      else
        ui::note_file_fault(out.path, errno);
      return ui::kErrWriteImportFile;
    }
    // Each newline counts as two bytes, as CR LF: 1000 characters with 20 newlines among them add
    // 1020.
    out.length += static_cast<long long>(msg.size() + std::count(msg.begin(), msg.end(), '\n'));
    // Noted before the commit, so the list holds good only when the whole job succeeds.
    if (job.written) job.written->emplace_back(name, dos::host_path(out.path));
    conio::cputs("\r" + run(0xB0, 39) + "\r");
  }

  return 0;
}

}  // namespace quorb
