// Renames that replace or never replace, exclusive files, the file-system
// kind of a drive, and locks given back on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/files/atomic_file.h"
#include "platform/files/dosfs.h"
#include "platform/files/exit.h"
#include "platform/files/fs_kind.h"
#include "platform/files/held_lock.h"
#include "platform/files/mailfile.h"
#include "platform/files/sys.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;

// These tests run against real files in a scratch directory. They cover renames, exclusive files,
// whole replacement, drive kinds and locks. Failures are injected by failing or swapping entries
// of the dos::sys call table, and those changes have to be undone before the next test. Cases in
// which a process must die run in a forked child, and the parent then inspects the exit status and
// what is left in the directory.
class CoreFiles : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    ::unsetenv("DOS_DRIVES");
    // The map is reloaded after the variable is cleared, since later checks count on D: not
    // existing.
    dos::reload_drive_map();
  }
  std::string p(const char* name) const { return (dir / name).string(); }
};

// ---- renames ----------------------------------------------------------

TEST_F(CoreFiles, ReplaceReplacesAndNoReplaceRefuses) {
  write_file(dir / "new", "NEW");
  write_file(dir / "old", "OLD");
  // Both names exist, so the move is refused. errno is checked before the file reads below can
  // change it.
  EXPECT_EQ(dos::rename_noreplace(p("new"), p("old")), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file(dir / "old"), "OLD");
  EXPECT_EQ(read_file(dir / "new"), "NEW");
  EXPECT_EQ(dos::rename_replace(p("new"), p("old")), 0);
  EXPECT_EQ(read_file(dir / "old"), "NEW");
  EXPECT_FALSE(testsupport::exists(dir / "new"));
  EXPECT_EQ(dos::rename_noreplace(p("old"), p("free")), 0);
  EXPECT_EQ(read_file(dir / "free"), "NEW");
  EXPECT_FALSE(testsupport::exists(dir / "old"));
}

// File systems without RENAME_NOREPLACE: the link and unlink fallback.
struct FallbackCase {
  const char* name;
  // The errno given to the first rename2 call. EINVAL and ENOSYS lead to link and unlink, while
  // EIO is reported as a failure.
  int rename2_errno;
  bool target_exists;
  const char* failing;  // "" none, "link", "unlink"
  int result;
};
class NoReplaceFallback : public CoreFiles, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(NoReplaceFallback, NeverReplacesNeverLosesTheSource) {
  const FallbackCase& c = GetParam();
  write_file(dir / "src", "SRC");
  if (c.target_exists) write_file(dir / "dst", "DST");
  dos::sys::FailNth unsupported("rename2", 1, c.rename2_errno);
  // Held by pointer so that a fault set up inside an if lives until the end of the test. A plain
  // local there would be gone before the rename runs.
  std::unique_ptr<dos::sys::FailNth> link_fails;
  std::unique_ptr<dos::sys::FailNth> unlink_fails;
  if (std::string(c.failing) == "link") link_fails = std::make_unique<dos::sys::FailNth>("link", 1);
  if (std::string(c.failing) == "unlink") unlink_fails = std::make_unique<dos::sys::FailNth>("unlink", 1);
  EXPECT_EQ(dos::rename_noreplace(p("src"), p("dst")), c.result);
  if (c.result == 0) {
    EXPECT_EQ(read_file(dir / "dst"), "SRC");
    EXPECT_FALSE(testsupport::exists(dir / "src"));
  } else {
    // Whichever step failed, the source must survive. In UnlinkFails the link has already made dst
    // when removing src fails, so dst has to be removed again.
    EXPECT_EQ(read_file(dir / "src"), "SRC");
    if (c.target_exists) {
      EXPECT_EQ(read_file(dir / "dst"), "DST");
    } else {
      EXPECT_FALSE(testsupport::exists(dir / "dst")) << "a half-done move is taken back";
    }
  }
}

// TargetExists needs no second fault, because link itself refuses an existing name. In
// OtherErrorNoFallback link and unlink would both work, so the -1 shows that they were not used to
// hide the error.
INSTANTIATE_TEST_SUITE_P(Cases, NoReplaceFallback,
                         ::testing::Values(FallbackCase{"Unsupported", EINVAL, false, "", 0},
                                           FallbackCase{"NoSyscall", ENOSYS, false, "", 0},
                                           FallbackCase{"TargetExists", EINVAL, true, "", -1},
                                           FallbackCase{"LinkFails", EINVAL, false, "link", -1},
                                           FallbackCase{"UnlinkFails", EINVAL, false, "unlink", -1},
                                           FallbackCase{"OtherErrorNoFallback", EIO, false, "", -1}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- exclusive files and whole replacement ---------------------------

TEST_F(CoreFiles, ExclusiveFileTextModeAndLinkNotFollowed) {
  write_file(dir / "victim", "precious");
  fs::create_symlink(dir / "victim", dir / "tmp");
  dos::ExclusiveFile f;
  // The name is already taken by a symbolic link. Opening through it would overwrite victim, so
  // create has to put a new file in the link's place. The true asks for text mode, which writes
  // each \n as \r\n.
  ASSERT_EQ(f.create(p("tmp"), true), 0);
  f.write("a\nb\n");
  ASSERT_EQ(f.finish(), 0);
  EXPECT_EQ(read_file(dir / "tmp"), "a\r\nb\r\n");
  EXPECT_EQ(read_file(dir / "victim"), "precious");
  EXPECT_FALSE(fs::is_symlink(dir / "tmp"));
  fs::create_directory(dir / "adir");
  // The same object is used again after finish. A directory in the way makes create fail and must
  // not be removed.
  EXPECT_EQ(f.create(p("adir"), false), -1);
  EXPECT_TRUE(fs::is_directory(dir / "adir"));
}

TEST_F(CoreFiles, UnfinishedExclusiveFileIsRemoved) {
  {
    // The inner block destroys f without a call to finish, and that alone must delete the
    // half-written file.
    dos::ExclusiveFile f;
    ASSERT_EQ(f.create(p("tmp"), false), 0);
    f.write("half");
  }
  EXPECT_FALSE(testsupport::exists(dir / "tmp"));
}

struct ReplaceFault {
  const char* kind;
};
class ReplaceFaults : public CoreFiles, public ::testing::WithParamInterface<ReplaceFault> {};

// Fails the first call of the given kind, then the second, and so on, until a run makes fewer
// calls than n and so meets no fault. If a replacement makes two such calls, n = 1 and n = 2 must
// fail, and n = 3 sees only 2 and must succeed.
TEST_P(ReplaceFaults, OldContentStaysAndNoTemporaryIsLeft) {
  bool reached_end = false;
  const std::string big(100000, 'n');
  for (int n = 1; n < 20 && !reached_end; ++n) {
    write_file(dir / "file", "OLD");
    int rc, seen;
    {
      // The fault ends with this block, so the checks below read the directory through working
      // calls. The count is taken while the fault still exists.
      dos::sys::FailNth fail(GetParam().kind, n);
      rc = dos::replace_file(p("file"), "FILE.TMP", big.data(), big.size());
      seen = fail.calls_seen();
    }
    if (seen < n) {
      reached_end = true;
      EXPECT_EQ(rc, 0);
      EXPECT_TRUE(read_file(dir / "file") == big);
      break;
    }
    EXPECT_EQ(rc, -1) << GetParam().kind << " " << n;
    EXPECT_EQ(read_file(dir / "file"), "OLD");
    EXPECT_EQ(testsupport::list_dir(dir), std::vector<std::string>{"file"});
  }
  // Without this check, a replacement that still met the fault at n = 19 would end the loop
  // without the success case being tested.
  EXPECT_TRUE(reached_end);
}

INSTANTIATE_TEST_SUITE_P(Calls, ReplaceFaults,
                         ::testing::Values(ReplaceFault{"open"}, ReplaceFault{"write"}, ReplaceFault{"close"},
                                           ReplaceFault{"rename"}, ReplaceFault{"fsync"}),
                         [](const auto& test) { return std::string(test.param.kind); });

TEST_F(CoreFiles, ShortWritesAreCompleted) {
  dos::sys::ScopedCalls keep;
  // At most 7 bytes go out per call, so 1000 bytes need at least 143 calls: 142 of 7 and one of 6.
  // It goes through real_calls because calls().write is now this function.
  dos::sys::calls().write = [](int fd, const void* b, size_t n) {
    return dos::sys::real_calls().write(fd, b, n > 7 ? 7 : n);
  };
  const std::string text(1000, 'x');
  ASSERT_EQ(dos::replace_file(p("file"), "FILE.TMP", text.data(), text.size()), 0);
  EXPECT_TRUE(read_file(dir / "file") == text);
}

// ---- file-system kind -------------------------------------------------

struct KindCase {
  unsigned long magic;
  dos::FsKind kind;
};
class FsKinds : public CoreFiles, public ::testing::WithParamInterface<KindCase> {};

// A global, because the statfs replacement is a plain function pointer and its lambda can capture
// nothing.
unsigned long g_magic;
TEST_P(FsKinds, MagicNumberGivesTheKind) {
  g_magic = GetParam().magic;
  const dos::sys::Calls saved = dos::sys::calls();
  dos::sys::calls().statfs = [](const char*, struct statfs* st) {
    *st = {};
    st->f_type = static_cast<decltype(st->f_type)>(g_magic);
    return 0;
  };
  EXPECT_EQ(dos::fs_kind(dir.string()), GetParam().kind);
  // Drives count from 0 for A:, so 2 is C: and 3 is D:.
  EXPECT_EQ(dos::drive_fs_kind(2), GetParam().kind) << "C: is the host root";
  dos::sys::calls() = saved;
}

INSTANTIATE_TEST_SUITE_P(Magic, FsKinds,
                         ::testing::Values(KindCase{NFS_SUPER_MAGIC, dos::FsKind::network},
                                           KindCase{SMB_SUPER_MAGIC, dos::FsKind::network},
                                           KindCase{0xFF534D42UL, dos::FsKind::network} /* CIFS */,
                                           KindCase{0xFE534D42UL, dos::FsKind::network} /* SMB2 */,
                                           KindCase{0x65735546UL, dos::FsKind::network} /* FUSE: sshfs */,
                                           KindCase{TMPFS_MAGIC, dos::FsKind::ram_disk},
                                           KindCase{RAMFS_MAGIC, dos::FsKind::ram_disk},
                                           KindCase{EXT4_SUPER_MAGIC, dos::FsKind::local},
                                           KindCase{0x58465342UL, dos::FsKind::local} /* XFS */));

TEST_F(CoreFiles, KindOfRealFileSystemsAndFailures) {
  if (fs::exists("/dev/shm")) {
    struct statfs st;
    // Checked only where /dev/shm really is a tmpfs, so a host that mounts something else there
    // does not fail the test.
    if (::statfs("/dev/shm", &st) == 0 && st.f_type == TMPFS_MAGIC) {
      EXPECT_EQ(dos::fs_kind("/dev/shm"), dos::FsKind::ram_disk);
    }
  }
  EXPECT_EQ(dos::drive_fs_kind(3), dos::FsKind::unknown) << "D: does not exist without DOS_DRIVES";
  // A failed statfs must give unknown, not a guess such as local.
  dos::sys::FailNth fail("statfs", 1);
  EXPECT_EQ(dos::fs_kind(dir.string()), dos::FsKind::unknown);
}

// ---- locks given back on every way out --------------------------------

int child(const std::function<void()>& body) {
  // Output still buffered at the fork would be copied into the child and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    // Reached only if body returns. _exit keeps the child from running the parent's exit handlers
    // or going on with the remaining tests.
    _exit(99);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Exit codes stop at 255, so adding 1000 keeps the two apart: exit code 15 gives 15, death by
  // SIGTERM gives 1015.
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return -1;
}

TEST_F(CoreFiles, HeldLockGoneAfterTerminateAndSignals) {
  const std::string file = p("TSTHWIN.IN");
  EXPECT_EQ(child([&] {
              // Static, so the end of a scope does not release it. The codes 1 and 2 tell which
              // step before terminate failed.
              static dos::mail::HeldLock lock(file);
              if (lock.acquire() != dos::mail::LOCK_TAKEN) _exit(1);
              if (!fs::exists(dir / "TSTHWIN.lck")) _exit(2);
              platform::terminate(23);
            }),
            23);
  EXPECT_FALSE(testsupport::exists(dir / "TSTHWIN.lck"));
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    // The child must die by the signal itself. A clean-up that swallowed it would reach _exit(3),
    // and one that exited normally would not give 1000 + sig.
    EXPECT_EQ(child([&] {
                dos::mail::HeldLock lock(file);
                if (lock.acquire() != dos::mail::LOCK_TAKEN) _exit(1);
                ::raise(sig);
                _exit(3);
              }),
              1000 + sig);
    EXPECT_FALSE(testsupport::exists(dir / "TSTHWIN.lck")) << sig;
  }
  // A handler installed after the first lock (the terminal's) still runs,
  // and the lock taken after it is given back too.
  EXPECT_EQ(child([&] {
              {
                // Taken and dropped first, so that whatever the first lock sets up for signals is
                // in place before the test installs its own handler.
                dos::mail::HeldLock first(p("FIRST.IN"));
                if (first.acquire() != dos::mail::LOCK_TAKEN) _exit(1);
              }
              // The path is prepared here because a handler should not format or allocate. It is
              // static so that the captureless handler can reach it.
              static char mark[4096];
              std::snprintf(mark, sizeof mark, "%s", p("RESTORED").c_str());
              struct sigaction sa {};
              // Leaves a file as proof that it ran, then restores the default action and raises
              // SIGTERM again. The signal is blocked while its handler runs, so the second one
              // ends the process once the handler returns.
              sa.sa_handler = [](int) {
                const int fd = ::open(mark, O_WRONLY | O_CREAT, 0644);
                if (fd >= 0) ::close(fd);
                ::signal(SIGTERM, SIG_DFL);
                ::raise(SIGTERM);
              };
              sigemptyset(&sa.sa_mask);
              ::sigaction(SIGTERM, &sa, nullptr);
              dos::mail::HeldLock lock(file);
              if (lock.acquire() != dos::mail::LOCK_TAKEN) _exit(1);
              ::raise(SIGTERM);
              _exit(3);
            }),
            1000 + SIGTERM);
  EXPECT_FALSE(testsupport::exists(dir / "TSTHWIN.lck"));
  EXPECT_TRUE(testsupport::exists(dir / "RESTORED")) << "the other handler ran too";
  // Released normally, it is gone; another program's lock is never touched.
  {
    dos::mail::HeldLock lock(file);
    ASSERT_EQ(lock.acquire(), dos::mail::LOCK_TAKEN);
  }
  EXPECT_FALSE(testsupport::exists(dir / "TSTHWIN.lck"));
  write_file(dir / "TSTHWIN.lck", "    1\n");
  dos::mail::set_lock_wait(std::chrono::milliseconds(50));
  EXPECT_EQ(child([&] {
              // This child never owned the lock, so terminate must leave the file and its text as
              // they were.
              dos::mail::HeldLock lock(file);
              if (lock.acquire() != dos::mail::LOCK_BUSY) _exit(1);
              platform::terminate(5);
            }),
            5);
  EXPECT_EQ(read_file(dir / "TSTHWIN.lck"), "    1\n");
}

// A terminating signal at any moment of a run that appends messages (each
// append takes and gives back the import file's lock, and the lock is
// written under an owner file first) leaves neither the lock nor an owner
// file, and the import file holds whole messages only.
TEST_F(CoreFiles, SignalAtAnyMomentOfAnAppendLeavesNoLock) {
  const std::string file = p("TSTHWIN.IN");
  const std::string message = "SP DL1ABC < DL9AAA\nsubject\n" + std::string(3000, 'x') + "\n/EX\n";
  std::string wire;
  // The message as it stands on disk, with \r\n line ends: 3032 bytes become 3036, one more for
  // each of the four lines.
  for (const char c : message) wire += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::srand(19);
  const int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
  for (int round = 0; round < 60; ++round) {
    std::fflush(nullptr);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      ::close(ready[0]);
      // Appends until the signal ends it. The pipe is written once, after the first append, so the
      // parent does not signal before the import file exists.
      for (bool told = false;; told = true) {
        if (dos::mail::append_message(file, message) != dos::mail::APPEND_OK) _exit(2);
        if (!told && ::write(ready[1], "r", 1) != 1) _exit(3);
      }
    }
    ::close(ready[1]);
    char r;
    // The parent has closed its own write end, so a child that dies early gives end of file here
    // instead of a read that hangs.
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(std::rand() % 3000));
    const int sig = kSignals[round % 4];
    ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child whose append or pipe write failed leaves with code 2 or 3 and is caught here.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << round;
    EXPECT_EQ(testsupport::list_dir(dir), std::vector<std::string>{"TSTHWIN.IN"}) << "round " << round;
    const std::string text = read_file(dir / "TSTHWIN.IN");
    // Two whole messages make 6072 bytes and pass. A cut one leaves a remainder, and the loop
    // below then compares each message byte for byte.
    ASSERT_EQ(text.size() % wire.size(), 0u) << "round " << round;
    for (std::size_t at = 0; at < text.size(); at += wire.size())
      ASSERT_EQ(text.compare(at, wire.size(), wire), 0) << "round " << round;
    fs::remove(dir / "TSTHWIN.IN");
    // Clears whatever a failed round left, so that it does not fail the following rounds as well.
    for (const auto& left : testsupport::list_dir(dir)) fs::remove(dir / left);
  }
}

// A lock left by a process that is gone is taken over at once, for our own
// files and for mail files alike; a live owner's lock is never touched.
TEST_F(CoreFiles, OwnLockOfADeadProcessIsTakenOver) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  // The child has to be waited for, since until then it remains as a zombie and its process number
  // still counts as in use.
  waitpid(gone, nullptr, 0);
  char text[24];
  // The owner line is the process number right-aligned in ten columns, so 4711 is written as six
  // spaces, 4711 and a newline.
  std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(gone));
  dos::mail::set_lock_wait(std::chrono::milliseconds(50));
  dos::mail::set_lock_poll(std::chrono::milliseconds(10));

  // A lock of a process that is gone blocks no file: a mail file's neither.
  write_file(dir / "QUORB.lck", text);
  {
    dos::mail::HeldLock mail(p("QUORB.LOG"));
    EXPECT_EQ(mail.acquire(), dos::mail::LOCK_TAKEN);
  }
  EXPECT_FALSE(fs::exists(dir / "QUORB.lck"));
  write_file(dir / "QUORB.lck", text);
  {
    dos::mail::HeldLock own(p("QUORB.LOG"), true);
    EXPECT_EQ(own.acquire(), dos::mail::LOCK_TAKEN);
    char mine[24];
    // Taking over must also rewrite the owner, or the lock would still name the dead process and
    // the next program would take it in turn.
    std::snprintf(mine, sizeof mine, "%10ld\n", static_cast<long>(getpid()));
    EXPECT_EQ(read_file(dir / "QUORB.lck"), mine);
  }
  EXPECT_FALSE(testsupport::exists(dir / "QUORB.lck"));
  EXPECT_FALSE(testsupport::exists(dir / "QUORB.LCK"));

  // The parent process is running and is not this one, so its number stands for a live owner. The
  // padding gives the same ten columns as above.
  const std::string parent = std::to_string(getppid());
  write_file(dir / "QUORB.lck", std::string(10 - parent.size(), ' ') + parent + "\n");
  {
    dos::mail::HeldLock own(p("QUORB.LOG"), true);
    EXPECT_EQ(own.acquire(), dos::mail::LOCK_BUSY);
  }
  EXPECT_TRUE(testsupport::exists(dir / "QUORB.lck"));
}

}  // namespace
