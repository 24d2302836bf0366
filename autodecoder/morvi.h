// morvi, the unattended decoder: the state of one run and the steps that
// share it. Each step lives in its own file, named after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "platform/files/textfile.h"

namespace morvi {

constexpr const char* kVersion = "v2.2";
constexpr const char* kReleaseDate = "Aug 22 1997";
constexpr const char* kSignature = "Morvi by vebrik v2.2 7+ Automatic decoder";

// ---- configuration (config.cpp) -----------------------------------------

struct DecoderConfig {
  std::string callsign;             // own callsign, upper case, at most 6
  std::string home_bbs;             // home mailbox, upper case, at most 25
  bool delete_metafile = false;     // handed to the codec as delete_inputs
  std::int16_t days_to_kill = 30;   // stale files are removed after this many days
  bool overwrite_7plus = false;     // a part received again replaces the stored one
  bool remove_rline = false;        // keep only the last R: line of a message
  bool header_test = true;          // refuse parts whose header differs from stored ones
  bool ask_cor_msg = true;          // mail correction requests
  std::string dir_7plus;            // ends in '\' when set
  std::string import_file;          // upper case, as shown and logged
  std::string import_file_written;  // as the line gives it: the spelling a missing file is created in
  std::string decoded_dir;          // ends in '\' when set
};

// Per-file state of the walk, cleared before each file.
struct FileState {
  std::string callsign;
  std::string subject;
  bool auto7p = false;
  std::string mailbox;
  std::string name;       // NAME, at most 8 characters
  std::string file_name;  // NAME and its extension
  int part = 0, total = 0;
  bool is_part = false;
  bool is_error_report = false;
  std::string short_name;
  std::string report_path;
};

// What the scan found of the stored parts of a name, kept for the rest of
// the scan: every part it stores under the name carries the same two fields.
struct Reference {
  bool stored = false;  // a part with a readable header line was found (or written)
  std::int32_t length = 0;
  std::uint16_t lines = 0;
};

// Which file a name stands for, as it is now: while these are unchanged,
// what was read of the file still holds.
struct FileId {
  std::uint64_t inode = 0;
  std::int64_t size = 0, mtime_sec = 0, mtime_nsec = 0;
  bool operator==(const FileId&) const = default;
};

// What the walk read of waiting first parts, kept between runs in a file of
// the program directory (header_cache.cpp). Never trusted over the
// directory: an entry stands only for the file with the same name, inode,
// size and modification time, and a file that is missing, of another format
// version or damaged is no cache. The new file replaces the old one whole,
// and only when the walk found the parts changed.
class HeaderCache {
 public:
  // Reads the file kept at `path`; `temp` is where a new one is written.
  void begin(const std::string& path, const std::string& temp);
  // Only reads it, for a reader that writes nothing (--status).
  void read(const std::string& path) { load(path); }
  // The walk's state for the part `name` when it was kept for that file.
  bool find(std::string_view name, const FileId& id, FileState& st) const;
  // A first part the walk read or found, in the order the walk meets them.
  void keep(std::string_view name, const FileId& id, const FileState& st);
  // What the walk kept in place of the old file.
  void finish();

 private:
  void load(const std::string& path);
  void done();
  void start_writing();
  void write(std::string_view bytes);
  std::string path_, temp_;
  std::string text_;                                            // the old file, through its last entry
  std::vector<std::pair<std::uint64_t, std::uint32_t>> index_;  // hash of a name, its entry
  std::size_t same_ = 0;                                        // bytes of entries kept as the old file has them
  std::size_t count_ = 0;                                       // entries kept
  std::uint64_t hash_ = 0;
  bool failed_ = false;
  dos::StreamHandle out_;
};

// What a run did, for the journal's summary line.
struct RunCounts {
  int messages = 0, parts = 0, decoded = 0, delivered = 0, reports = 0, corrections = 0, requests = 0;
};

// One run of the station: its settings and places, and all that the steps
// of the run (scan, walk, delivery, answers, outgoing mail, status, check)
// learn and share while it goes on. Every step is handed the run.
struct Run {
  DecoderConfig config;
  std::string program_dir;           // ends in a separator
  std::string private_key = "ZELK";  // of the go/stop markers
  // Set when the forward file, a report or a message is kept for a later
  // run because of an I/O failure or a busy lock: the run then ends with
  // exit code 1.
  bool work_kept = false;
  // The 7PLUS directory as the host spells it (ending in its separator),
  // where the scan and the walk make and find their files; then the scan's
  // stored parts' fields by upper-case name, and how many messages it stored.
  std::string plus_dir;
  std::map<std::string, Reference> references;
  int stored_messages = 0;
  // The walk: its current file, and the base names whose shared metafile
  // was reported in this run.
  FileState st;
  std::set<std::string> clashes_reported;
  HeaderCache headers;
  // Sets in the 7PLUS directory once the stale files are gone (-1: not
  // counted yet), for the summary.
  int sets_waiting = -1;
  // --plain: standard output is the journal.
  bool journal = false;
  RunCounts counts;
  std::set<std::string> said;  // problems said on standard error

  std::string program_file(std::string_view name) const { return program_dir + std::string(name); }
  void keep_for_later() { work_kept = true; }
};

// Reads MORVI.CFG into the run; problems are shown (and logged when
// `report`), the settings read stand and the defaults for the rest. True
// when all eleven settings were read.
bool read_decoder_config(Run& run, const std::string& path, bool report = true);
void print_summary(const Run& run);

// ---- the station checked (check.cpp, config.cpp) ---------------------------

// Each problem is one line: the file or variable, the setting (with its line
// in MORVI.CFG), what is wrong and what to do.
struct ConfigLines {
  std::string path;            // MORVI.CFG as shown
  std::string import_written;  // the import file as the line gives it
  int import_line = 0;
};
ConfigLines check_config(const std::string& path, std::vector<std::string>& out);
// MORVI_HOME, MORVI_LOCK_WAIT, DOS_DRIVES.
std::vector<std::string> environment_problems();
std::string missing_config_problem(const std::string& path);
// Everything a run would meet: the environment, MORVI.CFG, the forward file
// (when given) and the mailbox's configuration (fbb) where it can be read.
std::vector<std::string> station_problems(const char* forward);
// A forward file may be missing (nothing arrived); its directory may not.
std::string forward_directory_problem(const std::string& forward);
// "cannot create the lock ...: Permission denied; ..." or "" when the lock of
// the mail file `file` can be made.
std::string lock_problem(const std::string& file);
// morvi --check: every problem on its own line; the exit code.
int check_station(const char* forward);
// A problem on standard error, once in a run.
void say_once(Run& run, const std::string& problem);

// ---- what people read (shown.cpp) -------------------------------------------

// Never a control character, always UTF-8: a host path keeps its UTF-8 and
// shows other bytes as \xNN; text from mail is code page 437.
std::string shown_host(std::string_view bytes);
std::string shown_mail(std::string_view cp437);
// A path as the host resolves it, shown.
std::string shown_path(std::string_view path);
// A JSON string of UTF-8 text, quoted and escaped.
std::string json_string(std::string_view text);

// ---- the journal of --plain, the run record, correction requests
// ---- (journal.cpp) ----------------------------------------------------------

// With --plain, standard output is the journal: a line with the date and
// time at the start of a run, one line for each thing the run did, a
// summary line at its end; the console's progress is not written.
void start_journal(Run& run, const std::string& forward);
void journal(const Run& run, const std::string& line);  // UTF-8 already
void journal_result(const Run& run, std::uint16_t code, std::string_view text);
// A message of the run that is no result: the console's bytes as they
// always were, or one journal line (paths in it shown with shown_path).
void notice(const Run& run, const std::string& text);
// Counted for the summary.
void count_message_seen(Run& run);
void count_part_stored(Run& run, const std::string& path);
void count_decoded(Run& run, const std::string& file_name);
void count_delivered(Run& run, const std::string& source, const std::string& destination);
void count_report_mailed(Run& run, int lines);
void count_correction_mailed(Run& run, const std::string& correction, const std::string& to);
// A correction request went out (or waits in MORVI.OUT): noted in
// MORVI.REQ of the program directory with its date and recipient.
void count_request_mailed(Run& run, const std::string& file_name, const std::string& to);
struct RequestNote {
  std::string file_name;  // the file whose lines are missing
  std::string when;       // YYYY-MM-DD HH:MM, local time
  std::string to;         // recipient, with " @ mailbox" when there was one
};
std::vector<RequestNote> read_requests(const Run& run);
// The end of a run: the summary line (journal) and MORVI.RUN (for --status).
void end_run(Run& run, int exit_code);
std::string now_text();  // YYYY-MM-DD HH:MM:SS, local time

// ---- morvi --status (status.cpp) ----------------------------------------------

int show_status(bool json);

// ---- the codec as morvi calls it (walk.cpp) ---------------------------------

// Morvi's texts, the run's Del Metafile setting, outputs replaced.
codec::Options codec_options(const Run& run);

// ---- private markers (scan.cpp) -----------------------------------------

// The key of the run's markers: as a C string, what follows a zero byte is
// no part of it.
void set_private_key(Run& run, std::string_view key);

// ---- result log and report file (result_log.cpp) ------------------------

// Codes 0 to 19 are the codec's results (codec::CR_...); these are the ones
// it has no name for, and morvi's own from 20 on.
enum : std::uint16_t {
  LOG_NO_FILE_NAME = 6,
  LOG_USER_BREAK = 10,
  LOG_MEMORY_ERROR = 12,  // the memory check; ends the program
  LOG_NOT_RELATED = 13,
  LOG_FLS_NOT_WRITTEN = 14,
  LOG_READ_ERROR = 20,
  LOG_ALREADY_IN_DESTINATION = 21,
  LOG_COR_SENT = 22,
  LOG_STALE_DELETED = 23,
  LOG_OVERWRITING = 24,
  LOG_BAD_FORMAT = 25,
};

// The text of a code filled with `name` (the metafile's name for 11 and 19).
std::string result_text(std::uint16_t code, std::string_view name);
// Shows the text (not for 24) and appends it to the report file (not for 13
// and 16); code 12 ends the program.
void log_result(Run& run, std::uint16_t code, std::string_view name);
void report_line(const Run& run, std::string_view text);
void memory_check(Run& run);
std::string report_file(const Run& run);  // MORVI.TMP in the program directory

// ---- forward-file scan (scan.cpp) -----------------------------------------

enum class ScanResult { no_file, done, kept, locked };
// Extracts every message that carries a part, an error report or a
// correction into the 7PLUS directory. The forward file is deleted only when
// every message that was to be extracted was written completely.
ScanResult scan_forward_file(Run& run, const std::string& path);
// Parts of another file of a base name whose metafile waits are held back by
// the scan; once that metafile is gone they are stored like any received
// part. True when one was stored.
bool release_held_messages(Run& run);
// Finds the run's plus_dir: the 7PLUS directory as the host spells it, found
// once: the configuration holds it in upper case, and every lookup through
// that spelling would read each directory above it again.
void find_plus_dir(Run& run);

// ---- the run's own files in the 7PLUS directory ----------------------------
//
// No name from mail can take them (more than 8 characters before the point)
// and no mask of the walk matches them.

// A message is written under this name and gets its own name only when it
// is whole, so a part cut short by a crash is never taken for a received one.
constexpr const char* kScanTemp = "~MORVI-SCAN.TMP";
// Parts of a file that shares its base name with a file whose metafile
// waits for a correction: stored now, they would be decoded under that
// file's metafile or go with its set. They wait in a forward file of our own
// (and its lock) until the metafile is gone.
constexpr const char* kHeld = "~MORVI-HELD.FWD";
constexpr const char* kHeldNew = "~MORVI-HELD.NEW";
constexpr const char* kHeldLock = "~MORVI-HELD.LCK";
// Messages whose part header the decoder would refuse, kept whole in the
// 7PLUS directory for the operator; removed after Day-to-Kill days without
// a new one.
constexpr const char* kBadHeaders = "~MORVI-BAD.FWD";
constexpr const char* kBadNew = "~MORVI-BAD.NEW";
constexpr const char* kBadLock = "~MORVI-BAD.LCK";
// Decoded files waiting for their delivery, and the copy that delivers one
// (in the decoded directory) until it is whole.
constexpr const char* kWaitingList = "MORVI-WAITING.LST";
constexpr const char* kWaitingNew = "MORVI-WAITING.NEW";
constexpr const char* kCopyTemp = "~MORVI-COPY.TMP";

// ---- walk and dispatch (walk.cpp, copy.cpp) -------------------------------

void walk_7plus_directory(Run& run);
// Reports once in a run that a set of this base name is held back by the
// metafile of another file of that name (code 19).
void report_clash(Run& run, const std::string& name);
void process_set(Run& run, const std::string& name);
// Decodes the set of `name`, with what the decoder says it made.
std::uint16_t decode_and_correct(const Run& run, const std::string& name, codec::DecodeOutcome& made);
// Copies the file `file_name` of the 7PLUS directory to `destination`.
int copy_to_decoded(Run& run, const std::string& file_name, const std::string& destination);

// Decoded files waiting in the 7PLUS directory for their delivery, with the
// day number of their decoding (copy.cpp).
struct WaitingFile {
  std::string name;       // the decoded file, in the 7PLUS directory
  std::uint32_t day = 0;  // of its decoding
  std::string set;        // NAME.7PL, NAME.P (parts 01..), NAME.* (both), "" none
};
std::vector<WaitingFile> read_waiting_list(const Run& run);
// Notes a file (in the 7PLUS directory) and the set it is decoded from
// before it is decoded; false when the note could not be written.
bool note_waiting(Run& run, const std::string& file_name, const std::string& set);
void forget_waiting(Run& run, const std::string& file_name);
// Copies a waiting file into the decoded directory, deletes its set, removes
// it here and forgets it, each step safe to repeat after a crash; every
// failure is logged with its code.
bool deliver(Run& run, const WaitingFile& w);
// The first step of every walk: delivers what is still waiting.
void retry_waiting(Run& run);
// The run's own files in the 7PLUS directory (waiting list, temporary files).
bool own_work_file(std::string_view name);
void remove_left_overs(Run& run);

// ---- answers, stale files, run report (answers.cpp, stale_files.cpp,
// ---- outgoing.cpp) ---------------------------------------------------------

std::string find_in_send_log(const Run& run, std::string_view file_name);
void answer_error_report(Run& run, const FileState& st);
std::uint32_t day_number(std::uint16_t dos_date);
void remove_stale_files(Run& run);
// Mails what is waiting and the run report; the result is the exit code.
int mail_run_report(Run& run);

// The SP line of a message to `st`'s sender (AUTO7P for AUTO7P stations).
std::string sp_line_to_sender(const Run& run, const FileState& st);
// Who that is, as people read it: "DL9AAA @ DB0ABC.#BAY.DEU.EU".
std::string recipient_of(const FileState& st);
// Appends one whole message to the import file under its lock. A message
// that cannot be appended now waits in MORVI.OUT for the end of a later run
// (the run then ends with exit code 1).
enum class Posted { sent, queued, lost };
Posted post(Run& run, const std::string& message);
// True when the message went into the import file now.
bool post_message(Run& run, const std::string& message);

// ---- text helpers (text.cpp) ----------------------------------------------

bool begins_with(std::string_view line, std::string_view start);
bool is_route_line(std::string_view line);  // "R:" in either case
// A name that arrived in mail may only ever be one plain file name.
bool safe_file_name(std::string_view name);
// Replaces the extension of the last path component (from its first point).
std::string with_extension(std::string_view path, std::string_view ext);
// The whole file, CR LF read as LF (a Ctrl-Z is an ordinary byte); false
// when it cannot be opened or read.
bool read_text_file(const std::string& path, std::string& text);
// The lines of such a text, without their LF (no empty last line after a
// final LF).
std::vector<std::string_view> text_lines(std::string_view text);

// Reads lines of any length; CR LF, LF and a lone CR end a line. Counts the
// bytes taken, so the start of every line is known. Only the first
// kLinePrefix bytes of a line are held; the rest is passed over (a line
// still ends only at its line end) and can be copied with copy_tail.
class LineReader {
 public:
  static constexpr std::size_t kLinePrefix = 4096;
  explicit LineReader(dos::Stream* s) : s_(s) {}
  bool next(std::string& line);
  long line_start() const { return line_start_; }
  long position() const { return pos_; }
  bool seek(long pos);
  // The last line was longer than the prefix: where its rest begins (-1: not cut).
  long tail_start() const;
  // Copies the rest of a cut line, from `from` to its line end, to `out`; the
  // reader stays where it was. False when a read or write failed.
  bool copy_tail(long from, dos::Stream* out);
  // A read or seek failed at some point: what was read is not the whole file.
  bool failed() const { return failed_; }

 private:
  int get();
  int next_byte();
  dos::Stream* s_;
  long pos_ = 0;
  long line_start_ = 0;
  int pushed_ = -2;
  bool cut_ = false;
  bool failed_ = false;
};

// Watches for failed file operations from its making on: input is deleted
// only when everything done for it went without one.
class FailureWatch {
 public:
  FailureWatch();
  bool clean() const;

 private:
  int start_;
};

// The whole run: arguments as on the command line; the result is the exit code.
int run(int argc, char** argv);

}  // namespace morvi
