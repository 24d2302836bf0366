// The interactive sender: start-up on the screen, the main menu with its six
// commands, the checks on a chosen file, the dialogs in their order, the send
// job, and the normal end of the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sender/queue.h"
#include "sender/send_job.h"

namespace quorb {

// Rows of the file lists: 15, or 35 in the 43/50-line mode.
extern int list_height;

// Ends the program normally: the counted windows closed one by one with a
// click, the screen given back, the configuration saved, exit code 0.
[[noreturn]] void exit_program();

// The mode box: the name of the program type in use.
void show_program_type();

// Start-up from the saved text mode on (the terminal must already be the
// backend), then the main menu until a command ends the program; in
// correction mode the correction of the message number instead of the menu.
[[noreturn]] void run_interactive(const CommandLine& command_line);

// Before any mode: a QUORB.CFG of another size than the record's is deleted.
void remove_wrong_size_config();

// The steps of the run, for the tests.
void start_screen(bool vga);
// One round of the main menu: returns the id of the command that leaves it
// to send a file ('b' Enter, 'd' Label, 'f' Part); Esc ends the program.
char main_menu();

// What the checks make of a chosen file.
// refused: an extension that is never sent, or no name to travel under;
// empty and unreadable (a directory, a device, no read permission) get the
// same box with a line that says which.
enum class FileCheck { ok, too_big, refused, empty, unreadable };
// Fills the request's size, display name and part count from the file;
// `part_count` is the number of parts it needs.
FileCheck check_file(const std::string& path, SendRequest& request, int& part_count);
// The two warnings of the checks; each waits for its ENTER button.
void warn_too_big();
// `why` is the added line of an empty or unreadable file ("" for none); a
// file noted by check_file is named on the box's top row.
void warn_refused(const std::string& name, const std::string& ext, std::string_view why = {});
// The texts of those boxes, their lines separated by "\n\r" as drawn:
// too big, and the refusal of `path` after check_file found `check`, the
// file it names cut to `path_width` characters (the box's width).
std::string too_big_text();
std::string check_text(const std::string& path, FileCheck check, std::size_t path_width = 38);

// From a chosen file to the end of the program: the checks, the dialogs in
// their order, the send job, and for single parts the next round. Returns
// when the operator goes back to the main menu.
void send_chosen_file(const std::string& path, bool label_only, bool single_part);

}  // namespace quorb
