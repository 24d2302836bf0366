// The prepared message: header, title, recipient section and body, as the
// operator writes it for multicopy.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace multicopy {

// Widths of the fields kept from the message file.
inline constexpr std::size_t sender_width = 15;
inline constexpr std::size_t title_width = 255;
inline constexpr std::size_t recipient_width = 20;
inline constexpr std::size_t body_width = 80;

struct MessageFile {
  std::string sender;                   // from the first "<" of the header line
  std::string title;
  std::vector<std::string> recipients;  // upper-cased recipient lines, in file order
  std::vector<std::string> body;        // never empty after parse_message
  bool has_separator = false;           // the recipient section ended with a "----" line
};

// Splits the text of a message file (already cut at the first Ctrl-Z).
// Lines end in CR LF, LF or CR. Recipient and body counts are not limited.
MessageFile parse_message(std::string_view text);

// Reads the text of a message file up to the physical end or the first
// Ctrl-Z. Returns 0, or the run-time error number; `sys_errno` then holds
// the failing call's errno and `where` names what failed.
int read_message_text(const std::string& path, std::string& text, int& sys_errno, std::string& where);

}  // namespace multicopy
