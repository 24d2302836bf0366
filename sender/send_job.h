// One send: the file encoded into 7PLUS parts in the locked work directory,
// every part appended as one message to the terminal program's import file
// (or, past the hourly budget, to its queue files), then logged.
// The travelling name is codec::header_name(path) (travelling_name). The
// job locks the work directory as HeldLock(work, true): a lock left by a
// quorb that is gone is taken over at once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/namespaces.h"

namespace platform::dos::mail {
class MailBatch;
}

namespace quorb {

struct SendRequest {
  std::string chosen_file;   // whole path of the file to send
  std::string display_name;  // the name it travels under, upper case ("PROG.ZIP")
  std::int64_t file_size = 0;
  bool label_only = false;   // "Send Label"
  bool single_part = false;  // "Send a Part": no label file
  // Entry k holds k+1 when part k+1 is to be sent; selected_count 0 = all parts.
  std::array<std::uint16_t, 255> selected{};
  int selected_count = 0;
  std::string message_type = "SB";  // "SB" or "SP"
  bool personal = false;
  std::string destination;
  std::string route;
  bool private_flag = false;
  // Run from the command line: no "All done" pause at the end.
  bool unattended = false;
  // When set, every message written is added as (part name, host path of
  // the file it went to).
  std::vector<std::pair<std::string, std::string>>* written = nullptr;
};

// A part file the job wrote into the work directory, as the codec
// reported it: its name there, its part number and the total of its set.
struct JobPart {
  std::string file;  // "prog.p01", "_rog.7pl"
  int number = 0, count = 0;
  bool label = false;  // the label part, which carries the info block
};

// The work directory's name; it lives in the program directory.
extern const char* const work_dir_name;  // "$$$--$$$.$$$"

// Runs the whole job; returns when everything was sent, else ends the
// program through warn_and_exit with the job's code.
void send_job(const SendRequest& job);

// Writes one message for every part of `parts` (in their order: the label
// part first, then the parts by number), read from `work_dir`, into
// `batch`, under the locks of the files it writes. Returns 0, or the code
// the job ends with (23 output file, 24 part); the caller then takes the
// batch back, and nothing of the job is mailed.
int write_messages(const SendRequest& job, const std::string& work_dir, const std::vector<JobPart>& parts,
                   dos::mail::MailBatch& batch);
// Deletes the parts once their messages are committed: 0, or 25.
int remove_parts(const std::string& work_dir);
// The whole of it as a job of its own: committed when every message is
// written, else taken back with every part left in `work_dir`.
int write_messages(const SendRequest& job, const std::string& work_dir, const std::vector<JobPart>& parts);

// A job that a killed run left half done (its journal beside the work
// directory) is taken back from the import and queue files, or logged when
// its messages have gone out already. Every start of quorb calls it.
void take_back_interrupted_job();

}  // namespace quorb
