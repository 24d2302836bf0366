// Dialog tests on the headless PC: a script of keys, clicks and screen
// checks that runs whenever the program waits for input with nothing
// queued, golden screens (text and attributes, compared whole), and a set
// of DOS drives in a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui_fixture.h"

namespace screens {

// The whole screen: its text, an empty line, its attributes.
std::string dump();
// Compares dump() with tests/sender/screens/<name>.txt; with
// QUORB_GOLDEN_UPDATE=1 in the environment the file is written instead (to
// be read against the screen's description before it is committed).
void expect_screen(const std::string& name);
// The same for a dump taken elsewhere (in a child process).
void expect_dump(const std::string& name, const std::string& now);

class Script {
 public:
  Script& key(std::uint16_t code);
  Script& type(const std::string& text);
  Script& click(int col, int row, int button = 0);
  Script& move(int col, int row);
  Script& shot(const std::string& name);  // a golden screen at this point
  Script& call(std::function<void()> f);  // a look at the state at this point
  Script& pause(int passes);              // lets the program run that many waits
  // Installs the script; its steps run one by one as the program waits.
  void start();
  bool finished() const { return next_ >= steps_.size(); }

 private:
  std::vector<std::function<bool()>> steps_;  // true when the step is done
  std::size_t next_ = 0;
};

// A 25-row headless PC with a mouse, a grey screen, and DOS drives on
// directories of a scratch directory: drive_dir('C') is C:'s root. Kinds
// of file system are fixed per drive (local unless set with fs_type).
class DriveTest : public uitest::UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Sets DOS_DRIVES to the letters given (each its own directory, or an
  // alias of another letter as "B=A") and makes C: current at its root.
  void drives(const std::vector<std::string>& letters);
  std::filesystem::path drive_dir(char letter) const;
  void fs_type(char letter, long magic);
  // Creates a file of `size` bytes or a directory, dated (local time).
  void file(const std::filesystem::path& p, std::size_t size, int y, int mo, int d, int h, int mi);
  void dir(const std::filesystem::path& p, int y, int mo, int d, int h, int mi);
  void date(const std::filesystem::path& p, int y, int mo, int d, int h, int mi);

  std::filesystem::path root;
  std::filesystem::path old_cwd;
  std::string old_env;
  bool had_env = false;
};

std::uint32_t dos_stamp(int y, int mo, int d, int h, int mi);

}  // namespace screens
