// QUORB.LOG: newest entry first, one line per file and path, lines not of
// two words dropped, long lines kept whole, and the old log never lost.
#include <gtest/gtest.h>

#include "platform/files/sys.h"
#include "sender/config.h"
#include "sender/log.h"
#include "tests/sender/station.h"

namespace {

using namespace senderstation;
using testsupport::read_file;
using testsupport::write_file;

class Log : public Station {
 protected:
  // The upper-case name used when a test creates the log itself; LogFoundInAnyCase bypasses it to
  // write a lower-case file.
  fs::path log() const { return home / "QUORB.LOG"; }
};

// One row of the table: path and entry are the arguments of add_to_log, after is the whole file
// expected. The name becomes the test's suffix, so it must be unique and made of letters, digits
// or underscores.
struct LogCase {
  const char* name;
  const char* before;  // "" = no log
  const char* path;
  const char* entry;
  const char* after;
};
class LogTable : public Log, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogTable, NewEntryOnTop) {
  const LogCase& c = GetParam();
  // An empty before writes no file, so FirstEntry covers creating the log, not adding to one of
  // zero length.
  if (*c.before) write_file(log(), c.before);
  ASSERT_EQ(quorb::add_to_log(c.path, c.entry), 0);
  EXPECT_EQ(read_file(log()), c.after);
  // The exact listing also fails if a temporary or lock file stays behind in home.
  EXPECT_EQ(testsupport::list_dir(home), std::vector<std::string>{"QUORB.LOG"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogTable,
    ::testing::Values(
        LogCase{"FirstEntry", "", "C:\\A\\PROG.ZIP", "PROG.ZIP", "PROG.ZIP      C:\\A\\PROG.ZIP\r\n"},
        LogCase{"SameFileTwiceStaysOnce", "PROG.ZIP      C:\\A\\PROG.ZIP\r\nOTHER.TXT     C:\\B\\OTHER.TXT\r\n",
                "C:\\A\\PROG.ZIP", "PROG.ZIP", "PROG.ZIP      C:\\A\\PROG.ZIP\r\nOTHER.TXT     C:\\B\\OTHER.TXT\r\n"},
        LogCase{"SameNameOtherDirectoryKeepsBoth", "PROG.ZIP      C:\\A\\PROG.ZIP\r\n", "C:\\B\\PROG.ZIP", "PROG.ZIP",
                "PROG.ZIP      C:\\B\\PROG.ZIP\r\nPROG.ZIP      C:\\A\\PROG.ZIP\r\n"},
        LogCase{"NameComparedWithoutCasePathExactly",
                "prog.zip      C:\\A\\PROG.ZIP\r\nPROG.ZIP      c:\\a\\prog.zip\r\n", "C:\\A\\PROG.ZIP", "PROG.ZIP",
                "PROG.ZIP      C:\\A\\PROG.ZIP\r\nPROG.ZIP      c:\\a\\prog.zip\r\n"},
        LogCase{"EmptyAndOneWordLinesDisappear", "\r\nLONELY\r\n   \r\nA.B           C:\\A.B\r\n\n\rX.Y /x.y\r\n",
                "/data/prog.zip", "PROG.ZIP", "PROG.ZIP      /data/prog.zip\r\nA.B           C:\\A.B\r\nX.Y /x.y\r\n"},
        LogCase{"LfAndCrLineEndsRead", "A.B C:\\A.B\nC.D C:\\C.D\rE.F C:\\E.F", "/x", "X",
                "X             /x\r\nA.B C:\\A.B\r\nC.D C:\\C.D\r\nE.F C:\\E.F\r\n"},
        LogCase{"PathWithBlankFoundAgain", "MY.ZIP        /data/my dir/my.zip\r\n", "/data/my dir/my.zip", "MY.ZIP",
                "MY.ZIP        /data/my dir/my.zip\r\n"},
        LogCase{"LongNameFillsTheField", "", "/d/ABCDEFGH.ZIP", "ABCDEFGH.ZIP", "ABCDEFGH.ZIP  /d/ABCDEFGH.ZIP\r\n"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Log, VeryLongLinesAreCopiedWholeAndFoundAgain) {
  // A long path, and a line far longer than any reader's buffer.
  std::string long_path(3000, 'p');
  long_path[0] = '/';
  const std::string tail(20000, 't');
  const std::string before =
      std::string("LONG.ZIP      ").append(long_path).append("\r\nB.ZIP /b.zip ").append(tail).append("\r\n");
  write_file(log(), before);
  ASSERT_EQ(quorb::add_to_log("/a.zip", "A.ZIP"), 0);
  // Comparing inside EXPECT_TRUE keeps a failure from printing over 20000 characters.
  EXPECT_TRUE(read_file(log()) == std::string("A.ZIP         /a.zip\r\n").append(before));
  // Sent again, each long entry is found and moved up.
  ASSERT_EQ(quorb::add_to_log(long_path, "LONG.ZIP"), 0);
  // The old B.ZIP line matches although another word follows its path. It is replaced as a whole,
  // so the expected text holds none of the 20000 t's.
  ASSERT_EQ(quorb::add_to_log("/b.zip", "B.ZIP"), 0);
  EXPECT_TRUE(
      read_file(log()) ==
      std::string("B.ZIP         /b.zip\r\nLONG.ZIP      ").append(long_path).append("\r\nA.ZIP         /a.zip\r\n"));
}

TEST_F(Log, ReaderCutsLinesAndNeverMakesExtraOnes) {
  write_file(log(), "FIRST.ZIP     " + std::string(500, 'x') + "\r\nSECOND.ZIP    /s\r\n\r\nTHIRD /t");
  const auto lines = quorb::read_log_lines(79);
  ASSERT_EQ(lines.size(), 4u);
  // 14 columns of name and blanks plus 65 of the 500 x's make 79; the other 435 are dropped, not
  // returned as a further line.
  EXPECT_EQ(lines[0], "FIRST.ZIP     " + std::string(65, 'x'));
  EXPECT_EQ(lines[1], "SECOND.ZIP    /s");
  // The reader keeps an empty line, where add_to_log would drop it.
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "THIRD /t");
  // The second argument caps the number of lines returned.
  EXPECT_EQ(quorb::read_log_lines(79, 2).size(), 2u);
  fs::remove(log());
  // A missing log reads as no lines.
  EXPECT_TRUE(quorb::read_log_lines().empty());
}

TEST_F(Log, LeftOverTemporaryLinkIsNotFollowed) {
  write_file(tmp.path() / "victim", "precious");
  // Writing the temporary file through this link would overwrite victim; the listing below checks
  // that the link itself is gone too.
  fs::create_symlink(tmp.path() / "victim", home / "7LOG$$.TMP");
  ASSERT_EQ(quorb::add_to_log("/a.zip", "A.ZIP"), 0);
  EXPECT_EQ(read_file(tmp.path() / "victim"), "precious");
  EXPECT_EQ(read_file(log()), "A.ZIP         /a.zip\r\n");
  EXPECT_EQ(testsupport::list_dir(home), std::vector<std::string>{"QUORB.LOG"});
}

TEST_F(Log, LogFoundInAnyCase) {
  write_file(home / "quorb.log", "B.ZIP /b\r\n");
  ASSERT_EQ(quorb::add_to_log("/a", "A.ZIP"), 0);
  // The log keeps the name it had; a second file in upper case would show up here.
  EXPECT_EQ(testsupport::list_dir(home), std::vector<std::string>{"quorb.log"});
  EXPECT_EQ(read_file(home / "quorb.log"), "A.ZIP         /a\r\nB.ZIP /b\r\n");
}

TEST_F(Log, LockHeldByAnotherProgramGives24) {
  write_file(log(), "B.ZIP /b\r\n");
  write_file(home / "QUORB.lck", "         1\n");
  EXPECT_EQ(quorb::add_to_log("/a", "A.ZIP"), 24);
  EXPECT_EQ(read_file(log()), "B.ZIP /b\r\n");
}

// Every call of a kind fails in turn: the old log stays byte for byte, no
// temporary file is left, code 24.
struct LogFault {
  const char* kind;
};
class LogFaults : public Log, public ::testing::WithParamInterface<LogFault> {};

TEST_P(LogFaults, OldLogUnchanged) {
  const Bytes old = std::string("B.ZIP         /b\r\nC.ZIP /c ").append(30000, 'c').append("\r\n");
  bool reached_end = false;
  for (int n = 1; n < 200 && !reached_end; ++n) {
    // Written afresh each round, because a round that succeeds leaves A.ZIP on top.
    write_file(log(), old);
    int rc, seen;
    {
      // The inner block ends the fault's life before the checks below touch files, so the count is
      // copied out first.
      dos::sys::FailNth fail(GetParam().kind, n);
      rc = quorb::add_to_log("/a", "A.ZIP");
      seen = fail.calls_seen();
    }
    // Fewer than n calls means that nothing failed: with 3 writes in a run, rounds 1 to 3 fail one
    // each and round 4 ends the loop.
    if (seen < n) {
      reached_end = true;
      EXPECT_EQ(rc, 0);
      EXPECT_TRUE(read_file(log()) == std::string("A.ZIP         /a\r\n").append(old));
      break;
    }
    if (rc == 0) {
      // Closing the old log after reading it to its end loses nothing.
      EXPECT_TRUE(read_file(log()) == std::string("A.ZIP         /a\r\n").append(old))
          << GetParam().kind << " call " << n;
      continue;
    }
    EXPECT_EQ(rc, 24) << GetParam().kind << " call " << n;
    EXPECT_TRUE(read_file(log()) == old) << GetParam().kind << " call " << n;
    EXPECT_EQ(testsupport::list_dir(home), std::vector<std::string>{"QUORB.LOG"}) << GetParam().kind << " " << n;
  }
  // Without this, running out of rounds at 199 would pass with no undisturbed run seen.
  EXPECT_TRUE(reached_end);
}

INSTANTIATE_TEST_SUITE_P(Calls, LogFaults,
                         ::testing::Values(LogFault{"write"}, LogFault{"close"}, LogFault{"rename"}, LogFault{"open"},
                                           LogFault{"read"}, LogFault{"fsync"}),
                         [](const auto& test) { return std::string(test.param.kind); });

}  // namespace
