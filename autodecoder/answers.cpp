// Answering an error report about a file that this station sent: the
// sender's log says where the file is, the codec builds the correction, and
// the correction goes back to the station that reported the missing lines.
#include <cstdio>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "platform/dosfs.h"
#include "platform/textfile.h"

namespace morvi {

std::string sp_line_to_sender(const FileState& st) {
  const char separator = st.mailbox.size() >= 4 ? '@' : ' ';
  const std::string recipient = st.auto7p ? "AUTO7P" : st.callsign;
  return "\nSP " + recipient + " " + separator + " " + st.mailbox + " < " + config.callsign + "\n";
}

std::string find_in_send_log(std::string_view file_name) {
  dos::StreamHandle log(dos::fopen(program_file("QUORB.LOG"), "r"));
  if (!log) return {};
  LineReader reader(log);
  std::string line, found;
  while (found.empty() && reader.next(line)) {
    char name[13] = "", path[80] = "";
    if (std::sscanf(line.c_str(), "%12s %79s", name, path) != 2) continue;
    if (file_name == name && dos::file_exists(path) && !dos::is_directory(path)) found = path;
  }
  return found;
}

void answer_error_report(const FileState& st) {
  const std::string sent = find_in_send_log(st.file_name);
  if (sent.empty()) return;
  const dos::PathParts where = dos::split_path(sent);
  dos::chdir(where.drive + (where.dir.size() > 1 ? where.dir.substr(0, where.dir.size() - 1) : where.dir));
  memory_check();
  const std::uint16_t r = codec::encode_7plus(st.report_path, 4960, 0);
  if (r != codec::CR_OK) log_result(r, st.report_path);
  const std::string cor = with_extension(sent, ".COR");
  bool mailed = true;
  if (dos::file_exists(cor)) {
    std::string body;
    if (!read_text_file(cor, body)) {
      log_result(codec::CR_WRONG_LENGTH_OR_WRITE, cor);
      mailed = false;
    } else {
      std::string message = sp_line_to_sender(st) + st.name + ".COR\n" + kSignature + "\n";
      message += body;
      message += "\n/EX\n";
      mailed = post_message(message);
    }
    dos::remove(cor);
    if (mailed) log_result(LOG_COR_SENT, sent);
  }
  dos::remove(st.report_path);
}

}  // namespace morvi
