// A fresh headless PC and toolkit for every test, and short ways to read
// cells back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/screen/conio.h"
#include "platform/screen/headless.h"
#include "platform/screen/screen.h"

namespace uitest {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts over on a screen of the given shape (the fixture starts 25 rows).
  void restart(const headless::Options& options);
};

inline std::uint8_t ch(int col, int row) { return screen::at(col, row).ch; }
inline std::uint8_t attr(int col, int row) { return screen::at(col, row).attr; }
// Characters of a row as bytes of code page 437.
std::string bytes(int col, int row, int len);
// Attributes of a row.
std::vector<std::uint8_t> attrs(int col, int row, int len);
std::vector<screen::Cell> snapshot();
// Fills the screen with a pattern in which every cell differs, so that a
// cell put back in the wrong place shows.
void fill_pattern();

// Runs `body` in a child process on the headless PC; the body ends the
// program (through platform::terminate). What the child appended to
// `report()` comes back with the exit code.
struct ChildResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string report;
};
ChildResult run_in_child(const std::function<void()>& body);
std::string& report();

}  // namespace uitest
