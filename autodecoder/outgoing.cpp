// Outgoing mail: every message goes into the terminal program's import file
// whole, under the file's lock. One that cannot go now waits in MORVI.OUT in
// the program directory and goes out at the end of a later run.
#include <algorithm>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/mailfile.h"
#include "platform/textfile.h"

namespace morvi {
namespace {

std::string queue_file() { return program_file("MORVI.OUT"); }

bool append(const std::string& message) {
  // Upper case is for showing; on disk the file keeps the spelling of the
  // configuration or of the mailbox beside it.
  const std::string& file = config.import_file_written.empty() ? config.import_file : config.import_file_written;
  switch (dos::mail::append_message(file, message)) {
    case dos::mail::APPEND_OK:
      return true;
    case dos::mail::APPEND_BUSY:
    {
      std::string text(1, '\n');
      text += journal_on() ? shown_path(file) : config.import_file;
      text += " is locked by another program.\n";
      notice(text);
    }
      break;
    case dos::mail::APPEND_FAILED:
      if (const std::string cause = lock_problem(file); !cause.empty()) say_once(cause);
      break;
  }
  log_result(codec::CR_WRONG_LENGTH_OR_WRITE, config.import_file);
  return false;
}

}  // namespace

Posted post(const std::string& message) {
  if (append(message)) return Posted::sent;
  keep_for_later();
  // The queue is ours: a link planted in its place is never written through.
  if (dos::mail::append_message(queue_file(), message, dos::mail::REFUSE_LINK) == dos::mail::APPEND_OK)
    return Posted::queued;
  log_result(codec::CR_WRONG_LENGTH_OR_WRITE, queue_file());
  return Posted::lost;
}

bool post_message(const std::string& message) { return post(message) == Posted::sent; }

int mail_run_report() {
  dos::change_dir(program_dir);
  dos::mail::clear_dead_lock(config.import_file);
  dos::mail::clear_dead_lock(queue_file());
  std::string waiting;
  // A link in the queue's place holds no mail of ours: it is neither read nor mailed.
  if (dos::file_exists(queue_file()) && !dos::is_symlink(queue_file())) {
    if (!read_text_file(queue_file(), waiting)) {
      log_result(LOG_READ_ERROR, queue_file());
      keep_for_later();
    } else if (waiting.empty() || append(waiting)) {
      dos::remove(queue_file());
    } else {
      keep_for_later();
    }
  }
  std::string report;
  if (!read_text_file(report_file(), report)) return 0;
  if (!append("\nSP " + config.callsign + " < Morvi\nMorvi Report\n" + report + "\n\n/EX\n")) {
    // The report stays; the next run mails it with its own lines.
    notice("Unable to open " + (journal_on() ? shown_path(config.import_file_written) : config.import_file));
    return 1;
  }
  dos::remove(report_file());
  count_report_mailed(static_cast<int>(std::count(report.begin(), report.end(), '\n')));
  return 0;
}

}  // namespace morvi
