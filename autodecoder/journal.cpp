// The journal of a run under --plain, the record of the last run (MORVI.RUN)
// and of the correction requests mailed (MORVI.REQ), both in the program
// directory, both replaced whole.
#include <ctime>
#include <set>

#include "autodecoder/morvi.h"
#include "platform/files/ascii.h"
#include "platform/files/atomic_file.h"
#include "platform/files/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/sys.h"

namespace morvi {
namespace {

// Takes the console's output and throws it away; start_journal installs it as the sink.
void drop(std::string_view) {}

// Tells parts from the other files the scan stores, by extension alone and in either case: .7PL,
// or three characters starting with P. So "name.p0a" counts, while NAME.7MF and a name without a
// point do not.
bool is_part_name(const std::string& path) {
  const std::string name = ascii::upper(dos::last_component(path));
  const std::size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  return ext == ".7PL" || (ext.size() == 4 && ext[1] == 'P');
}

// Base names of the sets in the 7PLUS directory: what waits at the end of a run.
int waiting_sets(const Run& run) {
  const DecoderConfig& config = run.config;
  // A count of 0 or more was already made in this run and is used as it stands; -1 means the
  // directory has to be read here.
  if (run.sets_waiting >= 0) return run.sets_waiting;
  if (config.dir_7plus.empty()) return 0;
  std::set<std::string> bases;
  dos::FindData fd;
  // The name is cut at its first point and put in upper case, and the set drops duplicates:
  // FOO.P01, foo.p02 and FOO.7MF together count as one.
  for (int found = dos::find_first(config.dir_7plus + "*.*", 0, fd); found == 0; found = dos::find_next(fd))
    if (!own_work_file(fd.name)) bases.insert(ascii::upper(fd.name.substr(0, fd.name.find('.'))));
  return static_cast<int>(bases.size());
}

// Writes the text with each LF turned into CR LF, by way of the temporary file. The result is 0 on
// success, which count_request_mailed tests.
int replace_in_home(const Run& run, const char* name, const char* temp, const std::string& text) {
  std::string crlf;
  for (const char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return dos::replace_file(run.program_file(name), temp, crlf.data(), crlf.size());
}

}  // namespace

// The fixed width matters: the first 16 of the 19 characters are the date and time down to the
// minute, which count_request_mailed cuts out for its notes.
std::string now_text() {
  const time_t t = dos::sys::calls().time(nullptr);
  struct tm local {};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

void start_journal(Run& run, const std::string& forward) {
  // Set before the first line goes out, because journal() writes nothing while this is false.
  run.journal = true;
  run.counts = RunCounts{};
  // The console's banner, settings and progress are for a screen.
  console::set_out_sink(drop);
  journal(run, now_text() + " morvi started: forward file " + shown_path(forward));
}

// Does nothing outside --plain, so the counting functions below call it without asking. It adds
// the LF itself; the line must come without one.
void journal(const Run& run, const std::string& line) {
  if (run.journal) console::out_utf8(line + "\n");
}

// In the journal a message has to fit on one line: a run of line breaks becomes one blank, bells
// are dropped and blanks at both ends are cut. "\nA lock file could not be removed.\n" becomes the
// bare sentence.
void notice(const Run& run, const std::string& text) {
  if (!run.journal) {
    console::out(text);
    return;
  }
  std::string line;
  for (const char c : text) {
    if (c == '\n' || c == '\r') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else if (c != '\a') {
      line += c;
    }
  }
  const std::size_t first = line.find_first_not_of(' ');
  // A text of nothing but breaks, blanks and bells leaves no journal line. Past this point the
  // line holds a visible character, so the search for the last one below finds it.
  if (first == std::string::npos) return;
  line.erase(line.find_last_not_of(' ') + 1);
  journal(run, shown_host(line.substr(first)));
}

void journal_result(const Run& run, std::uint16_t code, std::string_view name) {
  // A delivery and a correction mailed have lines of their own.
  if (code == 0 || code == LOG_COR_SENT) return;
  // A path is shown as the host has it; the text's line breaks become blanks.
  const bool path = name.find_first_of("/\\") != std::string_view::npos;
  // The name is converted to UTF-8 before it goes into the text, so the finished line is not
  // passed through shown_host as in notice().
  std::string text = result_text(code, path ? shown_path(name) : shown_mail(name));
  std::string line;
  for (const char c : text) {
    if (c == '\n' || c == '\r') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  journal(run, line);
}

void count_message_seen(Run& run) { ++run.counts.messages; }

void count_part_stored(Run& run, const std::string& path) {
  // Each stored file gets its journal line, but only parts raise the count in the summary.
  if (is_part_name(path)) ++run.counts.parts;
  journal(run, "stored " + shown_path(path));
}

void count_decoded(Run& run, const std::string& file_name) {
  ++run.counts.decoded;
  journal(run, "decoded " + shown_mail(file_name));
}

void count_delivered(Run& run, const std::string& source, const std::string& destination) {
  ++run.counts.delivered;
  journal(run, "delivered " + shown_mail(source) + " to " + shown_path(destination));
}

void count_report_mailed(Run& run, int lines) {
  ++run.counts.reports;
  journal(run, "mailed the run report (" + std::to_string(lines) + (lines == 1 ? " line" : " lines") + ") to " +
                   shown_mail(run.config.callsign));
}

void count_correction_mailed(Run& run, const std::string& correction, const std::string& to) {
  ++run.counts.corrections;
  journal(run, "mailed correction " + shown_mail(correction) + " to " + shown_mail(to));
}

// A missing or unreadable record gives an empty list, and a line of another shape is passed over
// without losing the rest.
std::vector<RequestNote> read_requests(const Run& run) {
  std::vector<RequestNote> notes;
  std::string text;
  if (!read_text_file(run.program_file("MORVI.REQ"), text)) return notes;
  for (const std::string_view raw : text_lines(text)) {
    const std::string line(raw);
    // "YYYY-MM-DD HH:MM FILE.EXT TO..."
    if (line.size() < 18 || line[10] != ' ' || line[16] != ' ') continue;
    // The date and time fill columns 0 to 15 and the name starts at 17. The name ends at the next
    // blank; all after it is the recipient, which may hold blanks itself, as in "DL9AAA @ DB0ABC".
    const std::size_t name_end = line.find(' ', 17);
    if (name_end == std::string::npos) continue;
    notes.push_back({line.substr(17, name_end - 17), line.substr(0, 16), line.substr(name_end + 1)});
  }
  return notes;
}

void count_request_mailed(Run& run, const std::string& file_name, const std::string& to) {
  ++run.counts.requests;
  journal(run, "mailed correction request for " + shown_mail(file_name) + " to " + shown_mail(to));
  // One note for each file still waiting for its correction, the latest.
  std::string text;
  // The old notes are read in full before the file is replaced. An earlier note for the same file
  // is skipped in either case of letters, and others survive only while their .7MF is in the 7PLUS
  // directory.
  for (const auto& n : read_requests(run)) {
    if (ascii::upper(n.file_name) == ascii::upper(file_name)) continue;
    const std::string meta = run.config.dir_7plus + with_extension(n.file_name, ".7MF");
    if (dos::file_exists(meta)) text += n.when + " " + n.file_name + " " + n.to + "\n";
  }
  // The new note goes last, without a look for its metafile, in the layout read_requests expects.
  text += now_text().substr(0, 16) + " " + file_name + " " + to + "\n";
  // A record that cannot be written loses nothing of the mail: --status
  // then only does not know the date.
  if (replace_in_home(run, "MORVI.REQ", "MORVI-REQ.NEW", text) != 0)
    say_once(run, "cannot write " + shown_path(run.program_file("MORVI.REQ")));
}

void end_run(Run& run, int exit_code) {
  const RunCounts& counts = run.counts;
  // One summary serves both the journal and MORVI.RUN, so the two agree on the counts.
  const std::string summary = "status " + std::to_string(exit_code) + ": messages seen " +
                              std::to_string(counts.messages) + ", parts stored " + std::to_string(counts.parts) +
                              ", sets decoded " + std::to_string(counts.decoded) + ", files delivered " +
                              std::to_string(counts.delivered) + ", reports mailed " + std::to_string(counts.reports) +
                              ", corrections mailed " + std::to_string(counts.corrections) + ", requests mailed " +
                              std::to_string(counts.requests) + ", sets waiting " + std::to_string(waiting_sets(run));
  journal(run, now_text() + " morvi ended, " + summary);
  // Written with or without --plain. A failure here is not reported and leaves the exit code as it
  // is.
  if (!run.program_dir.empty()) replace_in_home(run, "MORVI.RUN", "MORVI-RUN.NEW", now_text() + " " + summary + "\n");
}

}  // namespace morvi
