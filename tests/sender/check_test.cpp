// quorb --check on stations wrong in one way each: its lines, its status,
// and QUORB.CFG left as it was (a start would delete an invalid one).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "sender/config.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;

struct Station {
  // tmp has to stay the first member: home and mail are initialised from its path, and members are
  // initialised in the order of their declaration.
  testsupport::TempDir tmp;
  fs::path home = tmp.path() / "home", mail = tmp.path() / "mail";
  Station() {
    fs::create_directories(home);
    fs::create_directories(mail);
  }
  // Encodes the global quorb::config straight into the file instead of going through save_config,
  // so the record holds just these values, with no history update. The call is needed for the
  // record to count as valid. A second call replaces the file, which is how a case changes the
  // program directory.
  void write_config(const std::string& program_dir) const {
    quorb::set_first_start_defaults();
    quorb::config.callsign = "DL9AAA";
    quorb::config.program_dir = program_dir;
    const auto bytes = quorb::encode_config(quorb::config);
    write_file(home / "QUORB.CFG", std::string(bytes.begin(), bytes.end()));
  }
};

struct CheckCase {
  const char* name;
  // Runs after a valid configuration was written, so it only has to break one thing; null leaves
  // the files as they are.
  std::function<void(const Station&)> prepare;
  std::string env;
  int status;
  std::string lines;  // {HOME}, {TOP}
};

class QuorbCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(QuorbCheck, NamesEachProblemAndChangesNothing) {
  const CheckCase& c = GetParam();
  Station st;
  st.write_config((st.mail).string() + "/");
  if (c.prepare) c.prepare(st);
  auto fill = [&](std::string t) {
    // Each search starts again at the front, so a value that contained its own placeholder would
    // keep this loop going for ever.
    for (const auto& [k, v] : {std::pair<std::string, std::string>{"{HOME}", st.home.string()},
                               std::pair<std::string, std::string>{"{TOP}", st.tmp.path().string()}})
      for (std::size_t at; (at = t.find(k)) != std::string::npos;) t.replace(at, k.size(), v);
    return t;
  };
  // Looked up after prepare, so that a case which removes the file expects it to stay absent.
  const bool had_config = testsupport::exists(st.home / "QUORB.CFG");
  const std::string before = had_config ? read_file(st.home / "QUORB.CFG") : "";
  const fs::path out = st.tmp.path() / "out";
  // env applies its assignments from left to right, so a QUORB_HOME in c.env replaces the
  // station's. c.env stands unquoted because an empty one must add no argument: env would take ''
  // for the program to run.
  const std::string cmd = "cd '" + st.tmp.path().string() + "' && env -u DOS_DRIVES QUORB_HOME='" + st.home.string() +
                          "' " + fill(c.env) + " '" QUORB_EXE "' --check < /dev/null > '" + out.string() + "' 2>&1";
  const int status = std::system(cmd.c_str());
  // system returns a wait status, not the exit code; -1 marks an abnormal end and matches no case.
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status);
  EXPECT_EQ(read_file(out), fill(c.lines));
  EXPECT_EQ(testsupport::exists(st.home / "QUORB.CFG"), had_config);
  if (had_config) {
    EXPECT_EQ(read_file(st.home / "QUORB.CFG"), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stations, QuorbCheck,
    ::testing::Values(
        CheckCase{"AllWell", nullptr, "", 0, "quorb: {HOME}/QUORB.CFG and the environment are in order\n"},
        CheckCase{"HomeMissing", nullptr, "QUORB_HOME=/nonexist", 1,
                  "quorb: QUORB_HOME names /nonexist, which does not exist; set QUORB_HOME to the station's "
                  "directory\n"},
        CheckCase{"NoConfiguration", [](const Station& st) { fs::remove(st.home / "QUORB.CFG"); }, "", 1,
                  "quorb: no QUORB.CFG in {HOME}/; start quorb in a terminal and fill in its configuration\n"},
        CheckCase{"ConfigurationOfTheWrongSize",
                  [](const Station& st) { write_file(st.home / "QUORB.CFG", "too short"); }, "", 1,
                  "quorb: {HOME}/QUORB.CFG is not a valid configuration (534 bytes with quorb's signature and a "
                  "callsign); quorb deletes it at its next start: fill in the configuration again\n"},
        CheckCase{"ProgramDirectoryMissing",
                  [](const Station& st) { st.write_config((st.tmp.path() / "nomail").string() + "/"); }, "", 1,
                  "quorb: {HOME}/QUORB.CFG, program directory: {TOP}/nomail/ does not exist; set it to the "
                  "directory of the terminal program or mailbox import file\n"},
        CheckCase{"DrivesMalformed", nullptr, "DOS_DRIVES=X", 1,
                  "quorb: DOS_DRIVES: \"X\" is not a drive; write each as LETTER=/host/directory, separated by ; "
                  "(C=/srv/ham/c;D=/srv/ham/d)\n"}),
    [](const ::testing::TestParamInfo<CheckCase>& i) { return std::string(i.param.name); });

}  // namespace
