// A program that calls an entry point without any set-up call gets the same
// files and the same console text as one that makes the set-up first: the
// codec's tables are there from the start.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs the helper in `dir` as a fresh process.
Outcome run_alone(const fs::path& dir, const std::string& args) {
  const std::string cmd = "cd '" + dir.string() + "' && exec " CODEC_ALONE " " + args;
  Outcome r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) r.out.append(buf.data(), n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The two directories hold the same names with the same bytes.
void expect_same_files(const fs::path& a, const fs::path& b) {
  const std::vector<std::string> names = testsupport::list_dir(a);
  ASSERT_EQ(names, testsupport::list_dir(b));
  for (const std::string& name : names)
    EXPECT_TRUE(testsupport::read_file(a / name) == testsupport::read_file(b / name)) << name << " differs";
}

class NoSetUp : public testsupport::ScratchDir {
 protected:
  // One directory for each way of starting, both holding `file`.
  void prepare(const Bytes& file) {
    for (const char* d : {"alone", "set-up"}) {
      fs::create_directory(d);
      testsupport::write_file(fs::path(d) / "report.bin", file);
    }
  }
  // Runs `op` in both directories, alone and after the set-up: both succeed
  // with the same console text and leave the same files.
  void run_both(const std::string& op) {
    const Outcome alone = run_alone("alone", op);
    const Outcome set_up = run_alone("set-up", "--set-up " + op);
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(set_up.status, 0);
    EXPECT_EQ(alone.out, set_up.out);
    expect_same_files("alone", "set-up");
  }
};

TEST_F(NoSetUp, EncodeWritesTheSamePartsAsAfterTheSetUp) {
  prepare(testsupport::random_bytes(40000, 7));  // two parts
  run_both("encode report.bin");
  EXPECT_EQ(testsupport::list_dir("alone"), (std::vector<std::string>{"report.bin", "report.p01", "report.p02"}));
  // The code characters are the code's, not zero bytes.
  EXPECT_EQ(testsupport::read_file("alone/report.p01").find('\0'), std::string::npos);
}

TEST_F(NoSetUp, DecodeOfAFreshSetGivesTheFileBack) {
  const Bytes original = testsupport::random_bytes(40000, 8);
  prepare(original);
  ASSERT_EQ(run_alone("set-up", "--set-up encode report.bin").status, 0);
  for (const char* d : {"alone", "set-up"}) {
    fs::remove(fs::path(d) / "report.bin");
    if (std::string(d) == "alone")
      for (const char* part : {"report.p01", "report.p02"}) fs::copy_file(fs::path("set-up") / part, fs::path(d) / part);
  }
  run_both("decode report.p01");
  EXPECT_TRUE(testsupport::read_file("alone/report.bin") == original);
}

}  // namespace
