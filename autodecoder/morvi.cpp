// Start-up and the order of a run: configuration, forward-file scan, walk of
// the 7PLUS directory, stale files, run report.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "platform/files/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/mailfile.h"
#include "platform/files/progdir.h"
#include "platform/files/sys.h"

namespace morvi {

FailureWatch::FailureWatch() : start_(dos::sys::failures_seen()) {}
bool FailureWatch::clean() const { return dos::sys::failures_seen() == start_; }

namespace {

void print_banner() {
  const char B = static_cast<char>(0xDB), L = static_cast<char>(0xDC), U = static_cast<char>(0xDF);
  auto row = [&](const char* pattern) {
    std::string s;
    for (const char* p = pattern; *p; ++p) s += *p == '#' ? B : *p == ',' ? L : *p == '\'' ? U : ' ';
    return s;
  };
  std::string banner = "\n\n";
  banner += row(" #, ,#  ,''',  #'',  #   #  #") + "\n";
  banner += row(" # ' #  #   #  #,,'  ', ,'  #") + "\n";
  banner += row(" '   '   '''   '  '    '    '") + "  " + kVersion + "\n";
  banner += std::string(" 7+ Autodecoding by vebrik ") + kReleaseDate + "\n";
  banner += std::string(38, static_cast<char>(0xCD)) + "\n";
  console::out(banner);
}

void print_help() {
  console::out(
      "morvi - unattended 7PLUS decoder\n\n"
      "usage: morvi [--plain] [--] FORWARDFILE [KEY]\n"
      "       morvi --status [--json]\n"
      "       morvi --check [FORWARDFILE]\n"
      "       morvi --help | --version\n\n"
      "Extracts every 7PLUS part, error report and correction file from the\n"
      "forward file into the 7PLUS directory, decodes complete sets into the\n"
      "decoded directory, mails correction requests and answers, removes stale\n"
      "files and mails a report of the run to the station's own callsign.\n\n"
      "KEY       private key of the go/stop markers (first four characters)\n"
      "--plain   lines for logs and the journal, UTF-8: the date and time, one\n"
      "          line for each part stored, file decoded or delivered and each\n"
      "          message mailed, a summary; no banner and no progress\n"
      "--status  what the station waits for: sets, metafiles, reports, files\n"
      "          not delivered, days before stale removal, mail waiting, last run\n"
      "--json    --status as one JSON object (fields in morvi(1))\n"
      "--check   every problem of the configuration and the environment, one\n"
      "          line each; exit status 0 when there is none\n"
      "--        ends the options: a forward file whose name begins with - follows\n\n"
      "Environment:\n"
      "  MORVI_HOME       program directory (MORVI.CFG, MORVI.TMP, QUORB.LOG);\n"
      "                   default: the directory of the executable, unless it is\n"
      "                   a system directory or not writable\n"
      "  MORVI_KEY        private key when none is given (default ZELK)\n"
      "  MORVI_LOCK_WAIT  seconds to wait for a locked mail file (0-60, default 60)\n"
      "  DOS_DRIVES       drive letters, e.g. C=/srv/ham/c;D=/srv/ham/d\n"
      "  FBBCONF          the mailbox's fbb.conf, for --check\n"
      "                   (default /etc/ax25/fbb/fbb.conf)\n\n"
      "Exit status: 0 after a run; 1 after the usage text, a fatal error, or\n"
      "when the forward file, a report or a message is kept for a later run\n"
      "(an I/O failure or a busy lock).\n");
}

// The classic text of a configuration that cannot be used, then what is
// wrong with it, each problem once.
int refuse_configuration(Run& run, const std::string& path, bool missing) {
  if (run.journal)
    journal_result(run, LOG_READ_ERROR, path);
  else
    console::outf("\n%s\n", result_text(LOG_READ_ERROR, path).c_str());
  console::flush();
  std::vector<std::string> problems;
  if (missing)
    problems.push_back(missing_config_problem(path));
  else
    check_config(path, problems);
  if (problems.empty()) problems.push_back(shown_path(path) + ": not every setting could be read; see morvi --check");
  for (const auto& p : problems) say_once(run, p);
  say_once(run, "the run does not start; morvi --check shows every problem of the station");
  return 1;
}

}  // namespace

int run(int argc, char** argv) {
  // Options may stand anywhere before "--"; what follows it is the forward
  // file and the key whatever they look like.
  std::vector<const char*> args;
  bool help = false, version = false, options_done = false, plain = false, status = false, json = false, check = false;
  const char* unknown = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (options_done || a.size() < 2 || a[0] != '-') {
      args.push_back(argv[i]);
    } else if (a == "--") {
      options_done = true;
    } else if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--version" || a == "-V") {
      version = true;
    } else if (a == "--plain") {
      plain = true;
      console::set_plain_lines(true);
    } else if (a == "--status") {
      status = true;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--check") {
      check = true;
    } else if (!unknown) {
      unknown = argv[i];
    }
  }
  if (help) {
    print_help();
    return 0;
  }
  if (version) {
    console::outf("morvi %s (Morvi %s)\n", STATION_VERSION, kVersion);
    return 0;
  }
  if (check && !unknown) return check_station(args.empty() ? nullptr : args[0]);
  if ((status || json) && !unknown) return show_status(json);
  Run run;
  dos::sys::reset_failures();
  if (plain && !args.empty() && !unknown) start_journal(run, args[0]);
  print_banner();
  if (args.empty() || unknown) {
    console::out(
        "\nFor use MORVI C:\\YOURDIR\\7PDATA.FWD {ZELK key}\nPriv key, default is ZELK\nSee doc file to config\a");
    console::flush();
    if (unknown) {
      console::end_plain_line();
      console::err(std::string("\nmorvi: unknown option ") + unknown +
                   " (a forward file whose name begins with - is given after --)\n");
    }
    return 1;
  }
  const char* key = std::getenv("MORVI_KEY");
  set_private_key(run, args.size() >= 2 ? args[1] : (key && *key ? key : "ZELK"));
  // A run that cannot work touches nothing: no report file, no lock, the
  // forward file as it is.
  std::vector<std::string> environment = environment_problems();
  if (const std::string fwd = forward_directory_problem(args[0]); !fwd.empty()) environment.push_back(fwd);
  for (const auto& p : environment) say_once(run, p);
  if (!environment.empty()) return 1;
  dos::mail::set_lock_wait_from_environment("MORVI_LOCK_WAIT");
  run.program_dir = platform::program_directory("MORVI_HOME");
  const std::string cfg = run.program_file("MORVI.CFG");
  if (!dos::file_exists(cfg)) return refuse_configuration(run, cfg, true);
  if (!read_decoder_config(run, cfg, false)) return refuse_configuration(run, cfg, false);
  print_summary(run);
  if (run.config.dir_7plus.empty()) {
    // Without a 7PLUS directory there is nowhere to put what arrives: the
    // forward file stays for a run with a working configuration.
    console::out("\nNo 7plus directory: nothing is extracted or decoded.\n");
  } else if (run.config.decoded_dir.empty()) {
    // Decoded files would have nowhere to go: what arrives is extracted
    // and waits for a run with a working configuration.
    scan_forward_file(run, args[0]);
    console::out("\nNo decoded directory: nothing is decoded.\n");
    run.keep_for_later();
  } else {
    scan_forward_file(run, args[0]);
    walk_7plus_directory(run);
    // A set this walk finished may have let held parts go.
    if (release_held_messages(run)) walk_7plus_directory(run);
    remove_stale_files(run);
  }
  int code = mail_run_report(run);
  if (dos::mail::a_lock_was_left()) {
    // The terminal program would wait an hour for it.
    notice(run, "\nA lock file could not be removed.\n");
    code = 1;
  }
  if (dos::sys::failures_seen() > 0) {
    // Whatever failed is still to do: the next run tries again.
    std::string text(1, '\n');
    text += std::to_string(dos::sys::failures_seen());
    text += " file operations failed; what they were for is left for the next run.\n";
    notice(run, text);
    run.keep_for_later();
  }
  if (code == 0 && run.work_kept) code = 1;
  console::flush();
  end_run(run, code);
  return code;
}

}  // namespace morvi
