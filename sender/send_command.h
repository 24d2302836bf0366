// "quorb --send FILE ...": the send job of the dialogs, its answers given
// as options, for scripts and timers. Nothing is drawn and no terminal is
// needed; QUORB.CFG is read, never written.
#pragma once

#include <string>

namespace quorb {

// Status of a command line that is wrong: nothing was written (EX_USAGE).
constexpr int kUsageStatus = 64;
// Status of a file the checks refuse (too big, a refused extension, empty,
// unreadable, outside AUTO7P's directories): nothing was written (EX_DATAERR).
constexpr int kRefusedStatus = 65;

// Whether the command line asks for a send ("--send" among the words).
bool is_send_command(int argc, char** argv);

// The options read and checked, as the dialogs' fields check their values.
struct SendOptions {
  std::string file;
  bool personal = false;
  std::string destination, route;
  bool route_given = false;
  bool label_given = false, category_given = false, computer_given = false;
  std::string label, category, computer;
  bool priv = false, ack = false, label_only = false;
  bool parts_given = false;
  std::string parts;
};
// 0, or kUsageStatus with `error` set (without the program's name).
int parse_send_options(int argc, char** argv, SendOptions& options, std::string& error);

// A part list "1,3,5-7" into the numbers it names, each 1..255; false
// when it is not one.
bool parse_part_list(const std::string& text, bool (&chosen)[256]);

// A box's text as one line: its lines trimmed, joined by one blank, the
// line that asks for ENTER (a terminal's key) left out.
std::string box_as_line(const std::string& text);

// The DOS path a host path (or a DOS path) is known by on the drives of
// DOS_DRIVES, upper case as the file finder gives it; "" when it lies on
// no drive.
std::string dos_path_of(const std::string& file);

// The send once the start-up steps have run: QUORB.CFG, the file's checks,
// the job, one line per message on standard output. Returns the exit
// status or ends the program with the job's warning code.
int run_send(const SendOptions& options);

}  // namespace quorb
