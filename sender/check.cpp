// quorb --check: reads QUORB.CFG and the environment as a start of quorb
// would, changes nothing (an invalid QUORB.CFG is named, not deleted), and
// names every problem on its own line.
#include "sender/check.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/dosfs.h"
#include "platform/files/mailfile.h"
#include "platform/files/progdir.h"
#include "platform/files/textfile.h"
#include "sender/config.h"
#include "sender/messages.h"

namespace quorb {
namespace {

// Gives the first fault found as a whole line for the operator, or an empty text. A QUORB_HOME
// that is set and not empty is judged alone; the search for the executable's directory counts only
// when the variable is unset or empty.
std::string home_problem() {
  const char* home = std::getenv("QUORB_HOME");
  if (home && *home) {
    const int err = dos::access_error(home, true);
    if (err == ENOENT)
      return std::string("QUORB_HOME names ") + home +
             ", which does not exist; set QUORB_HOME to the station's directory";
    // Access result 0 does not prove a directory, so it still needs the second test. Both named
    // cases come before the general one below, which would blame missing write permission for
    // them.
    if (err == ENOTDIR || (err == 0 && !dos::is_directory(home)))
      return std::string("QUORB_HOME names ") + home +
             ", which is not a directory; set QUORB_HOME to the station's directory";
    if (err != 0)
      return std::string("QUORB_HOME names ") + home + ", which this user cannot write: " + std::strerror(err) +
             "; quorb keeps QUORB.CFG and QUORB.LOG there: give the station's user write permission";
    return "";
  }
  if (platform::find_program_directory("QUORB_HOME").empty())
    return "QUORB_HOME is not set, and the directory of the executable is a system directory or not writable;"
           " set QUORB_HOME to the station's directory";
  return "";
}

// The record as a start reads it, without the deletion of an invalid one.
void check_record(std::vector<std::string>& out) {
  const std::string path = config_path();
  dos::StreamHandle f(dos::fopen(path, "rb"));
  if (!f) {
    out.push_back("no QUORB.CFG in " + platform::find_program_directory("QUORB_HOME") +
                  "; start quorb in a terminal and fill in its configuration");
    return;
  }
  std::array<std::uint8_t, kConfigSize> record{};
  const std::size_t got = dos::fread(record.data(), 1, record.size(), f);
  std::uint8_t more = 0;
  const bool longer = dos::fread(&more, 1, 1, f) == 1;
  SenderConfig c;
  if (got != kConfigSize || longer || !decode_config(record, c)) {
    out.push_back(dos::host_path(path) + " is not a valid configuration (" + std::to_string(kConfigSize) +
                  " bytes with quorb's signature and a callsign); quorb deletes it at its next start:"
                  " fill in the configuration again");
    return;
  }
  // derive_values() and load_auto7p_config() work on the global, so the decoded record has to be
  // there first. The separator added next stays in memory: nothing in this function writes the
  // file.
  config = c;
  if (config.program_dir.empty() || (config.program_dir.back() != '\\' && config.program_dir.back() != '/'))
    config.program_dir += '/';
  derive_values();
  const std::string where = dos::host_path(path) + ", program directory: ";
  if (!dos::is_directory(config.program_dir)) {
    out.push_back(where + config.program_dir +
                  " does not exist; set it to the directory of the terminal program or mailbox import file");
    return;
  }
  // This load replaces config.program_dir and auto7p.output_file, so it runs after the record's
  // own directory has been tested and before the import path is asked for.
  if (config.program_type == AUTO7P && load_auto7p_config() != 0) {
    out.push_back(dos::host_path(auto7p_cfg_path()) +
                  " (AUTO7P's configuration) is missing or has fewer than"
                  " seven lines; AUTO7P names the output file there");
    return;
  }
  const std::string import = import_file_path();
  // A lock problem takes the place of the write test, so the import file gives one line at most. A
  // missing import file passes in silence; only one that exists is tested for writing.
  if (const std::string lock = dos::mail::lock_problem(import); !lock.empty())
    out.push_back(dos::host_path(path) + ", import file " + import + ": " + lock);
  else if (dos::file_exists(import))
    if (const int err = dos::access_error(import, true))
      out.push_back(dos::host_path(path) + ", import file " + dos::host_path(import) +
                    ": cannot be written: " + std::strerror(err));
}

}  // namespace

int check_configuration() {
  std::vector<std::string> out;
  if (const std::string home = home_problem(); !home.empty()) out.push_back(home);
  for (const auto& p : dos::drive_map_problems()) out.push_back(p);
  // The record is looked at only when home and drive map gave no problem: its path is built from
  // the home directory, so its messages would merely follow from the first fault.
  if (out.empty()) check_record(out);
  for (const auto& p : out) std::printf("quorb: %s\n", p.c_str());
  if (out.empty()) std::printf("quorb: %s and the environment are in order\n", dos::host_path(config_path()).c_str());
  std::fflush(stdout);
  return out.empty() ? 0 : 1;
}

}  // namespace quorb
