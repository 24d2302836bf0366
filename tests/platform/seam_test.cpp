// The seam itself: the table, FailNth counting, stickiness and restoring.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/sys.h"
#include "tests/support/testsupport.h"

namespace {

// Drives file calls through the replaceable table that dos::sys::calls() returns and checks how
// FailNth counts and fails them. An injection lives as long as its object, so the tests place it
// in a scope and look at the table again afterwards. The table is shared state: open_file() takes
// no table as an argument and meets whatever fault is active at that moment.
class Seam : public testsupport::ScratchDir {};

int open_file() { return dos::sys::calls().open("f", O_RDONLY, 0); }

TEST_F(Seam, StartsWithTheRealCalls) {
  testsupport::write_file("f", "abc");
  int fd = open_file();
  ASSERT_GE(fd, 0);
  char buf[4] = {};
  EXPECT_EQ(dos::sys::calls().read(fd, buf, 3), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(dos::sys::calls().close(fd), 0);
  EXPECT_EQ(dos::sys::calls().open, dos::sys::real_calls().open);
}

TEST_F(Seam, FailNthFailsExactlyTheNthCall) {
  testsupport::write_file("f", "abc");
  dos::sys::FailNth fail("open", 3, EMFILE);
  for (int i = 1; i <= 5; ++i) {
    // Cleared on each turn, so EMFILE at call 3 can't be left over from earlier.
    errno = 0;
    int fd = open_file();
    if (i == 3) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, EMFILE);
    } else {
      ASSERT_GE(fd, 0) << "call " << i;
      close(fd);
    }
  }
  EXPECT_EQ(fail.calls_seen(), 5);
}

TEST_F(Seam, StickyFailureFailsEveryLaterCall) {
  testsupport::write_file("f", "abc");
  dos::sys::FailNth fail("open", 2, EIO, true);
  int fd = open_file();
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(open_file(), -1);
  EXPECT_EQ(open_file(), -1);
  EXPECT_EQ(errno, EIO);
}

TEST_F(Seam, TableIsRestoredAndKindsAreIndependent) {
  testsupport::write_file("f", "abc");
  {
    dos::sys::FailNth fail_open("open", 1);
    // Counts are kept by kind: the failed opendir leaves the open count at 0, so the open after it
    // is still call 1.
    dos::sys::FailNth fail_dir("opendir", 1, ENOENT);
    EXPECT_EQ(dos::sys::calls().opendir("."), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(open_file(), -1);
    EXPECT_EQ(fail_open.calls_seen(), 1);
    EXPECT_EQ(fail_dir.calls_seen(), 1);
  }
  EXPECT_EQ(dos::sys::calls().open, dos::sys::real_calls().open);
  EXPECT_EQ(dos::sys::calls().opendir, dos::sys::real_calls().opendir);
  int fd = open_file();
  EXPECT_GE(fd, 0);
  close(fd);
}

TEST_F(Seam, FailNthPassesOtherCallsToAReplacedEntry) {
  static int seen;
  // Static because a lambda without captures is needed for the table entry; the reset lets the
  // test run repeatedly in one process.
  seen = 0;
  dos::sys::ScopedCalls restore;
  dos::sys::calls().unlink = [](const char*) {
    ++seen;
    return 0;
  };
  {
    dos::sys::FailNth fail("unlink", 2);
    EXPECT_EQ(dos::sys::calls().unlink("x"), 0);
    EXPECT_EQ(dos::sys::calls().unlink("x"), -1);
    EXPECT_EQ(dos::sys::calls().unlink("x"), 0);
  }
  // Call 2 of 3 is failed before it reaches the replacement, hence 2.
  EXPECT_EQ(seen, 2);
}

TEST(SeamDeath, UnknownKindIsAMistake) { EXPECT_DEATH(dos::sys::FailNth("opne", 1), "unknown kind"); }

}  // namespace
