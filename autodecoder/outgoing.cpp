// Outgoing mail: every message goes into the terminal program's import file
// whole, under the file's lock. One that cannot go now waits in MORVI.OUT in
// the program directory and goes out at the end of a later run.
#include <algorithm>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "platform/files/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/mailfile.h"
#include "platform/files/textfile.h"

namespace morvi {
namespace {

std::string queue_file(const Run& run) { return run.program_file("MORVI.OUT"); }

bool append(Run& run, const std::string& message) {
  // Upper case is for showing; on disk the file keeps the spelling of the
  // configuration or of the mailbox beside it.
  const std::string& file =
      run.config.import_file_written.empty() ? run.config.import_file : run.config.import_file_written;
  switch (dos::mail::append_message(file, message)) {
    case dos::mail::APPEND_OK: return true;
    case dos::mail::APPEND_BUSY: {
      std::string text(1, '\n');
      text += run.journal ? shown_path(file) : run.config.import_file;
      text += " is locked by another program.\n";
      notice(run, text);
    } break;
    case dos::mail::APPEND_FAILED:
      if (const std::string cause = lock_problem(file); !cause.empty()) say_once(run, cause);
      break;
  }
  log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, run.config.import_file);
  return false;
}

}  // namespace

Posted post(Run& run, const std::string& message) {
  if (append(run, message)) return Posted::sent;
  run.keep_for_later();
  // The queue is ours: a link planted in its place is never written through.
  if (dos::mail::append_message(queue_file(run), message, dos::mail::REFUSE_LINK) == dos::mail::APPEND_OK)
    return Posted::queued;
  log_result(run, codec::CR_WRONG_LENGTH_OR_WRITE, queue_file(run));
  return Posted::lost;
}

bool post_message(Run& run, const std::string& message) { return post(run, message) == Posted::sent; }

int mail_run_report(Run& run) {
  dos::mail::clear_dead_lock(run.config.import_file);
  dos::mail::clear_dead_lock(queue_file(run));
  std::string waiting;
  // A link in the queue's place holds no mail of ours: it is neither read nor mailed.
  if (dos::file_exists(queue_file(run)) && !dos::is_symlink(queue_file(run))) {
    if (!read_text_file(queue_file(run), waiting)) {
      log_result(run, LOG_READ_ERROR, queue_file(run));
      run.keep_for_later();
    } else if (waiting.empty() || append(run, waiting)) {
      dos::remove(queue_file(run));
    } else {
      run.keep_for_later();
    }
  }
  std::string report;
  if (!read_text_file(report_file(run), report)) return 0;
  if (!append(run, "\nSP " + run.config.callsign + " < Morvi\nMorvi Report\n" + report + "\n\n/EX\n")) {
    // The report stays; the next run mails it with its own lines.
    notice(run,
           "Unable to open " + (run.journal ? shown_path(run.config.import_file_written) : run.config.import_file));
    return 1;
  }
  dos::remove(report_file(run));
  count_report_mailed(run, static_cast<int>(std::count(report.begin(), report.end(), '\n')));
  return 0;
}

}  // namespace morvi
