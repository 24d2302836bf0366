// Mail files: lock files beside them, and messages appended whole or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/files/mailfile.h"
#include "platform/files/sys.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using dos::mail::append_message;
using testsupport::read_file;
using testsupport::write_file;

class MailFile : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    dos::mail::set_lock_wait(std::chrono::milliseconds(0));
    dos::mail::set_lock_poll(std::chrono::milliseconds(10));
  }
  void TearDown() override {
    dos::mail::set_lock_wait(std::chrono::seconds(60));
    dos::sys::set_fixed_time(0);
    ScratchDir::TearDown();
  }
};

TEST(LockPath, ExtensionBecomesLck) {
  // As the mailbox writes it: the extension in lower case whatever the name.
  EXPECT_EQ(dos::mail::lock_path("MAIL.IN"), "MAIL.lck");
  EXPECT_EQ(dos::mail::lock_path("D:\\TSTHWIN\\TSTHWIN.IN"), "D:\\TSTHWIN\\TSTHWIN.lck");
  EXPECT_EQ(dos::mail::lock_path("/var/ham/7pdata.fwd"), "/var/ham/7pdata.lck");
  EXPECT_EQ(dos::mail::lock_path("/var/ham.d/NOEXT"), "/var/ham.d/NOEXT.lck");
  EXPECT_EQ(dos::mail::lock_path("/a/b.c.d"), "/a/b.c.lck");
}

TEST_F(MailFile, AppendsTheWholeMessageWithCrLfAndLeavesNoLock) {
  write_file(dir / "MAIL.IN", "old\r\n");
  EXPECT_EQ(append_message("MAIL.IN", "\nSP X < Y\nsubject\n/EX\n"), dos::mail::APPEND_OK);
  EXPECT_EQ(read_file(dir / "MAIL.IN"), "old\r\n\r\nSP X < Y\r\nsubject\r\n/EX\r\n");
  EXPECT_EQ(testsupport::list_dir(dir), std::vector<std::string>{"MAIL.IN"});
  // A file that did not exist is created.
  EXPECT_EQ(append_message("NEW.IN", "a\n"), dos::mail::APPEND_OK);
  EXPECT_EQ(read_file(dir / "NEW.IN"), "a\r\n");
}

TEST_F(MailFile, LockHeldByAnotherProgramLeavesTheFileAlone) {
  write_file(dir / "MAIL.IN", "old\r\n");
  write_file(dir / "MAIL.LCK", "  999\n");
  dos::mail::set_lock_wait(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(append_message("MAIL.IN", "new\n"), dos::mail::APPEND_BUSY);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(read_file(dir / "MAIL.IN"), "old\r\n");
  EXPECT_EQ(read_file(dir / "MAIL.LCK"), "  999\n");
}

TEST_F(MailFile, LockOfAnotherCaseIsTheSameLock) {
  write_file(dir / "mail.lck", "  999\n");
  dos::mail::Lock lock("MAIL.IN");
  EXPECT_EQ(lock.acquire(), dos::mail::LOCK_BUSY);
}

TEST_F(MailFile, StaleLockIsTakenOver) {
  write_file(dir / "MAIL.LCK", "  999\n");
  const std::time_t now = std::time(nullptr);
  // Just under an hour old: still held.
  dos::sys::set_fixed_time(now + 3590);
  EXPECT_EQ(append_message("MAIL.IN", "a\n"), dos::mail::APPEND_BUSY);
  dos::sys::set_fixed_time(now + 3700);
  EXPECT_EQ(append_message("MAIL.IN", "a\n"), dos::mail::APPEND_OK);
  EXPECT_EQ(read_file(dir / "MAIL.IN"), "a\r\n");
  EXPECT_FALSE(testsupport::exists(dir / "MAIL.LCK"));
}

TEST_F(MailFile, LockIsWaitedForAndReleased) {
  dos::mail::Lock first("MAIL.IN");
  ASSERT_EQ(first.acquire(), dos::mail::LOCK_TAKEN);
  EXPECT_EQ(testsupport::list_dir(dir), std::vector<std::string>{"MAIL.lck"});
  dos::mail::Lock second("MAIL.IN");
  EXPECT_EQ(second.acquire(), dos::mail::LOCK_BUSY);
  first.release();
  EXPECT_EQ(testsupport::list_dir(dir), std::vector<std::string>{});
  EXPECT_EQ(second.acquire(), dos::mail::LOCK_TAKEN);
}

TEST_F(MailFile, LockInMissingDirectoryFails) {
  EXPECT_EQ(append_message("nodir/MAIL.IN", "a\n"), dos::mail::APPEND_FAILED);
}

TEST_F(MailFile, WaitIsCutToAMinute) {
  dos::mail::set_lock_wait(std::chrono::minutes(5));
  EXPECT_EQ(dos::mail::lock_wait(), std::chrono::seconds(60));
}

// The Nth write of the append fails: the file is as it was before, whatever
// had reached it.
class FailedWrite : public MailFile, public ::testing::WithParamInterface<int> {};

TEST_P(FailedWrite, FileIsCutBackToItsOldLength) {
  write_file(dir / "MAIL.IN", "old message\r\n");
  const std::string big(100000, 'x');  // more than one buffer
  {
    dos::sys::FailNth fail("write", GetParam(), ENOSPC);
    EXPECT_EQ(append_message("MAIL.IN", big + "\n"), dos::mail::APPEND_FAILED);
  }
  EXPECT_TRUE(read_file(dir / "MAIL.IN") == "old message\r\n");
  EXPECT_EQ(testsupport::list_dir(dir), std::vector<std::string>{"MAIL.IN"});
}

// The first write is the lock file's, the second the message.
INSTANTIATE_TEST_SUITE_P(Writes, FailedWrite, ::testing::Values(1, 2));

// Short writes that take part of the message before the disk is full.
int g_write_calls = 0;
ssize_t write_in_pieces(int fd, const void* buf, size_t n) {
  if (++g_write_calls > 3) {
    errno = ENOSPC;
    return -1;
  }
  return dos::sys::real_calls().write(fd, buf, n < 1000 ? n : 1000);
}

TEST_F(MailFile, PartOfTheMessageOnDiskIsTakenBack) {
  write_file(dir / "MAIL.IN", "old message\r\n");
  dos::sys::ScopedCalls restore;
  g_write_calls = 0;
  dos::sys::calls().write = write_in_pieces;
  EXPECT_EQ(append_message("MAIL.IN", std::string(100000, 'x') + "\n"), dos::mail::APPEND_FAILED);
  EXPECT_GT(g_write_calls, 3);
  EXPECT_TRUE(read_file(dir / "MAIL.IN") == "old message\r\n");
}

TEST_F(MailFile, FailedFirstMessageLeavesNoFile) {
  dos::sys::FailNth fail("write", 2, ENOSPC);
  EXPECT_EQ(append_message("MAIL.IN", "a\n"), dos::mail::APPEND_FAILED);
  EXPECT_FALSE(testsupport::exists(dir / "MAIL.IN"));
}

}  // namespace

namespace {

// The spelling a mail file and its lock get on a file system that tells
// case: the file that exists, the spelling asked for when it holds lower
// case, else the mailbox's spelling found in the directory.
struct SpellingCase {
  const char* name;
  std::vector<std::string> present;  // files in the directory before the append
  const char* asked;                 // the name the program appends to
  std::vector<std::string> after;    // the directory after it
  const char* written;               // the file that holds the message
};
class MailSpelling : public MailFile, public ::testing::WithParamInterface<SpellingCase> {};
TEST_P(MailSpelling, MessageLandsWhereTheMailboxReads) {
  for (const std::string& f : GetParam().present) {
    if (f.back() == '/')
      fs::create_directory(dir / f.substr(0, f.size() - 1));
    else
      write_file(dir / f, "old\r\n");
  }
  EXPECT_EQ(append_message(GetParam().asked, "SP X < Y\n/EX\n"), dos::mail::APPEND_OK);
  EXPECT_EQ(testsupport::list_dir(dir), GetParam().after);
  const std::string before =
      std::find(GetParam().present.begin(), GetParam().present.end(), GetParam().written) != GetParam().present.end()
          ? "old\r\n"
          : "";
  EXPECT_EQ(read_file(dir / GetParam().written), before + "SP X < Y\r\n/EX\r\n");
}
INSTANTIATE_TEST_SUITE_P(
    Directories, MailSpelling,
    ::testing::Values(
        SpellingCase{"LowerCaseNamesAroundKeepTheAskedName",
                     {"mail0/", "mail1/", "wfbid.sys"},
                     "MAIL.IN",
                     {"MAIL.IN", "mail0", "mail1", "wfbid.sys"},
                     "MAIL.IN"},
        SpellingCase{"ExistingFileInAnotherCase", {"mail.in", "README"}, "MAIL.IN", {"README", "mail.in"}, "mail.in"},
        SpellingCase{"ExistingUpperCaseFile", {"MAIL.IN", "mail0/"}, "mail.in", {"MAIL.IN", "mail0"}, "MAIL.IN"},
        SpellingCase{"AskedInLowerCase", {"TSTHWIN.DMS"}, "mail.in", {"TSTHWIN.DMS", "mail.in"}, "mail.in"},
        SpellingCase{"DosDirectory",
                     {"TSTHWIN.DMS", "mail/"},
                     "TSTHWIN.IN",
                     {"TSTHWIN.DMS", "TSTHWIN.IN", "mail"},
                     "TSTHWIN.IN"},
        SpellingCase{"EmptyDirectory", {}, "MAIL.IN", {"MAIL.IN"}, "MAIL.IN"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(MailFile, TheMailboxLockInLowerCaseGuardsAnUpperCaseName) {
  // The mailbox works on mail.in and holds mail.lck; the program was told MAIL.IN.
  write_file(dir / "mail.lck", "  4711\n");
  fs::create_directory(dir / "OUT");
  dos::mail::set_lock_wait(std::chrono::milliseconds(30));
  EXPECT_EQ(append_message("MAIL.IN", "SP X < Y\n/EX\n"), dos::mail::APPEND_BUSY);
  EXPECT_EQ(testsupport::list_dir(dir), (std::vector<std::string>{"OUT", "mail.lck"}));
  // A lock left behind by a crash is taken over; the file is the mailbox's.
  dos::sys::set_fixed_time(std::time(nullptr) + 2 * 3600);
  EXPECT_EQ(append_message("MAIL.IN", "SP X < Y\n/EX\n"), dos::mail::APPEND_OK);
  dos::sys::set_fixed_time(0);
  EXPECT_EQ(testsupport::list_dir(dir), (std::vector<std::string>{"OUT", "mail.in"}));
  fs::remove(dir / "mail.in");
  // Without the lock there is no sign of the mailbox's spelling here.
  EXPECT_EQ(append_message("MAIL.IN", "SP X < Y\n/EX\n"), dos::mail::APPEND_OK);
  EXPECT_EQ(testsupport::list_dir(dir), (std::vector<std::string>{"MAIL.IN", "OUT"}));
}

TEST_F(MailFile, OurLockOnALowerCaseFileIsTheMailboxLock) {
  write_file(dir / "mail.in", "");
  dos::mail::Lock lock("MAIL.IN");
  ASSERT_EQ(lock.acquire(), dos::mail::LOCK_TAKEN);
  EXPECT_EQ(testsupport::list_dir(dir), (std::vector<std::string>{"mail.in", "mail.lck"}));
}

}  // namespace
