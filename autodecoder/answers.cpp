// Answering an error report about a file that this station sent: the
// sender's log says where the file is, the codec builds the correction, and
// the correction goes back to the station that reported the missing lines.
#include <cstdio>
#include <vector>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "codec_console/console_sink.h"
#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"
#include "platform/files/send_log.h"
#include "platform/files/textfile.h"

namespace morvi {

std::string sp_line_to_sender(const Run& run, const FileState& st) {
  const char separator = st.mailbox.size() >= 4 ? '@' : ' ';
  const std::string recipient = st.auto7p ? "AUTO7P" : st.callsign;
  return "\nSP " + recipient + " " + separator + " " + st.mailbox + " < " + run.config.callsign + "\n";
}

std::string recipient_of(const FileState& st) {
  const std::string to = st.auto7p ? "AUTO7P" : st.callsign;
  return st.mailbox.empty() ? to : to + " @ " + st.mailbox;
}

std::string find_in_send_log(const Run& run, std::string_view file_name) {
  return send_log::find_sent(run.program_file("QUORB.LOG"), file_name);
}

namespace {

// The correction is built here, from a copy of the sent file: the codec
// writes NAME.COR (and NAME.C01 ..) beside the file it reads, and files of
// those names beside the sent file are the operator's. The run's lock keeps
// it ours; what a stopped run left goes at the next answer.
std::string answer_dir(const Run& run) { return run.program_file("MORVI-COR.WRK"); }
// run.program_dir ends in the separator its paths use.
std::string in_answer_dir(const Run& run, const std::string& name) {
  return answer_dir(run) + run.program_dir.back() + name;
}

// Removes the plain files of the answer directory (a link is removed
// itself, never followed); false when one stays.
bool clear_answer_dir(Run& run) {
  const std::string dir = in_answer_dir(run, "");
  std::vector<std::string> files;
  dos::FindData fd;
  for (int r = dos::find_first(dir + "*.*", 0, fd); r == 0; r = dos::find_next(fd)) files.push_back(dir + fd.name);
  bool ok = true;
  for (const std::string& f : files)
    if (dos::remove(f) != 0) ok = false;
  return ok;
}

bool make_answer_dir(Run& run) {
  const std::string dir = answer_dir(run);
  if (dos::is_symlink(dir) && dos::remove(dir) != 0) return false;
  if (!dos::is_directory(dir) && dos::mkdir(dir) != 0) return false;
  return clear_answer_dir(run);
}

void remove_answer_dir(Run& run) {
  if (dos::is_directory(answer_dir(run)) && clear_answer_dir(run)) dos::rmdir(answer_dir(run));
}

// The sent file's bytes and timestamp under `copy`; the code of a failure
// (LOG_READ_ERROR or a write error) is logged.
bool copy_sent(Run& run, const std::string& sent, const std::string& copy) {
  dos::StreamHandle in(dos::fopen(sent, "rb"));
  std::uint32_t stamp = 0;
  if (!in || dos::get_ftime(in, stamp) != 0) {
    log_result(run, LOG_READ_ERROR, sent);
    return false;
  }
  dos::StreamHandle out(dos::fopen(copy, "wb"));
  const dos::CopyResult copied = out ? dos::copy_stream(in, out) : dos::CopyResult::write_failed;
  in.reset();
  if (copied == dos::CopyResult::read_failed) {
    log_result(run, LOG_READ_ERROR, sent);
    return false;
  }
  bool written = copied == dos::CopyResult::ok && out.close() == 0;
  if (written && stamp) written = dos::set_file_timestamp(copy, stamp) == 0;
  if (!written) log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, copy);
  return written;
}

}  // namespace

void answer_error_report(Run& run, const FileState& st) {
  const FailureWatch watch;
  const std::string sent = find_in_send_log(run, st.file_name);
  if (sent.empty()) return;
  // The codec reads the report's file name in the sent file's directory:
  // that must be exactly the file the log names.
  const std::string sent_host = dos::host_path(sent);
  const std::size_t cut = sent_host.rfind('/');
  if (sent_host.empty() ||
      ascii::upper(sent_host.substr(cut == std::string::npos ? 0 : cut + 1)) != ascii::upper(st.file_name))
    return;
  const dos::PathParts where = dos::split_path(sent);
  const std::string here = dos::host_path(where.drive + where.dir + st.file_name);
  if (here != sent_host && here != sent_host.substr(cut + 1)) return;
  struct Leave {
    Run& run;
    ~Leave() { remove_answer_dir(run); }
  } leave{run};
  if (!make_answer_dir(run)) {
    log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, answer_dir(run));
    run.keep_for_later();
    return;
  }
  if (!copy_sent(run, sent, in_answer_dir(run, st.file_name))) {
    run.keep_for_later();
    return;
  }
  memory_check(run);
  const codec::EncodeResult encoded = codec::encode(codec::Place{answer_dir(run)}, st.report_path, 4960, 0,
                                                    codec_options(run), codec_console::console_sink());
  codec_console::end_on_write_error(encoded.write_failed);
  const std::uint16_t r = encoded.code;
  if (r != codec::CR_OK) {
    log_result(run, r, st.report_path);
    // A damaged report or one about another length stays wrong; anything
    // else (a failed read or write) may go next time.
    if (r == codec::CR_NOT_VALID || r == codec::CR_LENGTH_DIFFERS) {
      dos::remove(st.report_path);
    } else {
      run.keep_for_later();
    }
    return;
  }
  const std::string cor = in_answer_dir(run, with_extension(st.file_name, ".COR"));
  if (dos::file_exists(cor)) {
    std::string body;
    Posted posted = Posted::lost;
    if (!read_text_file(cor, body)) {
      log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, cor);
      run.keep_for_later();
    } else {
      std::string message = sp_line_to_sender(run, st) + st.name + ".COR\n" + kSignature + "\n";
      message += body;
      message += "\n/EX\n";
      posted = post(run, message);
    }
    dos::remove(cor);
    if (posted == Posted::lost) return;  // the report stays for the next run
    if (posted == Posted::sent) {
      log_result(run, LOG_COR_SENT, sent);
      count_correction_mailed(run, st.name + ".COR", recipient_of(st));
    }
  }
  // A check that failed on the way may have hidden the correction.
  if (!watch.clean()) return;
  dos::remove(st.report_path);
}

}  // namespace morvi
