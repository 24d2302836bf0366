// The command line's decision and the release of queued batches ("/SPLIT"):
// one batch per run, never over an import file still waiting, never a
// batch stranded behind a gap, no message lost while others append.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/files/ascii.h"
#include "platform/files/dosfs.h"
#include "platform/files/mailfile.h"
#include "platform/files/sys.h"
#include "sender/config.h"
#include "sender/messages.h"
#include "sender/queue.h"
#include "tests/sender/station.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::live_owner_lock;
using testsupport::read_file;
using testsupport::write_file;

// ---- command line -----------------------------------------------------------

struct ArgCase {
  // The argument under test, placed first on the command line.
  const char* arg;  // nullptr: no argument
  quorb::StartMode mode;
  std::uint32_t number;
};

class StartModeTest : public ::testing::TestWithParam<ArgCase> {};

TEST_P(StartModeTest, FirstArgumentDecides) {
  const ArgCase& c = GetParam();
  // /SPLIT always stands second, so a case such as ab12 also proves that a later argument does not
  // count. For nullptr the count is 1, and neither entry may be looked at.
  const char* argv[] = {"quorb", c.arg, "/SPLIT", nullptr};
  const quorb::CommandLine cl = quorb::start_mode(c.arg ? 3 : 1, argv);
  EXPECT_EQ(cl.mode, c.mode);
  EXPECT_EQ(cl.message_number, c.number);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, StartModeTest,
    ::testing::Values(ArgCase{nullptr, quorb::StartMode::normal, 0}, ArgCase{"/SPLIT", quorb::StartMode::split, 0},
                      ArgCase{"/split", quorb::StartMode::split, 0}, ArgCase{"/Split", quorb::StartMode::split, 0},
                      ArgCase{"/SPLITX", quorb::StartMode::normal, 0}, ArgCase{"/vga", quorb::StartMode::vga, 0},
                      ArgCase{"123", quorb::StartMode::correction, 123},
                      ArgCase{"12ab", quorb::StartMode::correction, 12}, ArgCase{"ab12", quorb::StartMode::normal, 0},
                      ArgCase{"0", quorb::StartMode::correction, 0},
                      // At most nine digits count.
                      ArgCase{"1234567890123", quorb::StartMode::correction, 123456789},
                      ArgCase{"999999999", quorb::StartMode::correction, 999999999},
                      ArgCase{"", quorb::StartMode::normal, 0}));

// ---- release ----------------------------------------------------------------

// The terminal program's directory is the working directory.
class ReleaseTest : public ::testing::Test, public senderstation::StationDirs {
 protected:
  void SetUp() override {
    set_up();
    dir = term;
    fs::current_path(dir);
    quorb::config = {};
    quorb::config.program_type = quorb::TSTHWIN;
    dos::mail::set_lock_wait(std::chrono::milliseconds(0));
    dos::mail::set_lock_poll(std::chrono::milliseconds(5));
    program_dir = dir.string() + "/";
  }
  void TearDown() override {
    dos::mail::set_lock_wait(std::chrono::milliseconds(60000));
    tear_down();
  }
  static std::string batch(int n) { return "SB ALL < DL9AAA\r\nbatch " + std::to_string(n) + "\r\n/EX\r\n"; }
  void queue(int n, const std::string& name = "") {
    char def[16];
    std::snprintf(def, sizeof def, "TST_MAIL.%03d", n);
    write_file(dir / (name.empty() ? def : name), batch(n));
  }
  // Every entry of the directory with its bytes.
  std::map<std::string, std::string> contents() {
    std::map<std::string, std::string> m;
    for (const auto& name : testsupport::list_dir(dir)) m[name] = read_file(dir / name);
    return m;
  }
  fs::path dir;
  std::string program_dir;
};

TEST_F(ReleaseTest, ImportFileWaitingLeavesEverythingAsItWas) {
  write_file(dir / "TSTHWIN.IN", "not imported yet\r\n");
  queue(1);
  queue(2);
  // The gap at 003 must remain as well: closing up is part of a release, not of a refused run.
  queue(4);
  const auto before = contents();
  EXPECT_EQ(quorb::release_queue(program_dir), quorb::IMPORT_WAITING);
  EXPECT_EQ(contents(), before);
}

TEST_F(ReleaseTest, ImportFileWaitingInAnotherCaseLeavesEverythingAsItWas) {
  write_file(dir / "tsthwin.in", "not imported yet\r\n");
  queue(1);
  const auto before = contents();
  // The test asks just that nothing was released, and leaves open which other result is given.
  EXPECT_NE(quorb::release_queue(program_dir), quorb::RELEASED);
  EXPECT_EQ(contents(), before);
}

TEST_F(ReleaseTest, HeldLocksMoveNothing) {
  for (const char* lock : {"TSTHWIN.lck", "TST_MAIL.lck", "TSTHWIN.LCK", "TST_MAIL.LCK"}) {
    SCOPED_TRACE(lock);
    queue(1);
    queue(2);
    write_file(dir / lock, live_owner_lock());
    const auto before = contents();
    EXPECT_EQ(quorb::release_queue(program_dir), quorb::LOCKED);
    EXPECT_EQ(contents(), before);
    fs::remove(dir / lock);
    // And the locks this run took are given back, in whatever case.
    EXPECT_EQ(quorb::release_queue(program_dir), quorb::RELEASED);
    EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"TSTHWIN.IN", batch(1)}, {"TST_MAIL.001", batch(2)}}));
    fs::remove(dir / "TSTHWIN.IN");
    fs::remove(dir / "TST_MAIL.001");
  }
}

// 001, 002 and 004: every batch reaches the import file, one per run, in
// their order, and the queue closes up without a gap.
TEST_F(ReleaseTest, GapInTheQueueStrandsNoBatch) {
  queue(1);
  queue(2);
  queue(4);
  EXPECT_EQ(quorb::release_queue(program_dir), quorb::RELEASED);
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{
                            {"TSTHWIN.IN", batch(1)}, {"TST_MAIL.001", batch(2)}, {"TST_MAIL.002", batch(4)}}));
  fs::remove(dir / "TSTHWIN.IN");  // imported
  EXPECT_EQ(quorb::release_queue(program_dir), quorb::RELEASED);
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"TSTHWIN.IN", batch(2)}, {"TST_MAIL.001", batch(4)}}));
  fs::remove(dir / "TSTHWIN.IN");
  EXPECT_EQ(quorb::release_queue(program_dir), quorb::RELEASED);
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"TSTHWIN.IN", batch(4)}}));
  fs::remove(dir / "TSTHWIN.IN");
  EXPECT_EQ(quorb::release_queue(program_dir), quorb::QUEUE_EMPTY);
  EXPECT_TRUE(contents().empty());
}

TEST_F(ReleaseTest, LowestQueueFileGoesWhenTheFirstIsMissing) {
  // Batch 3 is the lowest and is released; 7 and 254 move up to 001 and 002. The lower-case name
  // is found too and comes out in capitals. Valid numbers run from 001 to 254, so 000 and 255 are
  // neither released nor renumbered.
  queue(3);
  queue(7, "tst_mail.007");
  queue(254);
  write_file(dir / "TST_MAIL.255", "not a queue file");
  write_file(dir / "TST_MAIL.000", "not a queue file");
  EXPECT_EQ(quorb::release_queue(program_dir), quorb::RELEASED);
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"TSTHWIN.IN", batch(3)},
                                                            {"TST_MAIL.000", "not a queue file"},
                                                            {"TST_MAIL.001", batch(7)},
                                                            {"TST_MAIL.002", batch(254)},
                                                            {"TST_MAIL.255", "not a queue file"}}));
}

TEST_F(ReleaseTest, OtherProgramTypesReleaseIntoMailIn) {
  for (std::uint16_t type : {quorb::TPK, quorb::AUTO7P, quorb::GENERIC}) {
    SCOPED_TRACE(type);
    quorb::config.program_type = type;
    queue(1);
    // AUTO7P's own queue is not released.
    write_file(dir / "MAIL.001", "auto7p queue");
    EXPECT_EQ(quorb::release_queue(program_dir), quorb::RELEASED);
    EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"MAIL.001", "auto7p queue"}, {"MAIL.IN", batch(1)}}));
    fs::remove(dir / "MAIL.IN");
    fs::remove(dir / "MAIL.001");
  }
}

TEST_F(ReleaseTest, EmptyQueueAndMissingDirectoryChangeNothing) {
  write_file(dir / "MAIL.001", "auto7p queue");
  EXPECT_EQ(quorb::release_queue(program_dir), quorb::QUEUE_EMPTY);
  // A directory that does not exist counts as an empty queue.
  EXPECT_EQ(quorb::release_queue(program_dir + "missing/"), quorb::QUEUE_EMPTY);
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"MAIL.001", "auto7p queue"}}));
}

// A rename that fails moves nothing; one that fails while the queue closes
// up leaves the rest for the next run, which still releases the lowest.
TEST_F(ReleaseTest, FailedRenamesLoseNothing) {
  queue(1);
  queue(2);
  queue(3);
  {
    dos::sys::FailNth fail("rename2", 1, EIO);
    const auto before = contents();
    EXPECT_EQ(quorb::release_queue(program_dir), quorb::RENAME_FAILED);
    EXPECT_EQ(contents(), before);
  }
  {
    // The batch is out, the renumbering is not: reported, with the file.
    dos::sys::FailNth fail("rename2", 2, EIO);
    std::string why;
    EXPECT_EQ(quorb::release_queue(program_dir, &why), quorb::RENUMBER_FAILED);
    EXPECT_NE(why.find("TST_MAIL.002 could not be renumbered to TST_MAIL.001"), std::string::npos) << why;
  }
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{
                            {"TSTHWIN.IN", batch(1)}, {"TST_MAIL.002", batch(2)}, {"TST_MAIL.003", batch(3)}}));
  fs::remove(dir / "TSTHWIN.IN");
  EXPECT_EQ(quorb::release_queue(program_dir), quorb::RELEASED);
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"TSTHWIN.IN", batch(2)}, {"TST_MAIL.001", batch(3)}}));
}

// A renumbering that a fault cut short leaves a gap; a job that queues
// meanwhile goes behind every batch, and the next run closes the gap before
// it releases: the batches go out in the order they were queued.
TEST_F(ReleaseTest, InterruptedRenumberingKeepsTheBatchesInOrder) {
  quorb::config.program_dir = program_dir;
  queue(1);
  queue(2);
  queue(3);
  {
    dos::sys::FailNth fail("rename2", 2, EIO);
    EXPECT_EQ(quorb::release_queue(program_dir), quorb::RENUMBER_FAILED);
  }
  EXPECT_EQ(quorb::queue_file_path(quorb::free_queue_number()), program_dir + "TST_MAIL.004");
  queue(4);
  std::vector<std::string> sent{read_file(dir / "TSTHWIN.IN")};
  for (int run = 0; run < 3; ++run) {
    fs::remove(dir / "TSTHWIN.IN");  // imported
    ASSERT_EQ(quorb::release_queue(program_dir), quorb::RELEASED);
    sent.push_back(read_file(dir / "TSTHWIN.IN"));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{batch(1), batch(2), batch(3), batch(4)}));
  EXPECT_EQ(testsupport::list_dir(dir), std::vector<std::string>{"TSTHWIN.IN"});
}

// The closing-up of a gap fails: nothing is released, so no batch can
// overtake the ones below the gap.
TEST_F(ReleaseTest, FailedClosingUpReleasesNothing) {
  queue(2);
  queue(3);
  const auto before = contents();
  {
    dos::sys::FailNth fail("rename2", 1, EACCES);
    std::string why;
    EXPECT_EQ(quorb::release_queue(program_dir, &why), quorb::RENUMBER_FAILED);
    EXPECT_NE(why.find("TST_MAIL.002 could not be renumbered to TST_MAIL.001: Permission denied"), std::string::npos)
        << why;
  }
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(quorb::release_queue(program_dir), quorb::RELEASED);
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"TSTHWIN.IN", batch(2)}, {"TST_MAIL.001", batch(3)}}));
}

// ---- concurrency ------------------------------------------------------------

int count_ex(const std::string& text) {
  int n = 0;
  // Counts message ends with their CR LF. The search goes on one byte after each hit, which is
  // enough because the pattern cannot overlap itself.
  for (std::size_t at = text.find("/EX\r\n"); at != std::string::npos; at = text.find("/EX\r\n", at + 1)) ++n;
  return n;
}

template <class Body>
pid_t fork_child(Body body) {
  // The child gets a copy of this process. It leaves through _exit, so it does not return into the
  // test run or run the parent's exit handlers, and its exit code is the one result the parent
  // sees.
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  return pid;
}

int wait_child(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, which differs from any exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program appends to TSTHWIN.IN in a loop and a terminal program imports
// it, while "/SPLIT" runs again and again: every message arrives once.
TEST_F(ReleaseTest, AppendingWriterAndReleaseLoopLoseNoMessage) {
  constexpr int kQueued = 12, kPerBatch = 3, kAppended = 150;
  for (int n = 1; n <= kQueued; ++n) {
    std::string text;
    for (int m = 0; m < kPerBatch; ++m) text += batch(n * 100 + m);
    char name[16];
    std::snprintf(name, sizeof name, "TST_MAIL.%03d", n);
    write_file(dir / name, text);
  }
  dos::mail::set_lock_wait(std::chrono::milliseconds(10000));
  dos::mail::set_lock_poll(std::chrono::milliseconds(1));
  const std::string import = program_dir + "TSTHWIN.IN";
  const std::string imported = program_dir + "IMPORTED.TXT";

  const pid_t writer = fork_child([&] {
    for (int i = 0; i < kAppended; ++i)
      if (dos::mail::append_message(import, "SP DL1ABC < DL9AAA\nmessage\n/EX\n") != dos::mail::APPEND_OK) ::_exit(3);
  });
  const pid_t splitter = fork_child([&] {
    for (int i = 0; i < 400; ++i) {
      quorb::release_queue(program_dir);
      ::usleep(500);
    }
  });
  // The terminal program: takes the import file whole under its lock.
  auto import_once = [&] {
    dos::mail::Lock lock(import);
    if (lock.acquire() != dos::mail::LOCK_TAKEN) return;
    if (!dos::file_exists(import)) return;
    const std::string text = read_file(dos::host_path(import));
    std::string all = testsupport::exists(dos::host_path(imported)) ? read_file(dos::host_path(imported)) : "";
    write_file(dos::host_path(imported), all + text);
    dos::remove(import);
  };
  const pid_t importer = fork_child([&] {
    for (int i = 0; i < 600; ++i) {
      import_once();
      ::usleep(700);
    }
  });
  EXPECT_EQ(wait_child(writer), 0);
  EXPECT_EQ(wait_child(splitter), 0);
  EXPECT_EQ(wait_child(importer), 0);
  // Whatever is still queued goes now, batch by batch.
  for (int i = 0; i < kQueued + 1; ++i) {
    import_once();
    quorb::release_queue(program_dir);
  }
  import_once();
  EXPECT_EQ(count_ex(read_file(dir / "IMPORTED.TXT")), kAppended + kQueued * kPerBatch);
  EXPECT_EQ(testsupport::list_dir(dir), std::vector<std::string>{"IMPORTED.TXT"});
}

// ---- the program --------------------------------------------------------------

#ifdef QUORB_EXE
// quorb itself with "/SPLIT", as cron runs it: no terminal (its own
// session, standard input from /dev/null), TERM=dumb; it ends within
// seconds with the status of what it found, and says on standard error
// what went wrong.
class SplitProgram : public ReleaseTest {
 protected:
  void write_config(const std::string& call) {
    quorb::set_first_start_defaults();
    quorb::config.callsign = call;
    quorb::config.program_dir = program_dir;
    const auto bytes = quorb::encode_config(quorb::config);
    write_file(home / "QUORB.CFG", std::string(bytes.begin(), bytes.end()));
  }
  int run(const std::string& arg, const std::string& wrapper = "") {
    const std::string cmd = "cd '" + dir.string() + "' && env -u DOS_DRIVES TERM=dumb QUORB_LOCK_WAIT=1 QUORB_HOME='" +
                            home.string() + "' timeout -s KILL 30 setsid -w " + wrapper + " '" QUORB_EXE "' '" + arg +
                            "' < /dev/null > '" + (home / "out").string() + "' 2> '" + (home / "err").string() + "'";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    output = read_file(home / "out");
    errors = read_file(home / "err");
    fs::remove(home / "out");
    fs::remove(home / "err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::map<std::string, std::string> queue_contents() { return contents(); }
  std::string output, errors;
  double seconds = 0;
};

TEST_F(SplitProgram, ReleasesOneBatchPerRunInAnyCase) {
  write_config("DL9AAA");
  queue(1);
  queue(2);
  EXPECT_EQ(run("/split"), 0);
  EXPECT_EQ(output + errors, "");
  EXPECT_EQ(queue_contents(),
            (std::map<std::string, std::string>{{"TSTHWIN.IN", batch(1)}, {"TST_MAIL.001", batch(2)}}));
  EXPECT_EQ(run("/SPLIT"), 0);  // the import file still waits
  EXPECT_EQ(output + errors, "");
  EXPECT_EQ(queue_contents(),
            (std::map<std::string, std::string>{{"TSTHWIN.IN", batch(1)}, {"TST_MAIL.001", batch(2)}}));
  fs::remove(dir / "TSTHWIN.IN");
  EXPECT_EQ(run("/Split"), 0);
  EXPECT_EQ(queue_contents(), (std::map<std::string, std::string>{{"TSTHWIN.IN", batch(2)}}));
  fs::remove(dir / "TSTHWIN.IN");
  EXPECT_EQ(run("/SPLIT"), 0);  // nothing queued
  EXPECT_EQ(output + errors, "");
}

// Without a valid QUORB.CFG nothing is released and cron sees why: status
// 22 and one line, never a box waiting for a key.
TEST_F(SplitProgram, InvalidConfigurationReleasesNothingAndSaysSo) {
  queue(1);
  const auto before = queue_contents();
  const std::string no_valid =
      "quorb /SPLIT: " + (home / "QUORB.CFG").string() + " holds no valid configuration; nothing released\n";
  EXPECT_EQ(run("/SPLIT"), 22);  // no QUORB.CFG
  EXPECT_EQ(errors, no_valid);
  write_config(" ???? ");
  EXPECT_EQ(run("/SPLIT"), 22);
  EXPECT_EQ(errors, no_valid);
  EXPECT_FALSE(testsupport::exists(home / "QUORB.CFG"));  // an invalid record is deleted
  write_file(home / "QUORB.CFG", "short");
  EXPECT_EQ(run("/SPLIT"), 22);
  EXPECT_FALSE(testsupport::exists(home / "QUORB.CFG"));  // so is one of the wrong size
  // One that cannot be read at all: the warning box's text as one line.
  fs::create_directory(home / "QUORB.CFG");
  EXPECT_EQ(run("/SPLIT"), 22);
  EXPECT_EQ(errors, "22 Error writing quorb.cfg " + (home / "QUORB.CFG").string() + ": Is a directory\n");
  EXPECT_LT(seconds, 10.0);
  EXPECT_EQ(output, "");
  fs::remove(home / "QUORB.CFG");
  EXPECT_EQ(queue_contents(), before);
  EXPECT_EQ(testsupport::list_dir(home), std::vector<std::string>{});  // no lock left behind
}

// A terminal program's directory that does not exist holds no queue:
// nothing to release, at once.
TEST_F(SplitProgram, MissingProgramDirectoryHasNothingToRelease) {
  program_dir += "missing/";
  write_config("DL9AAA");
  EXPECT_EQ(run("/SPLIT"), 0);
  EXPECT_EQ(output + errors, "");
  EXPECT_LT(seconds, 10.0);
}

// Another program holds the import file's lock for the whole wait: 75,
// "try again later", and nothing moved.
TEST_F(SplitProgram, LockHeldElsewhereEndsWith75) {
  write_config("DL9AAA");
  queue(1);
  write_file(dir / "TSTHWIN.lck", live_owner_lock());
  const auto before = queue_contents();
  EXPECT_EQ(run("/SPLIT"), 75);
  EXPECT_EQ(errors, "quorb /SPLIT: " + (dir / "TSTHWIN.lck").string() +
                        " is still held by another program; nothing released\n");
  EXPECT_EQ(queue_contents(), before);
}

// A rename that the file system refuses: 23, the code of a failed write,
// with the file and the reason; the next run finishes the work.
TEST_F(SplitProgram, FailedRenameEndsWith23) {
  if (std::system("strace -o /dev/null -e trace=none true > /dev/null 2>&1") != 0) GTEST_SKIP() << "no strace here";
  // (The leak check of a sanitizer build cannot run under a tracer.)
  const std::string strace =
      "env ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e inject=renameat2:error=EIO:when=";
  write_config("DL9AAA");
  queue(1);
  queue(2);
  const auto before = queue_contents();
  EXPECT_EQ(run("/SPLIT", strace + "1"), 23);
  EXPECT_EQ(errors, "quorb /SPLIT: " + (dir / "TST_MAIL.001").string() + " could not be moved to " +
                        (dir / "TSTHWIN.IN").string() + ": Input/output error; nothing released\n");
  EXPECT_EQ(queue_contents(), before);
  EXPECT_EQ(run("/SPLIT", strace + "2"), 23);
  EXPECT_NE(errors.find("one batch released; " + (dir / "TST_MAIL.002").string() +
                        " could not be renumbered to TST_MAIL.001: Input/output error"),
            std::string::npos)
      << errors;
  fs::remove(dir / "TSTHWIN.IN");
  EXPECT_EQ(run("/SPLIT"), 0);
  EXPECT_EQ(queue_contents(), (std::map<std::string, std::string>{{"TSTHWIN.IN", batch(2)}}));
}
// SIGTERM, SIGHUP, SIGINT or SIGQUIT at any moment of a "/SPLIT" run (its
// start, the configuration's lock, the import file's and the queue's locks,
// the renames): no lock of quorb's is left, no batch is lost or doubled,
// and the next run works as ever.
TEST_F(SplitProgram, SignalAtAnyMomentLeavesNoLock) {
  write_config("DL9AAA");
  const std::string home_env = "QUORB_HOME=" + home.string();
  std::srand(6);
  const int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
  int signalled = 0;
  // The signals fall within the time a run takes on this machine.
  long run_us = 1000000;
  for (int round = -3; round < 40; ++round) {
    for (const auto& name : testsupport::list_dir(dir)) fs::remove(dir / name);
    queue(1);
    queue(2);
    queue(3);
    std::fflush(nullptr);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(120);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::setsid();
      const char* env[] = {home_env.c_str(), "TERM=dumb", "QUORB_LOCK_WAIT=1", nullptr};
      ::execle(QUORB_EXE, QUORB_EXE, "/SPLIT", nullptr, env);
      ::_exit(121);
    }
    int status = 0;
    if (round < 0) {  // a run to its end, timed
      ::waitpid(pid, &status, 0);
      const auto took = std::chrono::steady_clock::now() - started;
      run_us = std::min<long>(run_us, std::chrono::duration_cast<std::chrono::microseconds>(took).count());
      ASSERT_EQ(WEXITSTATUS(status), 0);
      continue;
    }
    ::usleep(static_cast<useconds_t>(std::rand() % std::max<long>(run_us, 1)));
    ::kill(pid, kSignals[round % 4]);
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
      ++signalled;
    else
      EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    for (const fs::path& d : {dir, home})
      for (const auto& name : testsupport::list_dir(d))
        EXPECT_EQ(ascii::lower(name).find(".lck"), std::string::npos) << "round " << round << ": " << name;
    std::vector<std::string> batches;
    for (const auto& name : testsupport::list_dir(dir)) batches.push_back(read_file(dir / name));
    std::sort(batches.begin(), batches.end());
    EXPECT_EQ(batches, (std::vector<std::string>{batch(1), batch(2), batch(3)})) << "round " << round;
  }
  EXPECT_GT(signalled, 0) << "the signals fell inside the runs";
  std::printf("%d of 40 runs ended by the signal (a run takes %ld us)\n", signalled, run_us);
  for (const auto& name : testsupport::list_dir(dir)) fs::remove(dir / name);
  queue(1);
  EXPECT_EQ(run("/SPLIT"), 0);
  EXPECT_EQ(queue_contents(), (std::map<std::string, std::string>{{"TSTHWIN.IN", batch(1)}}));
}
#endif

}  // namespace
