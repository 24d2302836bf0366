// morvi killed with SIGKILL at seeded random moments of runs on a forward
// file of 200 messages. After each kill, clean runs finish the work: every
// file delivered byte for byte, no message cut short, no lock left, and no
// run waits for the dead run's lock. FAULTS_KILL_SEED and FAULTS_KILLS
// reproduce or lengthen a series.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "tests/faults/scenario.h"

namespace {

namespace fs = std::filesystem;
using station::Bytes;
using testsupport::read_file;

constexpr int kFiles = 100;  // two parts each: 200 messages

// One station used for the whole series. The constructor fills files and forward once, and reset,
// start, finish and done then work on that same content, so each kill meets identical work.
struct KillStation {
  station::Station st;
  std::map<std::string, Bytes> files;  // decoded name -> bytes
  Bytes forward;

  KillStation() {
    const std::vector<std::string> routes = {"R:970822/1200Z @:DB0ABC.#BAY.DEU.EU"};
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d.bin", i);
      const Bytes data =
          testsupport::random_bytes(300 + static_cast<std::size_t>(i % 60), static_cast<std::uint32_t>(100 + i));
      const auto parts = station::encode(data, name, 186);
      EXPECT_EQ(parts.size(), 2u);
      for (const auto& [part, body] : parts) forward += station::message("SB 7PLUS @ EU < DL9AAA", part, routes, body);
      // Keyed by the upper-case name, f007.bin as F007.BIN, because done looks the files up in the
      // decoded directory under that spelling.
      files[station::dos_upper(name)] = data;
    }
  }

  void reset() {
    for (const fs::path& d : {st.plus, st.decoded}) {
      fs::remove_all(d);
      fs::create_directories(d);
    }
    // Any of these may be missing, which fs::remove reports by returning false, not by throwing.
    for (const fs::path& f : {st.import, st.home / "MORVI.TMP", st.home / "MORVI.OUT"}) fs::remove(f);
    for (const auto& e : fs::recursive_directory_iterator(st.top))
      if (station::dos_upper(e.path().extension().string()) == ".LCK") fs::remove(e.path());
    st.write_forward(forward);
  }

  // Starts morvi; the caller waits for it or kills it.
  pid_t start() const {
    // Pending output is flushed first, so the child does not inherit a copy of it.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      // _exit leaves without running the test program's exit handlers in the child.
      if (chdir(st.top.c_str()) != 0) _exit(99);
      // Truncated at each start, so run.out holds the output of the latest run alone.
      const int out = ::open((st.top / "run.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      setenv("MORVI_HOME", st.home.c_str(), 1);
      setenv("MORVI_LOCK_WAIT", "20", 1);
      setenv("LANG", "C", 1);
      unsetenv("MORVI_KEY");
      unsetenv("DOS_DRIVES");
      execl(MORVI_EXE, "morvi", "7PDATA.FWD", static_cast<char*>(nullptr));
      // Reached only when execl fails, since a successful call does not return.
      _exit(98);
    }
    return pid;
  }

  // Reaps the child and gives its exit code, -1 if a signal ended it, or -2 if waitpid failed.
  int finish(pid_t pid) const {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // "" when the work is done and nothing is half.
  std::string done() const {
    if (fs::exists(st.forward)) return "the forward file is still there";
    for (const auto& [name, data] : files) {
      if (!fs::exists(st.decoded / name)) return name + " was not delivered";
      if (read_file(st.decoded / name) != data) return name + " has other bytes";
    }
    // Every expected name was found above, so an equal count rules out extra files.
    if (testsupport::list_dir(st.decoded).size() != files.size()) return "the decoded directory holds more";
    if (!testsupport::list_dir(st.plus).empty())
      return "left in the 7PLUS directory: " + testsupport::list_dir(st.plus)[0];
    for (const auto& e : fs::recursive_directory_iterator(st.top))
      if (station::dos_upper(e.path().extension().string()) == ".LCK") return "a lock is left: " + e.path().string();
    const Bytes mail = fs::exists(st.import) ? read_file(st.import) : Bytes();
    std::size_t at = 0;
    // Each message must open with a blank line and SP and have an end marker. The marker is 7
    // bytes long, so one found at 40 puts the next message at 47. An absent import file counts as
    // empty and passes.
    while (at < mail.size()) {
      const std::size_t end = mail.find("\r\n/EX\r\n", at);
      if (mail.compare(at, 5, "\r\nSP ") != 0 || end == std::string::npos)
        return "a message cut short in the import file";
      at = end + 7;
    }
    return {};
  }
};

TEST(Kill, EveryKillIsMadeGoodByTheNextRuns) {
  KillStation ks;
  const char* seed_text = std::getenv("FAULTS_KILL_SEED");
  const char* kills_text = std::getenv("FAULTS_KILLS");
  const unsigned seed = seed_text ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10)) : 13u;
  const int kills = kills_text ? std::atoi(kills_text) : 200;

  // How long a whole run takes: the kills fall anywhere inside it.
  ks.reset();
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(ks.finish(ks.start()), 0) << read_file(ks.st.top / "run.out");
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  // The undisturbed run has to pass the same check, or later failures would say nothing about the
  // kills.
  ASSERT_EQ(ks.done(), "");
  std::mt19937 rng(seed);
  int killed_in_run = 0;
  for (int k = 0; k < kills; ++k) {
    ks.reset();
    // The + 1 makes the full duration a possible delay and keeps the divisor above zero: a run of
    // 50000 us gives 0 to 50000. The same seed repeats the draws, but the delays also depend on
    // the measured duration.
    const auto delay = std::chrono::microseconds(rng() % static_cast<unsigned>(whole.count() + 1));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", kill " + std::to_string(k) + " after " +
                 std::to_string(delay.count()) + " us of a " + std::to_string(whole.count()) + " us run");
    const pid_t pid = ks.start();
    std::this_thread::sleep_for(delay);
    // A run that has already ended is not yet reaped, so its pid cannot belong to another process
    // and the signal does nothing.
    kill(pid, SIGKILL);
    // Only a run ended by the signal gives -1; one that finished before it is not counted.
    if (ks.finish(pid) == -1) ++killed_in_run;
    std::string left;
    // Up to three runs may share the recovery, so an early one may leave work or return an error.
    for (int run = 0; run < 3; ++run) {
      const auto r0 = std::chrono::steady_clock::now();
      const int code = ks.finish(ks.start());
      const Bytes out = read_file(ks.st.top / "run.out");
      ASSERT_LT(std::chrono::steady_clock::now() - r0, std::chrono::seconds(10)) << "a run waited for a lock";
      ASSERT_EQ(out.find("is locked by another program"), std::string::npos) << out;
      left = ks.done();
      if (left.empty() && code == 0) break;
    }
    ASSERT_EQ(left, "");
  }
  std::printf("%d kills, %d of them inside a run (seed %u, run %lld us)\n", kills, killed_in_run, seed,
              static_cast<long long>(whole.count()));
  RecordProperty("kills", kills);
  RecordProperty("kills_inside_a_run", killed_in_run);
}

}  // namespace
