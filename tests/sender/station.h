// A station for the sender's suites (configuration, log, send job,
// corrections, queue release): a program directory (QUORB_HOME) and a
// terminal program's directory in a fresh temporary directory, the
// configuration set back to its first-start state, and the headless PC.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sender/send_job.h"
#include "tests/sender/ui_fixture.h"
#include "tests/support/testsupport.h"

namespace senderstation {

namespace fs = std::filesystem;
using testsupport::Bytes;

// The station's directories and settings, for a fixture with or without
// the screen: set_up in SetUp, tear_down in TearDown.
class StationDirs {
 public:
  void set_up();
  void tear_down();
  fs::path home;  // QUORB_HOME
  fs::path term;  // program_dir
  fs::path old_cwd;
  testsupport::TempDir tmp;
};

// The station on the headless PC.
class Station : public uitest::UiTest, public StationDirs {
 public:
  void SetUp() override;
  void TearDown() override;
};

// Runs `body` in a child that must end through warn_and_exit; every wait
// for a key is answered with Enter. The exit code, or -1.
int exit_code_of(const std::function<void()>& body);

// Fixture files beside the tests.
fs::path fixture(const std::string& name);

// The job the message suites send: PROG.ZIP as a bulletin to 7PLUS @ WW.
quorb::SendRequest prog_zip_job();
// The parts of a fixture set under core_fixtures/parts/ (three_label,
// single, ten, big) as the encoder reported them when it wrote them.
std::vector<quorb::JobPart> fixture_parts(const std::string& set);

using testsupport::lines_of;

}  // namespace senderstation
