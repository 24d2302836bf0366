// 7pcodec as scripts see it: exit status, standard output and error, files
// in the current directory.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

// What a script can observe of one call; status is -1 if the program did not exit by itself, for
// example when a signal ended it.
struct Outcome {
  int status;
  std::string out, err;
};

// Runs the program through the shell in the current directory, so the arguments are split and
// quoted by shell rules. Standard output comes back through the pipe; standard error takes a
// detour through a file, which keeps the two apart.
Outcome run(const std::string& args) {
  const std::string cmd = std::string(CODEC_EXE) + " " + args + " 2>stderr.txt";
  Outcome r{};
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  // pclose waits for the program to end, so stderr.txt is complete when it is read below.
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = testsupport::read_file("stderr.txt");
  // Removed at once, so that tests which list the directory see only what the program itself left
  // there.
  std::filesystem::remove("stderr.txt");
  return r;
}

// Each test gets its own empty current directory, which the program started by run() inherits;
// relative names therefore mean the same file to both.
class Cli : public testsupport::ScratchDir {};

TEST_F(Cli, HelpAndVersion) {
  Outcome h = run("--help");
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("usage: 7pcodec encode"), std::string::npos);
  EXPECT_NE(h.out.find("  11  decoded with lines missing"), std::string::npos);
  EXPECT_EQ(h.err, "");
  Outcome v = run("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("7pcodec ") + STATION_VERSION + "\n");
}

struct BadLine {
  const char* args;
  const char* why;
};
class CliUsage : public Cli, public ::testing::WithParamInterface<BadLine> {};
TEST_P(CliUsage, ExitsWith64AndUsageOnStderr) {
  Outcome r = run(GetParam().args);
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find(std::string("7pcodec: ") + GetParam().why + "\nusage: 7pcodec encode"), 0u) << r.err;
  EXPECT_EQ(testsupport::list_dir("."), std::vector<std::string>{});
}
INSTANTIATE_TEST_SUITE_P(
    Lines, CliUsage,
    ::testing::Values(BadLine{"", "no command"}, BadLine{"frobnicate x", "unknown command frobnicate"},
                      BadLine{"encode", "encode needs a file"}, BadLine{"encode -b", "-b needs a number of bytes"},
                      BadLine{"encode -b 12x f", "-b needs a number of bytes"},
                      BadLine{"encode -b -5 f", "-b needs a number of bytes"},
                      BadLine{"encode -p 99999 f", "-p needs a part number"},
                      BadLine{"encode -q f", "unknown option -q"},
                      BadLine{"encode --quiet f", "unknown option --quiet"},
                      BadLine{"encode --block f", "-b needs a number of bytes"}, BadLine{"encode a b", "one file only"},
                      BadLine{"encode -- -b 9", "one file only"}, BadLine{"decode", "expected one file"},
                      BadLine{"decode a b", "expected one file"}, BadLine{"decode -b 9 a", "decode takes no -b or -p"},
                      BadLine{"correct", "expected one file"}, BadLine{"-- --help", "unknown command --help"}));

// The usual forms of a command line: short options with or without a space,
// long options with "=" or a space, options after the file, "--" before a
// file whose name begins with "-". Each cuts the same file into three parts.
struct Spelling {
  const char* args;
  const char* part1;
};
class CliSpelling : public Cli, public ::testing::WithParamInterface<Spelling> {};
TEST_P(CliSpelling, CutsTheFileIntoThreeParts) {
  const testsupport::Bytes file = testsupport::random_bytes(10000, 6);
  testsupport::write_file("NAME.DAT", file);
  testsupport::write_file("-NAME.DAT", file);
  Outcome r = run(GetParam().args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string p1 = GetParam().part1;
  const std::string stem = p1.substr(0, p1.size() - 2);
  for (const char* n : {"01", "02", "03"}) EXPECT_TRUE(testsupport::exists(stem + n)) << stem + n;
  EXPECT_FALSE(testsupport::exists(stem + "04"));
  EXPECT_NE(testsupport::read_file(p1).find(" go_7+. 001 of 003 "), std::string::npos);
}
INSTANTIATE_TEST_SUITE_P(Forms, CliSpelling,
                         ::testing::Values(Spelling{"encode -b4960 NAME.DAT", "name.p01"},
                                           Spelling{"encode -b 4960 NAME.DAT", "name.p01"},
                                           Spelling{"encode --block=4960 NAME.DAT", "name.p01"},
                                           Spelling{"encode --block 4960 NAME.DAT", "name.p01"},
                                           Spelling{"encode NAME.DAT -b4960", "name.p01"},
                                           Spelling{"-b4960 encode NAME.DAT", "name.p01"},
                                           Spelling{"encode -b4960 -p0 NAME.DAT", "name.p01"},
                                           Spelling{"encode -b4960 -- -NAME.DAT", "-name.p01"}));

TEST_F(Cli, HelpAndVersionAnywhereBeforeTheEnd) {
  // None of the files named here exists, yet the status is 0, because help is answered before the
  // command is looked at. With both options given, help wins over version.
  for (const char* args : {"encode --help", "encode -b 4960 NAME.DAT -h", "decode x --help", "--help --version"}) {
    Outcome h = run(args);
    EXPECT_EQ(h.status, 0) << args;
    EXPECT_EQ(h.out.find("7pcodec - 7PLUS encoder"), 0u) << args;
  }
  for (const char* args : {"correct --version", "-V", "encode --version NAME.DAT"}) {
    Outcome v = run(args);
    EXPECT_EQ(v.status, 0) << args;
    EXPECT_EQ(v.out, std::string("7pcodec ") + STATION_VERSION + "\n") << args;
  }
  // After "--" they are names of files.
  Outcome f = run("encode -- --help");
  // Status 2 comes from the codec, not 64 from the command line check: the line itself is well
  // formed and only the file is absent.
  EXPECT_EQ(f.status, 2);
  EXPECT_EQ(f.err, "7pcodec: encode --help: no such file (status 2)\n");
  EXPECT_EQ(testsupport::list_dir("."), std::vector<std::string>{});
}

// Every failure the codec returns is named on standard error in one line:
// the command, the file, the reason and the status.
struct Failure {
  const char* args;
  int status;
  const char* err;
};
class CliFailure : public Cli, public ::testing::WithParamInterface<Failure> {};
// All three input files are made for every case, so that a case differs from the others only in
// its arguments.
TEST_P(CliFailure, OneLineOnStderr) {
  testsupport::write_file("JUNK.TXT", "hello\r\n");
  // One byte more than 255 parts of 62 bytes can hold: 255 * 62 = 15810.
  testsupport::write_file("BIG.BIN", testsupport::random_bytes(15811, 4));
  testsupport::write_file("NAME.DAT", testsupport::random_bytes(10000, 4));
  Outcome r = run(GetParam().args);
  EXPECT_EQ(r.status, GetParam().status);
  EXPECT_EQ(r.err, GetParam().err);
}
// Status 2 has two wordings: a name that is not there gives "no such file", while JUNK.TXT exists
// and so gets the codec's general text for that status. Part 4 is out of range because 10000 bytes
// at 4960 a part make only three. The options do not appear in the message, just the command and
// the file.
INSTANTIATE_TEST_SUITE_P(
    Results, CliFailure,
    ::testing::Values(Failure{"encode nosuch.bin", 2, "7pcodec: encode nosuch.bin: no such file (status 2)\n"},
                      Failure{"decode NOSUCH.P01", 2, "7pcodec: decode NOSUCH.P01: no such file (status 2)\n"},
                      Failure{"decode JUNK.TXT", 2, "7pcodec: decode JUNK.TXT: a file cannot be opened (status 2)\n"},
                      Failure{"correct JUNK.TXT", 7,
                              "7pcodec: correct JUNK.TXT: error report, correction file or index block not valid "
                              "(status 7)\n"},
                      Failure{"encode -b 4960 -p 4 NAME.DAT", 1,
                              "7pcodec: encode NAME.DAT: wrong length, part number out of range, or write failed "
                              "(status 1)\n"},
                      Failure{"encode -b 62 BIG.BIN", 8,
                              "7pcodec: encode BIG.BIN: the file would need more than 255 parts (status 8)\n"}));

// For logs: no bell, and each line that carriage returns overwrite once, in
// its last state without the padding; without the option the bytes are the
// codec's own.
TEST_F(Cli, PlainLinesForLogs) {
  setenv("LC_ALL", "C", 1);  // the bytes of code page 437, not their glyphs
  testsupport::write_file("NAME.DAT", testsupport::random_bytes(10000, 4));
  Outcome plain = run("--plain encode -b 4960 NAME.DAT");
  EXPECT_EQ(plain.status, 0);
  // Of the three progress lines only the last state remains, and the blanks that follow "OK" in
  // the raw output are gone.
  EXPECT_EQ(plain.out, "Encoding name.p03 Split 003 of 003.\nAll encoded OK\n");

  testsupport::write_file("JUNK.COR", "hello\r\n");
  const std::string rule(13, '\xC4');
  const std::string tail = "Can't calculate CRC\nString '7PLUS corr' not found in 'JUNK.COR'.\nBreak.\n";
  Outcome bytes = run("correct JUNK.COR");
  EXPECT_EQ(bytes.status, 7);
  // The bell before the tail is the only byte in which this output differs from the plain one
  // below.
  EXPECT_EQ(bytes.out, "\n" + rule + "\nCorrection...\n" + rule + "\n\n\n\a" + tail);
  Outcome lines = run("correct --plain JUNK.COR");
  EXPECT_EQ(lines.status, 7);
  EXPECT_EQ(lines.out, "\n" + rule + "\nCorrection...\n" + rule + "\n\n\n" + tail);
  unsetenv("LC_ALL");
}

TEST_F(Cli, EncodeWritesPartsHereAndExitsWithTheResult) {
  std::filesystem::create_directory("src");
  testsupport::write_file("src/NAME.DAT", testsupport::random_bytes(10000, 4));
  Outcome r = run("encode -b 4960 src/NAME.DAT");
  EXPECT_EQ(r.status, 0);
  // The input lies in src, but the parts land in the current directory, under the bare file name
  // without its path.
  EXPECT_EQ(testsupport::list_dir("."), (std::vector<std::string>{"name.p01", "name.p02", "name.p03", "src"}));
  // Each progress line ends in a carriage return, so on a terminal the next one overwrites it; the
  // blanks after "OK" cover what is left of the longer line.
  EXPECT_EQ(r.out,
            "Encoding name.p01 Split 001 of 003.\rEncoding name.p02 Split 002 of 003.\r"
            "Encoding name.p03 Split 003 of 003.\r\n\rAll encoded OK     \r");

  // From here on only the exit status counts: 0 for a part within range, 1 for part 4 of 3, 2 for
  // a file that is not there and 8 for a file that would need 256 parts.
  Outcome one = run("encode -b 4960 -p 2 src/NAME.DAT");
  EXPECT_EQ(one.status, 0);
  Outcome out_of_range = run("encode -b 4960 -p 4 src/NAME.DAT");
  EXPECT_EQ(out_of_range.status, 1);
  Outcome missing = run("encode nothing.here");
  EXPECT_EQ(missing.status, 2);
  testsupport::write_file("big.bin", testsupport::random_bytes(15811, 4));
  EXPECT_EQ(run("encode -b 62 big.bin").status, 8);
}

// Follows one file through loss, report, correction and repair. The steps depend on each other:
// each leaves in a directory the file that the next one needs, so their order cannot be changed.
TEST_F(Cli, CorrectionRoadExitsWithEachResult) {
  // The sender keeps the file; the receiver lost line 7 of part 1.
  std::filesystem::create_directories("sender");
  const testsupport::Bytes file = testsupport::random_bytes(10000, 5);
  testsupport::write_file("sender/NAME.DAT", file);
  EXPECT_EQ(run("encode -b 4960 sender/NAME.DAT").status, 0);
  testsupport::Bytes p01 = testsupport::read_file("name.p01");
  const std::size_t line7 = 71 * 8;  // after the header and lines 0 to 6
  // Takes out exactly one line of 71 bytes, starting at offset 568, so the lines behind it stay
  // whole.
  p01.erase(line7, 71);
  testsupport::write_file("name.p01", p01);
  // Status 11 still counts as progress: besides the error report, the decoder leaves the metafile
  // name.7mf, which the correction works on later.
  EXPECT_EQ(run("decode name.p01").status, 11);
  ASSERT_TRUE(testsupport::exists("name.err"));

  // The original is looked up in the current directory of the call.
  std::filesystem::rename("name.err", "sender/NAME.ERR");
  // The report is found by its path, but NAME.DAT is not in the directory of the call, so the
  // result is 2 and no correction is written.
  EXPECT_EQ(run("encode sender/NAME.ERR").status, 2);
  EXPECT_FALSE(testsupport::exists("name.cor"));
  std::filesystem::current_path("sender");
  // A part number other than 0 is refused when the file is an error report; the same call without
  // -p succeeds.
  EXPECT_EQ(run("encode -b 4960 -p 2 NAME.ERR").status, 1);
  EXPECT_EQ(run("encode -b 4960 NAME.ERR").status, 0);
  std::filesystem::current_path(dir);

  // A correction damaged on the way is refused and changes nothing.
  testsupport::Bytes cor = testsupport::read_file("sender/name.cor");
  testsupport::Bytes damaged = cor;
  // The marker is six characters long, so offset 10 hits the fifth character behind it. Flipping
  // one bit keeps the length and the layout, which leaves only the content wrong.
  damaged[damaged.find(" L007:") + 10] ^= 1;
  testsupport::write_file("NAME.COR", damaged);
  // Kept from before the refused call, to prove that the metafile is the same byte for byte
  // afterwards.
  const testsupport::Bytes meta = testsupport::read_file("name.7mf");
  Outcome refused = run("correct NAME.COR");
  EXPECT_EQ(refused.status, 7);
  EXPECT_NE(refused.out.find("'NAME.COR' is corrupted. Break."), std::string::npos) << refused.out;
  EXPECT_EQ(testsupport::read_file("name.7mf"), meta);

  testsupport::write_file("NAME.COR", cor);
  // The intact correction still works after the refused one, restores the sender's bytes and uses
  // up the metafile.
  Outcome ok = run("correct NAME.COR");
  EXPECT_EQ(ok.status, 0);
  EXPECT_NE(ok.out.find("Correction successful! 'name.dat', 10000 bytes."), std::string::npos) << ok.out;
  EXPECT_EQ(testsupport::read_file("name.dat"), file);
  EXPECT_FALSE(testsupport::exists("name.7mf"));
}

}  // namespace

// A file that grows while it is encoded (a logbook still being written) is
// refused with status 1 and one line that says why; no part of it is left.
// The growth comes at a fixed read of the file, by a preloaded library.
TEST_F(Cli, FileThatGrowsWhileEncodedIsRefused) {
  const std::string data = testsupport::random_bytes(40000, 6);
  struct Case {
    const char* args;
    const char* at_read;
  };
  for (const Case c : {Case{"encode -b 4960 LOG.TXT", "2"}, Case{"encode LOG.TXT", "1"}}) {
    SCOPED_TRACE(c.args);
    testsupport::write_file("LOG.TXT", data.substr(0, c.at_read[0] == '1' ? 20000 : 40000));
    setenv("LD_PRELOAD", CHANGE_ON_READ, 1);
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    setenv("CHANGE_FILE", "LOG.TXT", 1);
    setenv("CHANGE_AT_READ", c.at_read, 1);
    Outcome r = run(c.args);
    unsetenv("LD_PRELOAD");
    unsetenv("CHANGE_FILE");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "7pcodec: encode LOG.TXT: the file changed while it was encoded; no part written (status 1)\n");
    EXPECT_EQ(testsupport::list_dir("."), std::vector<std::string>{"LOG.TXT"});
    EXPECT_EQ(testsupport::read_file("LOG.TXT").size(), (c.at_read[0] == '1' ? 20001u : 40001u));
  }
  // Once it stands still it encodes.
  EXPECT_EQ(run("encode -b 4960 LOG.TXT").status, 0);
}

// Every name a sender may give its file travels in a header that the
// decoder reads back: a caret, a name of an extension alone, UTF-8 names
// whose second bytes lose bit 7 to a TAB, an LF, a CR or a Ctrl-Z.
struct TravelCase {
  const char* test;
  const char* file;     // as the sender's disk holds it
  const char* part1;    // the first part file written
  const char* decoded;  // the file the decoder writes
};
class CliNames : public Cli, public ::testing::WithParamInterface<TravelCase> {};
TEST_P(CliNames, DecodeWhatTheyEncoded) {
  const TravelCase& c = GetParam();
  const testsupport::Bytes file = testsupport::random_bytes(10000, 8);
  std::filesystem::create_directory("in");
  testsupport::write_file(std::string("in/") + c.file, file);
  Outcome e = run(std::string("--plain encode -b 4960 'in/") + c.file + "'");
  ASSERT_EQ(e.status, 0) << e.err;
  Outcome d = run(std::string("--plain decode -- '") + c.part1 + "'");
  EXPECT_EQ(d.status, 0) << d.out << d.err;
  EXPECT_EQ(d.err, "");
  EXPECT_EQ(testsupport::read_file(c.decoded), file);
  // The parts stay beside it.
  const std::string stem = std::string(c.part1).substr(0, std::string(c.part1).size() - 2);
  std::vector<std::string> left = {c.decoded, "in", stem + "01", stem + "02", stem + "03"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(testsupport::list_dir("."), left);
}
INSTANTIATE_TEST_SUITE_P(Travel, CliNames,
                         ::testing::Values(TravelCase{"Caret", "a^b.zip", "a_b.p01", "a_b.zip"},
                                           TravelCase{"LeadingPoint", ".bashrc", ".p01", "_bas"},
                                           TravelCase{"LeadingCaret", "^x.txt", "_x.p01", "_x.txt"},
                                           TravelCase{"Utf8Tab", "\xC3\x89T\xC3\x89.TXT", "C_tC_.p01", "c_tc_.txt"},
                                           TravelCase{"Utf8LineFeed", "\xC3\x8ATRE.TXT", "C_tre.p01", "c_tre.txt"},
                                           TravelCase{"Utf8Return", "\xC3\x8DNDICE.TXT", "C_ndice.p01", "c_ndice.txt"},
                                           TravelCase{"Utf8CtrlZ", "\xC3\x9ALTIMO.TXT", "C_ltimo.p01", "c_ltimo.txt"}),
                         [](const auto& test) { return std::string(test.param.test); });
