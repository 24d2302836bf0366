// The command line's decision and "/SPLIT": each run moves one batch of
// queued messages (TST_MAIL.nnn) into the terminal program's import file
// once the previous batch has been imported.
//
// main() calls start_mode() with its arguments after the start-up
// steps that precede the mode (critical-error handler, the wrong-size
// QUORB.CFG removed). StartMode::split: `return run_split();` before any
// screen is drawn. StartMode::correction: after the main menu is drawn,
// send_correction(mode.message_number) (sender/correction.h).
#pragma once

#include <cstdint>
#include <string>

namespace quorb {

enum class StartMode { normal, vga, split, correction };

struct CommandLine {
  StartMode mode = StartMode::normal;
  std::uint32_t message_number = 0;  // correction: the leading digits (at most 9)
};

// Only the first argument counts: "/SPLIT" or "/VGA" in any case; one that
// begins with a digit asks for the correction of that message number.
CommandLine start_mode(int argc, const char* const* argv);

// "/SPLIT": load_config, then release_queue when the configuration is valid.
// Draws nothing and waits for no one; the result is the exit code:
// split_status of the release, or 22 when QUORB.CFG cannot be read or holds
// no valid configuration (a line on standard error says which file).
int run_split();

enum ReleaseResult {
  RELEASED = 0,         // one queue file became the import file
  QUEUE_EMPTY = 1,      // no queue file
  IMPORT_WAITING = 2,   // the import file still exists: nothing moved
  LOCKED = 3,           // a lock could not be had: nothing moved
  RENAME_FAILED = 4,    // the queue file could not be moved: nothing moved
  RENUMBER_FAILED = 5,  // a renumbering step failed (before the release: nothing released)
  LOCK_FAILED = 6,      // a lock file could not be created: nothing moved
};

// The exit status of "/SPLIT" for a release: 0 when it released a batch,
// had nothing to release or the import file still waits; 75 (try again
// later) when another program held a lock for the whole wait; 23, the code
// of a failed write, when a fault left work undone.
constexpr int kLockedStatus = 75;  // EX_TEMPFAIL
int split_status(ReleaseResult r);

// Moves the lowest TST_MAIL.nnn (001..254) of `program_dir` to TSTHWIN.IN
// (TSTHWIN) or MAIL.IN (any other type) without ever replacing that file,
// then renumbers the rest of the queue 001.. in their order, closing every
// gap. A queue with a gap (a renumbering a fault cut short) is closed up
// first, before anything is released. Each step is a rename that never
// replaces, lowest number first, so a later run can finish whatever a fault
// stopped. Runs under the import file's and the queue's locks. `why`, when
// given, says what failed (host path and reason) for a result other than
// RELEASED, QUEUE_EMPTY and IMPORT_WAITING.
ReleaseResult release_queue(const std::string& program_dir, std::string* why = nullptr);

}  // namespace quorb
