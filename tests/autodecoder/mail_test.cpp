// Outgoing mail in-process, through the platform seam: a message is in the
// import file whole or not at all, and one that could not go waits for the
// next run.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "autodecoder/morvi.h"
#include "platform/files/mailfile.h"
#include "platform/files/sys.h"
#include "tests/autodecoder/station.h"

namespace {

using namespace station;
using testsupport::read_file;
using testsupport::write_file;

// Writes to the import file fail after `g_budget` bytes have gone through.
int g_import_fd = -1;
long g_budget = 0;
int open_watch(const char* path, int flags, mode_t mode) {
  const int fd = dos::sys::real_calls().open(path, flags, mode);
  const std::string p = path;
  if (p.size() >= 7 && p.compare(p.size() - 7, 7, "MAIL.IN") == 0)
    g_import_fd = fd;
  else if (fd == g_import_fd)
    g_import_fd = -1;
  return fd;
}
ssize_t write_short(int fd, const void* buf, size_t n) {
  if (fd != g_import_fd) return dos::sys::real_calls().write(fd, buf, n);
  if (g_budget <= 0) {
    errno = ENOSPC;
    return -1;
  }
  const size_t take = std::min<size_t>(n, static_cast<size_t>(g_budget));
  g_budget -= static_cast<long>(take);
  return dos::sys::real_calls().write(fd, buf, take);
}

// A whole run of morvi in this process.
int run_in_process(const Station& st) {
  setenv("MORVI_HOME", st.home.c_str(), 1);
  setenv("MORVI_LOCK_WAIT", "0", 1);
  unsetenv("MORVI_KEY");
  std::filesystem::current_path(st.top);
  std::string fwd = "7PDATA.FWD";
  std::string prog = "morvi";
  char* argv[] = {prog.data(), fwd.data(), nullptr};
  testing::internal::CaptureStdout();
  const int code = morvi::run(2, argv);
  testing::internal::GetCapturedStdout();
  return code;
}

const std::string kSp = "SB 7PLUS @ EU < DL9AAA";
const std::vector<std::string> kRoutes = {"R:970822/1200Z @:DB0ABC.#BAY.DEU.EU"};

class FailedAppend : public ::testing::TestWithParam<long> {
 protected:
  void TearDown() override { std::filesystem::current_path(std::filesystem::temp_directory_path()); }
};

TEST_P(FailedAppend, LeavesTheImportFileExactlyAsItWasAndKeepsTheReport) {
  Station st;
  const Bytes before = "\r\nSP DL2XYZ < DL1ABC\r\nan earlier message\r\n/EX\r\n";
  write_file(st.import, before);
  write_file(st.plus / "X.7PL", "no message header\r\n");
  {
    dos::sys::ScopedCalls restore;
    g_budget = GetParam();
    dos::sys::calls().open = open_watch;
    dos::sys::calls().write = write_short;
    EXPECT_EQ(run_in_process(st), 1);
  }
  EXPECT_EQ(read_file(st.import), before);
  EXPECT_FALSE(testsupport::exists(st.top / "MAIL.lck"));
  EXPECT_EQ(read_file(st.home / "MORVI.TMP"),
            "\r\nFormat of ' X.7PL ' incorrect !!\r\nError writing ' " + dos_upper(st.import.string()) + " '");
  // The next run mails both lines.
  std::filesystem::remove(st.plus / "X.7PL");
  EXPECT_EQ(run_in_process(st), 0);
  EXPECT_EQ(read_file(st.import),
            before + st.report_message({"Format of ' X.7PL ' incorrect !!",
                                        "Error writing ' " + dos_upper(st.import.string()) + " '"}));
}

// Nothing, some bytes, all but the last byte of the report message.
INSTANTIATE_TEST_SUITE_P(Budgets, FailedAppend, ::testing::Values(0L, 20L, 59L));

TEST(QueuedMail, ARequestThatCouldNotGoIsMailedByALaterRun) {
  Station st;
  const Bytes data = testsupport::random_bytes(10000, 7);
  auto parts = encode(data, "file.zip", 4960);
  // Part 2 loses a code line.
  Bytes damaged = parts.at("file.p02");
  const auto cut = [&] {
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) at = damaged.find("\r\n", at) + 2;
    return at;
  }();
  damaged.erase(cut, damaged.find("\r\n", cut) + 2 - cut);
  st.write_forward(message(kSp, "file.zip", kRoutes, parts.at("file.p01")) +
                   message(kSp, "file.zip", kRoutes, damaged) +
                   message(kSp, "file.zip", kRoutes, parts.at("file.p03")));
  // Another program holds the import file's lock for the whole run.
  write_file(st.top / "MAIL.LCK", "   4242\n");
  EXPECT_EQ(run_in_process(st), 1);
  EXPECT_FALSE(testsupport::exists(st.import));
  const Bytes waiting = read_file(st.home / "MORVI.OUT");
  EXPECT_EQ(waiting.substr(0, 31), "\r\nSP DL9AAA @ DB0ABC < DL1ABC\r\n");
  EXPECT_NE(waiting.find("7PLUS error report: FILE.ZIP 050 10000"), std::string::npos);
  EXPECT_TRUE(testsupport::exists(st.plus / "file.7mf"));

  // The lock is gone: the request goes out ahead of the report, which tells
  // of the three appends that failed (request, waiting mail, report).
  std::filesystem::remove(st.top / "MAIL.LCK");
  EXPECT_EQ(run_in_process(st), 0);
  const std::string error_line = "Error writing ' " + dos_upper(st.import.string()) + " '";
  EXPECT_EQ(read_file(st.import), waiting + st.report_message({"Error report generated from ' FILE.7MF '", error_line,
                                                               error_line, error_line}));
  EXPECT_FALSE(testsupport::exists(st.home / "MORVI.OUT"));
  std::filesystem::current_path(std::filesystem::temp_directory_path());
}

// Waiting mail goes out as it was queued, whatever bytes the names in it hold.
TEST(QueuedMail, ACtrlZInAWaitingMessageDoesNotCutIt) {
  Station st;
  morvi::Run run;
  run.config.callsign = "DL1ABC";
  run.config.import_file = st.import.string();
  run.program_dir = st.home.string() + "/";
  dos::mail::set_lock_wait(std::chrono::milliseconds(0));
  const std::string request =
      "\nSP DL9AAA @ DB0ABC < DL1ABC\nA\x1A"
      "B.ERR\n\nreport lines\n/EX\n";
  const std::string later = "\nSP DL9BBB @ DB0ABC < DL1ABC\nC.ERR\n\nmore lines\n/EX\n";
  write_file(st.top / "MAIL.LCK", "   4242\n");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(morvi::post_message(run, request));
  EXPECT_FALSE(morvi::post_message(run, later));
  std::filesystem::remove(st.top / "MAIL.LCK");
  EXPECT_EQ(morvi::mail_run_report(run), 0);
  testing::internal::GetCapturedStdout();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  const std::string error_line = "Error writing ' " + st.import.string() + " '";
  EXPECT_EQ(read_file(st.import),
            "\r\nSP DL9AAA @ DB0ABC < DL1ABC\r\nA\x1A"
            "B.ERR\r\n\r\nreport lines\r\n/EX\r\n"
            "\r\nSP DL9BBB @ DB0ABC < DL1ABC\r\nC.ERR\r\n\r\nmore lines\r\n/EX\r\n" +
                st.report_message({error_line, error_line}));
  EXPECT_FALSE(testsupport::exists(st.home / "MORVI.OUT"));
}

}  // namespace
