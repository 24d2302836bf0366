// The dialogs between the choice of a file and the send job, always in this
// order: select_parts (only for "Send a Part"), choose_message_type,
// edit_label (not for "Send a Part"), show_report. Their answers go into the
// SendRequest and into the configuration, which keeps the last values and
// the destination histories.
#pragma once

#include <string>

#include "sender/send_job.h"

namespace quorb {

// Number of parts marked (1 to 255) with job.selected filled, or -1 when
// nothing was marked or the dialog was left with Esc.
int select_parts(int part_count, SendRequest& job);
// 0 when type, destination and route are set in `job`; 1 when the type
// list was left with Esc (back to the main menu).
int choose_message_type(SendRequest& job);
// Label, computer and category of the file, after the lookup in
// YAPPLBL.SYS. Its window stays open.
void edit_label(SendRequest& job);
// Sets config.label_text when `chosen_file` has a record in YAPPLBL.SYS
// (program_dir's for TSTHWIN, the one init.srv names for AUTO7P).
void find_yapp_label(const std::string& chosen_file);
// The summary with Priv and /Ack: 0 for "Send 7+", 1 for "Restart" (its
// windows are closed down to the main menu's).
int show_report(SendRequest& job);

// Parts the job needs at the part size in use.
int part_count_of(const SendRequest& job);

}  // namespace quorb
