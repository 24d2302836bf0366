// The outgoing messages in TSTHOST's import file TSTHWIN.IN.
#pragma once
#include "multicopy/message_file.h"

#include <string>

namespace multicopy {

inline constexpr const char* import_file_name = "TSTHWIN.IN";

// The "Copies to" list: every recipient from its third character on,
// right-aligned in 20 columns, three to a line; lines end in CR LF.
std::string copies_list(const MessageFile& m);

// A message for recipient `index` is its head, the body, and the tail with
// the "Copies to" list; CR LF line ends, box characters as code page 437
// bytes.
std::string message_head(const MessageFile& m, std::size_t index);
std::string message_tail(const std::string& copies);

// The name under which the import file exists in the current directory,
// looked up without regard to case as MS-DOS does; TSTHWIN.IN when missing.
std::string find_import_file();

// Appends one message per recipient to the import file `import_path`
// (empty: TSTHWIN.IN in the current directory, found in any case),
// creating it when missing. Each message goes in as a whole: a failed write cuts the file
// back to where that message began, as does a failed read of the body. Returns 0 or the run-time error number
// (`sys_errno` and `where` then say what failed).
int append_messages(const MessageFile& m, int& sys_errno, std::string& where,
                    const std::string& import_path = std::string());

}  // namespace multicopy
