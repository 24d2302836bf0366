// multicopy MESSAGEFILE [--import-file FILE]: one prepared message to every
// recipient it names, appended to TSTHWIN.IN in the current directory or
// to the import file named.
#include "multicopy/import_file.h"
#include "multicopy/message_file.h"
#include "multicopy/run_error.h"
#include "platform/files/mailfile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr const char* usage_text =
    "Usage: multicopy MESSAGEFILE [--import-file FILE]\n"
    "Appends one message per recipient of MESSAGEFILE to TSTHWIN.IN in the\n"
    "current directory, or to FILE (MAIL.IN of fbb, any mailbox's import\n"
    "file), created when missing, under its lock (FILE's name with .lck).\n"
    "\n"
    "MESSAGEFILE:\n"
    "  line 1   header; the sender is taken from its first \"<\" (e.g. SP ALL < CHARLIE)\n"
    "  line 2   title\n"
    "  then     recipient lines beginning with S (SP ALPHA @ BRAVO, SB ALL @ EU),\n"
    "           other lines ignored, up to and including a line containing ----\n"
    "  then     the body, up to the end of the file or a Ctrl-Z\n"
    "\n"
    "  --import-file FILE   the import file to append to (default TSTHWIN.IN)\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Environment: MULTICOPY_LOCK_WAIT, seconds to wait for a locked import file\n"
    "(0-60, default 60).\n"
    "\n"
    "Exit status: 0, or the run-time error number (2: message file not found,\n"
    "3: path not found, "
    "5: access denied, 33: TSTHWIN.IN locked by another program,\n"
    "100: read error, 101: write error, 64: --import-file without a name).\n";

// Has to run before append_messages, which is where a locked import file would be waited for.
void configure_lock_wait() { dos::mail::set_lock_wait_from_environment("MULTICOPY_LOCK_WAIT"); }

}  // namespace

// Reads the command line, then the message file, and only then touches the import file, so a bad
// option or an unreadable message leaves the import file as it was. The run-time error number of a
// failed step is also the exit status.
int main(int argc, char** argv) {
  if (argc < 2) return 0;
  const std::string_view arg = argv[1];
  // Recognised as the first word only; behind a message file, --help is ignored like other extra
  // words.
  if (arg == "--help") {
    std::fputs(usage_text, stdout);
    return 0;
  }
  if (arg == "--version") {
    std::printf("multicopy %s\n", STATION_VERSION);
    return 0;
  }

  // Only the message file and --import-file are read; other words are
  // ignored, as they always were.
  std::string message_path, import_path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--import-file" || a.rfind("--import-file=", 0) == 0) {
      // "--import-file" is 13 characters long, so index 13 holds the '=' and the name starts at
      // 14: "--import-file=MAIL.IN" gives "MAIL.IN".
      if (a.size() >= 14 && a[13] == '=')
        import_path = std::string(a.substr(14));
      else if (i + 1 < argc)
        import_path = argv[++i];
      // An empty path must not go on: append_messages would read it as TSTHWIN.IN in the current
      // directory.
      if (import_path.empty()) {
        std::fputs("multicopy: --import-file needs the name of the import file\n", stderr);
        return 64;  // EX_USAGE
      }
    } else if (message_path.empty()) {
      message_path = argv[i];
    }
  }
  // Options without a message file do nothing and count as success, like a call without arguments.
  if (message_path.empty()) return 0;

  configure_lock_wait();
  int sys_errno = 0;
  std::string where;
  multicopy::MessageFile m;
  if (int rc = m.read(message_path, sys_errno, where); rc != 0) {
    multicopy::report_run_error(rc, where, sys_errno);
    return rc;
  }

  // Only a warning: the whole file was taken as recipient section, and each copy gets a single
  // empty line as its body.
  if (!m.has_separator)
    std::fprintf(stderr, "multicopy: %s has no \"----\" line; %zu recipient(s) found, empty body\n",
                 multicopy::printable(message_path).c_str(), m.recipients.size());

  // `m` still holds the message file open here, since a regular file's body is read again for each
  // copy.
  if (int rc = multicopy::append_messages(m, sys_errno, where, import_path); rc != 0) {
    multicopy::report_run_error(rc, where, sys_errno);
    return rc;
  }
  // The messages are in, but a lock left standing keeps the terminal
  // program off the file: the run is not done.
  if (dos::mail::a_lock_was_left()) {
    // With errno 0 the report ends without a reason: "Runtime error 5 at removal of the import
    // file's lock."
    multicopy::report_run_error(multicopy::dos_access_denied, "removal of the import file's lock", 0);
    return multicopy::dos_access_denied;
  }
  return 0;
}
