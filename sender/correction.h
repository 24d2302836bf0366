// Answering an error report that arrived as a TstHWin message: the message
// is found by its number in TSTHWIN.DMS, the report read from its message
// file, the original found through the log (or chosen by the operator), the
// correction built by the codec in the locked work directory and mailed
// back as one personal message in TSTHWIN.IN. Nothing is created, changed
// or deleted beside the original.
//
// The codec prints its progress ("Encoding: %s\r") on standard
// output as well as into the current window; in the terminal that stdout
// line lands on the tty under ncurses and scrolls the whole screen (seen in
// tests/sender/correction_tmux_test.py, and send_job has the same). The
// terminal backend could keep its own dup of the tty for ncurses and point
// fd 1 at /dev/null for the session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorb {

// The whole run; ends the program (exit_program, or warn_and_exit with the
// code of the failure).
[[noreturn]] void send_correction(std::uint32_t message_number);

// The path logged under `report_file_name` (exactly, case counts) that names
// an existing file, with the "Automatic mode" window; else the warning that
// switches to manual mode, and nothing.
std::optional<std::string> find_original_in_log(const std::string& report_file_name);

// ---- the steps, for the tests -------------------------------------------

constexpr std::size_t kDmsRecordSize = 128;

// What the message's index record gives the reply.
struct ReplyAddress {
  std::string destination;  // the sender's call, or AUTO7P for "<+AUTO7P" titles
  std::string bbs;
  std::string header;  // "SP %s @ %s < %s", or "SP %s < %s" for a BBS of 3 characters or less
};

// Looks the number up in TSTHWIN.DMS. 0, 26 (cannot be opened or read, or
// the record's call is empty), 29 (no whole record with that number),
// 32 (killed).
int find_message(const std::string& dms_path, std::uint32_t number, ReplyAddress& reply);

// From the message file: the title of the last " go_text." line before the
// first "7PLUS error report: " line, and that line's file name (its fourth
// word, at most 12 characters). 0, 27 (cannot be opened), 28 (read error),
// 29 (no report line).
struct ReportNames {
  std::string title;
  std::string file_name;
};
int read_report_names(const std::string& message_path, ReportNames& names);

// NAME.ERR -> NAME.COR (the extension replaced, or added).
std::string correction_title(const std::string& report_title);

// The reply: header, subject "%s <+Quorb", the correction file's lines, an
// empty line and "/EX" ('\n' line ends; the append makes them CR LF).
std::string correction_message(const std::string& header, const std::string& title, const std::string& correction_text);

// The name a file travels under: the codec's header name of `path`.
std::string travelling_name(const std::string& path);

}  // namespace quorb
