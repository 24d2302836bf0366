// Answering an error report about a file that this station sent: the
// sender's log says where the file is, the codec builds the correction, and
// the correction goes back to the station that reported the missing lines.
#include <cstdio>
#include <vector>

#include "autodecoder/morvi.h"
#include "platform/ascii.h"
#include "codec/codec.h"
#include "codec_console/classic.h"
#include "platform/dosfs.h"
#include "platform/send_log.h"
#include "platform/textfile.h"

namespace morvi {

std::string sp_line_to_sender(const FileState& st) {
  const char separator = st.mailbox.size() >= 4 ? '@' : ' ';
  const std::string recipient = st.auto7p ? "AUTO7P" : st.callsign;
  return "\nSP " + recipient + " " + separator + " " + st.mailbox + " < " + config.callsign + "\n";
}

std::string recipient_of(const FileState& st) {
  const std::string to = st.auto7p ? "AUTO7P" : st.callsign;
  return st.mailbox.empty() ? to : to + " @ " + st.mailbox;
}

std::string find_in_send_log(std::string_view file_name) {
  return send_log::find_sent(program_file("QUORB.LOG"), file_name);
}

namespace {

// The correction is built here, from a copy of the sent file: the codec
// writes NAME.COR (and NAME.C01 ..) beside the file it reads, and files of
// those names beside the sent file are the operator's. The run's lock keeps
// it ours; what a stopped run left goes at the next answer.
std::string answer_dir() { return program_file("MORVI-COR.WRK"); }
// program_dir ends in the separator its paths use.
std::string in_answer_dir(const std::string& name) { return answer_dir() + program_dir.back() + name; }

// Removes the plain files of the answer directory (a link is removed
// itself, never followed); false when one stays.
bool clear_answer_dir() {
  const std::string dir = in_answer_dir("");
  std::vector<std::string> files;
  dos::FindData fd;
  for (int r = dos::find_first(dir + "*.*", 0, fd); r == 0; r = dos::find_next(fd)) files.push_back(dir + fd.name);
  bool ok = true;
  for (const std::string& f : files)
    if (dos::remove(f) != 0) ok = false;
  return ok;
}

bool enter_answer_dir() {
  const std::string dir = answer_dir();
  if (dos::is_symlink(dir) && dos::remove(dir) != 0) return false;
  if (!dos::is_directory(dir) && dos::mkdir(dir) != 0) return false;
  return clear_answer_dir() && dos::chdir(dir) == 0;
}

void leave_answer_dir() {
  dos::chdir(program_dir.size() > 1 ? program_dir.substr(0, program_dir.size() - 1) : program_dir);
  if (dos::is_directory(answer_dir()) && clear_answer_dir()) dos::rmdir(answer_dir());
}

// The sent file's bytes and timestamp under `copy`; the code of a failure
// (LOG_READ_ERROR or a write error) is logged.
bool copy_sent(const std::string& sent, const std::string& copy) {
  dos::StreamHandle in(dos::fopen(sent, "rb"));
  std::uint32_t stamp = 0;
  if (!in || dos::get_ftime(in, stamp) != 0) {
    log_result(LOG_READ_ERROR, sent);
    return false;
  }
  dos::StreamHandle out(dos::fopen(copy, "wb"));
  const dos::CopyResult copied = out ? dos::copy_stream(in, out) : dos::CopyResult::write_failed;
  in.reset();
  if (copied == dos::CopyResult::read_failed) {
    log_result(LOG_READ_ERROR, sent);
    return false;
  }
  bool written = copied == dos::CopyResult::ok && out.close() == 0;
  if (written && stamp) written = dos::set_file_timestamp(copy, stamp) == 0;
  if (!written) log_result(codec::CR_WRONG_LENGTH_OR_WRITE, copy);
  return written;
}

}  // namespace

void answer_error_report(const FileState& st) {
  const FailureWatch watch;
  const std::string sent = find_in_send_log(st.file_name);
  if (sent.empty()) return;
  // The codec reads the report's file name in the sent file's directory:
  // that must be exactly the file the log names.
  const std::string sent_host = dos::host_path(sent);
  const std::size_t cut = sent_host.rfind('/');
  if (sent_host.empty() || ascii::upper(sent_host.substr(cut == std::string::npos ? 0 : cut + 1)) != ascii::upper(st.file_name))
    return;
  const dos::PathParts where = dos::split_path(sent);
  dos::chdir(where.drive + (where.dir.size() > 1 ? where.dir.substr(0, where.dir.size() - 1) : where.dir));
  const std::string here = dos::host_path(st.file_name);
  if (here != sent_host && here != sent_host.substr(cut + 1)) return;
  struct Leave {
    ~Leave() { leave_answer_dir(); }
  } leave;
  if (!enter_answer_dir()) {
    log_result(codec::CR_WRONG_LENGTH_OR_WRITE, answer_dir());
    keep_for_later();
    return;
  }
  if (!copy_sent(sent, st.file_name)) {
    keep_for_later();
    return;
  }
  memory_check();
  const std::uint16_t r = codec::encode_7plus(st.report_path, 4960, 0);
  if (r != codec::CR_OK) {
    log_result(r, st.report_path);
    // A damaged report or one about another length stays wrong; anything
    // else (a failed read or write) may go next time.
    if (r == codec::CR_NOT_VALID || r == codec::CR_LENGTH_DIFFERS) {
      dos::remove(st.report_path);
    } else {
      keep_for_later();
    }
    return;
  }
  const std::string cor = in_answer_dir(with_extension(st.file_name, ".COR"));
  if (dos::file_exists(cor)) {
    std::string body;
    Posted posted = Posted::lost;
    if (!read_text_file(cor, body)) {
      log_result(codec::CR_WRONG_LENGTH_OR_WRITE, cor);
      keep_for_later();
    } else {
      std::string message = sp_line_to_sender(st) + st.name + ".COR\n" + kSignature + "\n";
      message += body;
      message += "\n/EX\n";
      posted = post(message);
    }
    dos::remove(cor);
    if (posted == Posted::lost) return;  // the report stays for the next run
    if (posted == Posted::sent) {
      log_result(LOG_COR_SENT, sent);
      count_correction_mailed(st.name + ".COR", recipient_of(st));
    }
  }
  // A check that failed on the way may have hidden the correction.
  if (!watch.clean()) return;
  dos::remove(st.report_path);
}

}  // namespace morvi
