// The mail of a station under faults: a forward file with the parts of two
// files (one with a lost line and the correction for it), an error report
// about a file this station sent, and the correction for a file an earlier
// run left waiting beside the part of another file of the same base name
// (held until the first is done); the checks of what must survive; and runs
// of morvi in a child process, so that a run that ends the program or dies
// leaves the test standing.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/autodecoder/station.h"

namespace faults {

namespace fs = std::filesystem;
using station::Bytes;

using station::lines_of;
// A part with code line `index` (counted from the header line, 1 = first code line) removed.
Bytes without_code_line(const Bytes& part, std::size_t index);

// The result of one run in a child process.
struct ChildRun {
  int exit_code = -1;  // -1: the child did not exit (a signal)
  int calls_seen = 0;  // calls of the faulted kind the child made
};
// One injected failure: the Nth call of `kind` fails with `err` (and every
// later one when `sticky`). An empty kind injects nothing.
struct Fault {
  std::string kind;
  int n = 0;
  int err = 0;
  bool sticky = false;
  std::string text() const;
};
// Runs `body` in a child process with the fault in place (standard output
// and error go to /dev/null); its result is the child's exit code.
ChildRun run_in_child(const Fault& fault, const std::function<int()>& body);

// The kinds of file-system call the sweep fails, and the errors it uses.
const std::vector<std::string>& sweep_kinds();
int sweep_error(int n);  // ENOSPC, EIO, EACCES in turn

class MailScenario {
 public:
  MailScenario();
  // morvi in the current process (call it in a child): the result is the exit code.
  int run_morvi() const;
  // What must hold after any run, faulted or not: whole messages in the
  // import file and the queue, valid metafiles, no part cut short. "" when
  // all holds, else what does not.
  std::string after_any_run() const;
  // What must hold once the work is done: both files delivered byte for
  // byte, the report answered, the forward file gone, no lock anywhere.
  std::string work_done() const;
  void reset();  // the station as before the first run

  station::Station st;
  Bytes alpha, beta, gamma, delta_bin, delta_key;
  fs::path sent_dir;
  Bytes forward;
  std::map<std::string, Bytes> waiting;  // the 7PLUS directory an earlier run left
};

}  // namespace faults
