// A station for the sender's configuration, log and send-job suites: a
// program directory (QUORB_HOME) and a terminal program's directory in a
// fresh temporary directory, the configuration set back to its first-start
// state, and the headless PC.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sender/send_job.h"
#include "tests/sender/ui_fixture.h"
#include "tests/support/testsupport.h"

namespace coretest {

namespace fs = std::filesystem;
using testsupport::Bytes;

class Station : public uitest::UiTest {
 public:
  void SetUp() override;
  void TearDown() override;
  fs::path home;  // QUORB_HOME
  fs::path term;  // program_dir
  fs::path old_cwd;
  testsupport::TempDir tmp;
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

// Lines of a CR LF file.
std::vector<std::string> lines_of(const Bytes& b);

}  // namespace coretest
