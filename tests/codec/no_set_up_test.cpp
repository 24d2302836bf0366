// A program that calls an entry point as the first thing it does gets the
// same files and says the same as a process that has called the codec
// before: the codec needs no set-up, its tables are there from the start.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "tests/support/codec_calls.h"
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
  // In the C locale the console gets the code page 437 bytes the codec says.
  const std::string cmd = "cd '" + dir.string() + "' && LC_ALL=C LC_CTYPE=C LANG=C exec " CODEC_ALONE " " + args;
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
  // One directory for each way of calling, both holding `file`.
  void prepare(const Bytes& file) {
    for (const char* d : {"alone", "in-process"}) {
      fs::create_directory(d);
      testsupport::write_file(fs::path(d) / "report.bin", file);
    }
  }
  // Runs `op` on `path` in both directories, in a fresh process and in this
  // one: both succeed, say the same and leave the same files.
  void run_both(const std::string& op, const std::string& path) {
    const Outcome alone = run_alone("alone", op + " " + path);
    testsupport::RecordingSink sink;
    const codec::Place here{"in-process"};
    const codec::CodecResult r = op == "encode" ? codec::encode(here, path, 0, 0, {}, sink).code
                                                : codec::decode(here, path, false, {}, sink).code;
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(r, codec::CR_OK);
    EXPECT_EQ(alone.out, sink.text());
    expect_same_files("alone", "in-process");
  }
};

TEST_F(NoSetUp, EncodeWritesTheSamePartsAsAfterTheSetUp) {
  prepare(testsupport::random_bytes(40000, 7));  // two parts
  run_both("encode", "report.bin");
  EXPECT_EQ(testsupport::list_dir("alone"), (std::vector<std::string>{"report.bin", "report.p01", "report.p02"}));
  // The code characters are the code's, not zero bytes.
  EXPECT_EQ(testsupport::read_file("alone/report.p01").find('\0'), std::string::npos);
}

TEST_F(NoSetUp, DecodeOfAFreshSetGivesTheFileBack) {
  const Bytes original = testsupport::random_bytes(40000, 8);
  prepare(original);
  ASSERT_EQ(run_alone("in-process", "encode report.bin").status, 0);
  for (const char* d : {"alone", "in-process"}) {
    fs::remove(fs::path(d) / "report.bin");
    if (std::string(d) == "alone")
      for (const char* part : {"report.p01", "report.p02"})
        fs::copy_file(fs::path("in-process") / part, fs::path(d) / part);
  }
  run_both("decode", "report.p01");
  EXPECT_TRUE(testsupport::read_file("alone/report.bin") == original);
}

}  // namespace
