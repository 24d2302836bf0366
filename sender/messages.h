// The outgoing messages of a send job: header, subject, info block, trailer,
// the part's lines with the private keyword, /ACK, and where they go (the
// import file, or past the hourly budget the queue files).
#pragma once

#include <cstdint>
#include <string>

#include "sender/send_job.h"

namespace quorb {

// The import file of the configured program type.
std::string import_file_path();
// The queue file with number `n` (1..254); "" for types without queues.
std::string queue_file_path(int n);
// The number after the highest queue file present (1 when there is none,
// 254 when 254 exists).
int free_queue_number();

// "\n%s %s %c %s < %s\n"
std::string header_line(const SendRequest& job);
// The subject line (with its "\n") of a part file named `part_name`, upper case.
std::string subject_line(const SendRequest& job, const std::string& part_name, bool label_part, int part_number,
                         int part_count);
// The ten lines after the label part's subject.
std::string info_block(const SendRequest& job);
// "\n══ Quorb v5.1ä by vebrik ═ AUTO7P compatible and auto labeling ══════\n"
std::string trailer();
// A part line as sent: the keyword put into the header and footer lines
// when the message is private. `line` without its line end.
std::string private_line(const std::string& line, bool private_flag);

// The label file's name ("_ROG.INF").
std::string info_file_name(const std::string& display_name);

}  // namespace quorb
