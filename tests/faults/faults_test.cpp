// Faults of the unattended decoder, one by one, each in a station of its
// own: files that wait for their delivery, reports of another file's name,
// two sets of one name, locks of dead runs, lines of any length.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "autodecoder/morvi.h"
#include "codec/codec_internal.h"
#include "platform/files/sys.h"
#include "tests/faults/scenario.h"
#include "tests/support/codec_calls.h"

namespace {

namespace fs = std::filesystem;
using station::Bytes;
using station::Station;
using testsupport::read_file;
using testsupport::write_file;

const std::string kSp = "SB 7PLUS @ EU < DL9AAA";
const std::vector<std::string> kRoutes = {"R:970822/1200Z @:DB0ABC.#BAY.DEU.EU"};

// Parts of `data` saved as `name` whose file had the modification time `when`.
std::map<std::string, Bytes> encode_dated(const Bytes& data, const std::string& name, int block,
                                          fs::file_time_type when) {
  testsupport::TempDir src;
  write_file(src.path() / name, data);
  fs::last_write_time(src.path() / name, when);
  const fs::path old = fs::current_path();
  fs::current_path(src.path());
  EXPECT_EQ(testsupport::encode_here(name, block), 0);
  fs::current_path(old);
  std::map<std::string, Bytes> parts;
  for (const auto& f : testsupport::list_dir(src.path()))
    if (f != name) parts[f] = read_file(src.path() / f);
  return parts;
}

Bytes messages_of(const std::map<std::string, Bytes>& parts) {
  Bytes out;
  for (const auto& [name, body] : parts) out += station::message(kSp, name, kRoutes, body);
  return out;
}

// morvi in a child process of this test, with the clock at `now`.
int morvi_at(const Station& st, std::time_t now) {
  return faults::run_in_child({},
                              [&] {
                                dos::sys::set_fixed_time(now);
                                setenv("MORVI_HOME", st.home.c_str(), 1);
                                setenv("MORVI_LOCK_WAIT", "0", 1);
                                fs::current_path(st.top);
                                std::string prog = "morvi", fwd = "7PDATA.FWD";
                                char* argv[] = {prog.data(), fwd.data(), nullptr};
                                return morvi::run(2, argv);
                              })
      .exit_code;
}

// A file that could not be delivered waits; it is delivered as soon as it
// can be, and it ages from its decoding, not from the sender's date.
TEST(Waiting, UndeliveredFileAgesFromItsDecodingAndIsDeliveredLater) {
  Station st;
  const Bytes data = testsupport::random_bytes(6000, 31);
  const auto sent_long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 200);
  st.write_forward(messages_of(encode_dated(data, "old.zip", 2480, sent_long_ago)));
  write_file(st.decoded / "OLD.ZIP", "somebody else's");
  const std::time_t today = std::time(nullptr);
  EXPECT_EQ(morvi_at(st, today), 0);  // code 21 is no failure
  ASSERT_TRUE(fs::exists(st.plus / "old.zip")) << "deleted as stale by the sender's date";
  EXPECT_EQ(read_file(st.plus / "old.zip"), data);

  // Ten days on, with the way clear, the next walk delivers it.
  fs::remove(st.decoded / "OLD.ZIP");
  EXPECT_EQ(morvi_at(st, today + 10 * 86400), 0);
  EXPECT_EQ(read_file(st.decoded / "OLD.ZIP"), data);
  EXPECT_EQ(testsupport::list_dir(st.plus), std::vector<std::string>{});
}

TEST(Waiting, UndeliveredFileIsStaleDayToKillDaysAfterItsDecoding) {
  Station st;
  const Bytes data = testsupport::random_bytes(6000, 32);
  st.write_forward(messages_of(encode_dated(data, "new.zip", 2480, fs::file_time_type::clock::now())));
  write_file(st.decoded / "NEW.ZIP", "somebody else's");
  const std::time_t today = std::time(nullptr);
  EXPECT_EQ(morvi_at(st, today), 0);
  EXPECT_TRUE(fs::exists(st.plus / "new.zip"));
  EXPECT_EQ(morvi_at(st, today + 29 * 86400), 0);
  EXPECT_TRUE(fs::exists(st.plus / "new.zip")) << "29 days after its decoding";
  EXPECT_EQ(morvi_at(st, today + 30 * 86400), 0);
  EXPECT_FALSE(fs::exists(st.plus / "new.zip")) << "30 days after its decoding";
  EXPECT_EQ(testsupport::list_dir(st.plus), std::vector<std::string>{});
}

// An error report that names a path: only a report whose whole name is the
// logged name is answered.
TEST(Reports, ReportNamingAPathIsNotAnswered) {
  Station st;
  const fs::path sent = st.top / "sent";
  fs::create_directories(sent);
  const Bytes key = testsupport::random_bytes(5000, 33);
  write_file(sent / "LOGBOOK.TXT", testsupport::random_bytes(5000, 34));
  write_file(sent / "LOGBOOK.KEY", key);
  write_file(st.home / "QUORB.LOG", "LOGBOOK.TXT " + (sent / "LOGBOOK.TXT").string() + "\r\n");
  // A sealed report for LOGBOOK.KEY under the name LOGBOOK.TXT/LOGBOOK.KEY.
  testsupport::TempDir rx;
  const auto parts = station::encode(key, "logbook.key", 2480);
  for (const auto& [n, b] : parts) write_file(rx.path() / n, n == "logbook.p02" ? faults::without_code_line(b, 3) : b);
  const fs::path old = fs::current_path();
  fs::current_path(rx.path());
  ASSERT_EQ(testsupport::decode_here("logbook.p01"), codec::CR_LINES_MISSING);
  Bytes report = read_file(rx.path() / "logbook.err");
  const std::size_t at = report.find("LOGBOOK.KEY");
  ASSERT_NE(at, std::string::npos);
  report.replace(at, 11, "LOGBOOK.TXT/LOGBOOK.KEY");
  write_file(rx.path() / "hostile.err", report);
  ASSERT_EQ(codec::text_crc(testsupport::quiet_call(), "hostile.err", "7P", "00\n", false), 0);
  fs::current_path(old);
  st.write_forward(
      station::message("SP DL1ABC < DL9BBB", "LOGBOOK.ERR", kRoutes, read_file(rx.path() / "hostile.err")));
  EXPECT_EQ(st.run().exit_code, 0);
  const Bytes mail = read_file(st.import);
  EXPECT_EQ(mail.find("7PLUS correction:"), std::string::npos) << mail;
  EXPECT_EQ(testsupport::list_dir(sent), (std::vector<std::string>{"LOGBOOK.KEY", "LOGBOOK.TXT"}));
  EXPECT_EQ(read_file(sent / "LOGBOOK.KEY"), key);
}

// NAME.7PL and NAME.P01.. are two files: both are delivered.
TEST(Sets, TwoSetsOfOneNameAreBothDelivered) {
  Station st;
  const Bytes text = testsupport::random_bytes(3000, 35);
  const Bytes key = testsupport::random_bytes(7000, 36);
  const auto one = station::encode(text, "logbook.txt", 0);
  const auto many = station::encode(key, "logbook.key", 2480);
  ASSERT_EQ(one.count("logbook.7pl"), 1u);
  ASSERT_EQ(many.size(), 3u);
  st.write_forward(messages_of(one) + messages_of(many));
  EXPECT_EQ(st.run().exit_code, 0);
  EXPECT_EQ(testsupport::list_dir(st.decoded), (std::vector<std::string>{"LOGBOOK.KEY", "LOGBOOK.TXT"}));
  EXPECT_EQ(read_file(st.decoded / "LOGBOOK.TXT"), text);
  EXPECT_EQ(read_file(st.decoded / "LOGBOOK.KEY"), key);
  EXPECT_EQ(testsupport::list_dir(st.plus), std::vector<std::string>{});
}

pid_t dead_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

Bytes lock_of(long pid) {
  char text[24];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

struct LockCase {
  const char* name;
  std::function<Bytes()> content;
  bool taken;  // the run takes the lock at once
};

class Locks : public ::testing::TestWithParam<LockCase> {};

TEST_P(Locks, ForwardFileLock) {
  Station st;
  const auto parts = station::encode(testsupport::random_bytes(3000, 37), "notes.txt", 0);
  st.write_forward(messages_of(parts));
  write_file(st.top / "7PDATA.LCK", GetParam().content());
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = st.run({"7PDATA.FWD"}, "MORVI_LOCK_WAIT=1");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  if (GetParam().taken) {
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_FALSE(fs::exists(st.forward));
    EXPECT_FALSE(fs::exists(st.top / "7PDATA.LCK"));
    EXPECT_TRUE(fs::exists(st.decoded / "NOTES.TXT"));
  } else {
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_TRUE(fs::exists(st.forward));
    EXPECT_EQ(read_file(st.top / "7PDATA.LCK"), GetParam().content());
  }
}

INSTANTIATE_TEST_SUITE_P(Owners, Locks,
                         ::testing::Values(LockCase{"OursOfADeadRun", [] { return lock_of(dead_pid()); }, true},
                                           LockCase{"OursOfALiveProcess", [] { return lock_of(getppid()); }, false},
                                           LockCase{"AnotherProgramsFormat", [] { return Bytes("   4242\n"); }, false},
                                           LockCase{"WithoutAProcessId", [] { return Bytes(); }, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A file that a run writes its lock under before it links it to the lock's
// name (7PDATA.lck.<pid>), left by a run killed in between, goes when the
// lock is next taken, if its run has ended and it holds its id or nothing;
// anything else of such a name stays.
struct OwnerFileCase {
  const char* name;
  std::function<long()> pid;  // in the file's name
  std::function<Bytes(long pid)> content;
  bool removed;
};

class LeftOwnerFiles : public ::testing::TestWithParam<OwnerFileCase> {};

TEST_P(LeftOwnerFiles, GoWithTheNextLockOfTheirName) {
  Station st;
  const auto parts = station::encode(testsupport::random_bytes(3000, 39), "notes.txt", 0);
  st.write_forward(messages_of(parts));
  const OwnerFileCase& c = GetParam();
  const std::string name = "7PDATA.lck." + std::to_string(c.pid());
  const Bytes content = c.content(c.pid());
  write_file(st.top / name, content);
  const auto r = st.run();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(fs::exists(st.decoded / "NOTES.TXT"));
  std::vector<std::string> left = {"7plus", "MAIL.IN", "decoded", "home"};
  if (!c.removed) left.insert(left.begin(), name);
  EXPECT_EQ(testsupport::list_dir(st.top), left);
  if (!c.removed) {
    EXPECT_EQ(read_file(st.top / name), content);
  }
}

long a_dead_pid() { return dead_pid(); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Kinds, LeftOwnerFiles,
    ::testing::Values(
        OwnerFileCase{"DeadRunWithItsId", [] { static const long p = a_dead_pid(); return p; }, lock_of, true},
        OwnerFileCase{"DeadRunEmpty", [] { static const long p = a_dead_pid(); return p; }, [](long) { return Bytes(); }, true},
        OwnerFileCase{"LiveProcess", [] { return static_cast<long>(getppid()); }, lock_of, false},
        OwnerFileCase{"DeadPidOtherText", [] { static const long p = a_dead_pid(); return p; },
                      [](long) { return Bytes("not a lock\n"); }, false},
        OwnerFileCase{"DeadPidAnotherId", [] { static const long p = a_dead_pid(); return p; },
                      [](long pid) { return lock_of(pid + 1); }, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
// clang-format on

// A run that ends the program in the middle of the scan (the report file
// cannot be written) leaves no lock behind.
TEST(Locks, EndingTheProgramInsideTheScanReleasesTheLock) {
  Station st;
  st.write_forward(station::message(kSp, "broken", kRoutes, " go_7+. 001 of 001 ..\r\n"));
  fs::create_directories(st.home / "MORVI.TMP");  // no file can be appended there
  const auto r = st.run();
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("Unable to open"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(st.top / "7PDATA.LCK"));
  EXPECT_TRUE(fs::exists(st.forward));
}

// A line of 60 MB in a message is copied whole, while the program holds only
// a small part of it at a time.
TEST(LongLines, AForwardFileLineOfSixtyMegabytesCostsNoMemory) {
  Station st;
  const auto parts = station::encode(testsupport::random_bytes(3000, 38), "notes.txt", 0);
  {
    // Gone again before the program starts, so it does not count for it.
    const Bytes long_line(60u << 20, 'x');
    st.write_forward(station::message(kSp, "notes.txt", kRoutes, long_line + "\r\n" + parts.at("notes.7pl")));
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(st.top.c_str()) != 0) _exit(99);
    if (!freopen("/dev/null", "w", stdout)) _exit(97);
    setenv("MORVI_HOME", st.home.c_str(), 1);
    setenv("MORVI_LOCK_WAIT", "0", 1);
    execl(MORVI_EXE, "morvi", "7PDATA.FWD", static_cast<char*>(nullptr));
    _exit(98);
  }
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#ifndef __SANITIZE_ADDRESS__
  // (Under the address sanitizer its own bookkeeping decides the peak.)
  EXPECT_LT(usage.ru_maxrss, 24L * 1024) << "kilobytes at the most";
#endif
  EXPECT_TRUE(fs::exists(st.decoded / "NOTES.TXT"));
  std::printf("morvi took at most %ld kB\n", usage.ru_maxrss);
}

}  // namespace
