// quorb: the interactive sender. Without arguments (or "/VGA") it runs
// full-screen in the terminal; "/SPLIT" releases one queued batch and ends;
// a message number answers the error report in that TstHWin message.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/exit.h"
#include "platform/files/mailfile.h"
#include "platform/files/textfile.h"
#include "platform/screen/pc.h"
#include "platform/terminal/terminal.h"
#include "sender/check.h"
#include "sender/config.h"
#include "sender/main_menu.h"
#include "sender/queue.h"
#include "sender/send_command.h"
#include "sender/send_job.h"

namespace {

const char usage_text[] =
    "Usage: quorb [/VGA | /SPLIT | NUMBER]\n"
    "       quorb --send FILE (--bulletin TO[@ROUTE] | --personal CALL[@BBS])\n"
    "             [--label TEXT] [--category WORD] [--computer WORD]\n"
    "             [--priv] [--ack] [--parts LIST | --label-only]\n"
    "       quorb --check | --help | --version\n"
    "\n"
    "The interactive 7PLUS sender: picks a file, encodes it into 7PLUS parts\n"
    "and appends one message per part to the terminal program's import file.\n"
    "It needs a terminal of at least 80 x 25 characters.\n"
    "\n"
    "  (none)     the main menu in the terminal's 25 rows\n"
    "  /VGA       the main menu in 43 or 50 rows when the terminal has them\n"
    "  /SPLIT     moves the lowest queued batch (TST_MAIL.nnn) into the import\n"
    "             file when the terminal program has taken the last one; no screen\n"
    "  NUMBER     answers the error report in TstHWin message NUMBER with a\n"
    "             correction file; runs without a terminal too (cron, a pipe)\n"
    "  --send FILE  sends FILE without the screen, as the dialogs would: one\n"
    "             line per message written (part, target file), then a last one\n"
    "  --bulletin TO@ROUTE   a bulletin (TO 1-6, ROUTE 0-6 characters)\n"
    "  --personal CALL@BBS   a personal message (CALL 4-6, BBS 0-20 characters);\n"
    "             without @: the route or home BBS of QUORB.CFG\n"
    "  --label TEXT      the label (at most 40 characters; fewer than 3: no label\n"
    "             part); default, as the label dialog: QUORB.CFG's\n"
    "  --category WORD   the label's program type (at most 8 characters)\n"
    "  --computer WORD   the label's computer (at most 17 characters)\n"
    "  --priv, --ack     the private keyword and /ACK (personal messages only)\n"
    "  --parts LIST      only these parts, no label (\"1,3,5-7\")\n"
    "  --label-only      only the label part\n"
    "  --check    name every problem of QUORB.CFG and the environment, one line\n"
    "             each; exit status 0 when there is none\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Environment: QUORB_HOME (the program directory: QUORB.CFG, QUORB.LOG,\n"
    "auto7p.cfg, init.srv), DOS_DRIVES (drive letters to host directories,\n"
    "\"C=/srv/ham/c;D=/srv/ham/d\"), QUORB_SOUND=off, QUORB_MOUSE=off,\n"
    "QUORB_LOCK_WAIT (seconds to wait for a locked mail file, 0-60, default 60).\n"
    "\n"
    "Without a terminal a warning box is one line on standard error.\n"
    "Exit status: 0, or the code of the warning box (1 to 36); /SPLIT: 0, 22\n"
    "(no valid QUORB.CFG), 23 (a failed write), 75 (a lock still held);\n"
    "--send: 0, the code of the warning box (1 to 36), 64 (a wrong command line),\n"
    "65 (a file the checks refuse), 74 (standard output failed after the send);\n"
    "see quorb(1).\n";

// QUORB.CFG and QUORB.LOG are replaced through temporary files beside them,
// so the program directory must take new files.
bool home_writable(const std::string& home) {
  const std::string probe = home + "QUORB$$$.TMP";
  dos::StreamHandle f(dos::fopen(probe, "wb"));
  if (!f) return false;
  const bool closed = f.close() == 0;
  dos::remove(probe);
  return closed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage_text, stdout);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quorb %s\n", STATION_VERSION);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--check") == 0) return quorb::check_configuration();
  // A send from a script: its command line is checked before anything is
  // written.
  const bool send = quorb::is_send_command(argc, argv);
  quorb::SendOptions send_options;
  if (send) {
    std::string error;
    if (quorb::parse_send_options(argc, argv, send_options, error) != 0) {
      std::fprintf(stderr, "quorb: %s (see quorb --help)\n", error.c_str());
      return quorb::kUsageStatus;
    }
  }
  const std::string home = quorb::program_home();
  if (!home_writable(home)) {
    std::fprintf(stderr,
                 "quorb: the program directory %s is not writable (QUORB.CFG and QUORB.LOG are kept there);\n"
                 "quorb: set QUORB_HOME to a writable directory\n",
                 home.c_str());
    return 1;
  }
  // Seconds to wait for a mail file another program holds, so that a cron
  // run can give up early.
  dos::mail::set_lock_wait_from_environment("QUORB_LOCK_WAIT");
  quorb::remove_wrong_size_config();
  // A send that a killed run left half done is put right before anything
  // else may read or release its messages.
  quorb::take_back_interrupted_job();
  if (send) return quorb::run_send(send_options);
  const quorb::CommandLine command_line = quorb::start_mode(argc, argv);
  if (command_line.mode == quorb::StartMode::split) return quorb::run_split();
  // A wait for a key that nobody can press (no terminal, or one that hung
  // up while SIGHUP is ignored) ends the run instead of spinning for ever.
  pc::set_no_operator_hook(
      [] { platform::terminate(1, "quorb: this step waits for the operator, who needs a terminal; ended"); });
  if (!console::input_is_terminal()) {
    // cron, systemd, a pipe: the correction of a message runs to its end
    // unseen (warning boxes become a line on standard error); whatever
    // would wait for the operator ends the run instead.
    if (command_line.mode != quorb::StartMode::correction) {
      std::fputs(
          "quorb: the main menu needs a terminal (standard input is none); without one quorb runs only "
          "/SPLIT and NUMBER\n",
          stderr);
      return 1;
    }
    quorb::run_interactive(command_line);
  }
  terminal::start("quorb");
  quorb::run_interactive(command_line);
}
