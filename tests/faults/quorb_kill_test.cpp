// quorb's send job and "/SPLIT" ended by SIGKILL, SIGHUP and SIGTERM at
// seeded random moments: the signal comes at the Nth file-system call of a
// run (N drawn from a fixed seed over the calls a clean run makes), so every
// moment is the same in every run of the test.
//
// The send: a 200 KB bulletin with its label, past the hourly budget into
// the queue. After each signal: the import and queue files hold their old
// bytes and then all of the job's messages or none (only whole messages),
// the log holds the file exactly when its messages are there, no lock is
// left except after SIGKILL, and the next start (which takes a killed job
// back) leaves the station clean and sends the file again in full.
//
// "/SPLIT": a queue of batches released while a writer appends messages to
// the import file under its lock and an importer takes the file away as the
// terminal program does. After each signal and the next runs: every message
// was imported exactly once, whole, and no lock is left.
//
// FAULTS_KILL_SEED reproduces or varies a series, FAULTS_KILLS sets its
// length; the figures are printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "platform/files/dosfs.h"
#include "platform/files/mailfile.h"
#include "platform/files/sys.h"
#include "sender/config.h"
#include "sender/queue.h"
#include "sender/send_job.h"
#include "sender/ui/keys.h"
#include "tests/sender/station.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::read_file;
using testsupport::write_file;

// ---- a signal at the Nth call -------------------------------------------

int g_countdown = 0;  // 0: count only
int g_signal = 0;
int* g_calls = nullptr;  // shared with the parent: calls made so far

void tick() {
  ++*g_calls;
  if (g_countdown > 0 && --g_countdown == 0) ::kill(::getpid(), g_signal);
}

template <typename R, typename... A>
struct Ticked;
template <typename R, typename... A>
struct Ticked<R (*)(A...)> {
  template <R (*const* Real)(A...)>
  static R call(A... a) {
    tick();
    return (*Real)(a...);
  }
};

dos::sys::Calls g_real;

// Every call of the seam ticks before it goes on.
void tick_every_call() {
  g_real = dos::sys::real_calls();
  auto& c = dos::sys::calls();
  static decltype(g_real.open) open = g_real.open;
  static decltype(g_real.close) close = g_real.close;
  static decltype(g_real.read) read = g_real.read;
  static decltype(g_real.write) write = g_real.write;
  static decltype(g_real.lseek) lseek = g_real.lseek;
  static decltype(g_real.fstat) fstat = g_real.fstat;
  static decltype(g_real.stat) stat = g_real.stat;
  static decltype(g_real.lstat) lstat = g_real.lstat;
  static decltype(g_real.rename) rename = g_real.rename;
  static decltype(g_real.unlink) unlink = g_real.unlink;
  static decltype(g_real.mkdir) mkdir = g_real.mkdir;
  static decltype(g_real.rmdir) rmdir = g_real.rmdir;
  static decltype(g_real.chdir) chdir = g_real.chdir;
  static decltype(g_real.opendir) opendir = g_real.opendir;
  static decltype(g_real.readdir) readdir = g_real.readdir;
  static decltype(g_real.ftruncate) ftruncate = g_real.ftruncate;
  static decltype(g_real.link) link = g_real.link;
  static decltype(g_real.rename2) rename2 = g_real.rename2;
  static decltype(g_real.fsync) fsync = g_real.fsync;
  c.open = Ticked<decltype(open)>::call<&open>;
  c.close = Ticked<decltype(close)>::call<&close>;
  c.read = Ticked<decltype(read)>::call<&read>;
  c.write = Ticked<decltype(write)>::call<&write>;
  c.lseek = Ticked<decltype(lseek)>::call<&lseek>;
  c.fstat = Ticked<decltype(fstat)>::call<&fstat>;
  c.stat = Ticked<decltype(stat)>::call<&stat>;
  c.lstat = Ticked<decltype(lstat)>::call<&lstat>;
  c.rename = Ticked<decltype(rename)>::call<&rename>;
  c.unlink = Ticked<decltype(unlink)>::call<&unlink>;
  c.mkdir = Ticked<decltype(mkdir)>::call<&mkdir>;
  c.rmdir = Ticked<decltype(rmdir)>::call<&rmdir>;
  c.chdir = Ticked<decltype(chdir)>::call<&chdir>;
  c.opendir = Ticked<decltype(opendir)>::call<&opendir>;
  c.readdir = Ticked<decltype(readdir)>::call<&readdir>;
  c.ftruncate = Ticked<decltype(ftruncate)>::call<&ftruncate>;
  c.link = Ticked<decltype(link)>::call<&link>;
  c.rename2 = Ticked<decltype(rename2)>::call<&rename2>;
  c.fsync = Ticked<decltype(fsync)>::call<&fsync>;
}

struct Ended {
  int exit_code = -1;  // -1: ended by a signal
  int signal = 0;
  int calls = 0;
  pid_t pid = 0;
};

// Runs `body` in a child whose `at`th seam call (0: none) sends it `sig`;
// every wait for a key is answered with Enter.
Ended run_child(int at, int sig, const std::function<void()>& body) {
  static int* shared =
      static_cast<int*>(mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  *shared = 0;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    headless::on_idle([] { headless::key(ui::kKeyEnter); });
    g_calls = shared;
    g_countdown = at;
    g_signal = sig;
    tick_every_call();
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Ended e;
  e.pid = pid;
  e.calls = *shared;
  if (WIFEXITED(status)) e.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

const int kSignals[] = {SIGKILL, SIGHUP, SIGTERM};
const char* signal_name(int s) { return s == SIGKILL ? "SIGKILL" : s == SIGHUP ? "SIGHUP" : "SIGTERM"; }

// FAULTS_KILLS lengthens (or shortens) both series.
int moments(int standard) {
  const char* n = std::getenv("FAULTS_KILLS");
  return n ? std::atoi(n) : standard;
}

unsigned seed() {
  const char* s = std::getenv("FAULTS_KILL_SEED");
  return s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : 20270101u;
}

// The names of a directory tree below `dir` that are locks or their owner
// files, or temporary files of a write.
std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    std::string u = n;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u.find(".LCK") != std::string::npos || u.find("$.TMP") != std::string::npos ||
        u.find("$.CUT") != std::string::npos || u.find(".JNL") != std::string::npos)
      out.push_back(fs::relative(e.path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// ---- the send -------------------------------------------------------------

std::string sizes(const std::map<std::string, Bytes>& files) {
  std::string out;
  for (const auto& [name, bytes] : files) out += name + "=" + std::to_string(bytes.size()) + " ";
  return out;
}

class KillSend : public senderstation::Station {
 protected:
  void SetUp() override {
    senderstation::Station::SetUp();
    data = tmp.path() / "data";
    fs::create_directories(data);
    write_file(data / "bulletin.txt", testsupport::random_bytes(200 * 1024, 77));
    quorb::config.label_text = "Daily bulletin";
    quorb::hourly_budget = 60000;
    job.chosen_file = (data / "bulletin.txt").string();
    job.display_name = "BULLETIN.TXT";
    job.file_size = 200 * 1024;
    job.message_type = "SB";
    job.destination = "ALL";
    job.route = "WW";
  }
  void reset() {
    for (const fs::path& d : {home, term}) {
      fs::remove_all(d);
      fs::create_directories(d);
    }
    write_file(term / "TSTHWIN.IN", kWaiting);
    write_file(home / "QUORB.LOG", kOldLog);
  }
  // The import and queue files, name -> bytes; the footer of the label
  // part, which carries the time its label file was written, as one mark.
  std::map<std::string, Bytes> mail() const {
    std::map<std::string, Bytes> m;
    const auto left = leftovers(term);
    for (const auto& e : fs::directory_iterator(term)) {
      const std::string name = e.path().filename().string();
      if (!e.is_regular_file() || std::find(left.begin(), left.end(), name) != left.end()) continue;
      Bytes b = read_file(e.path());
      const std::string footer = " stop_7+. (_ULLETIN.7PL) [";
      for (std::size_t at; (at = b.find(footer)) != std::string::npos;) {
        const std::size_t end = b.find("\r\n", at);
        b.replace(at, end - at, "LABEL FOOTER");
      }
      m[name] = b;
    }
    return m;
  }
  static constexpr const char* kWaiting = "\r\nSB OLD @ WW < DL1ABC\r\nold\r\n\r\n/EX\r\n";
  static constexpr const char* kOldLog = "OLD.ZIP       /data/old.zip\r\n";
  fs::path data;
  quorb::SendRequest job;
};

TEST_F(KillSend, WholeOrNothingLoggedExactlyWhenOut) {
  reset();
  const auto send = [this] { quorb::send_job(job); };
  const Ended clean = run_child(0, 0, send);
  ASSERT_EQ(clean.exit_code, 0);
  const auto sent = mail();
  ASSERT_GE(sent.size(), 3u) << "the job reaches the queue";
  const Bytes logged = read_file(home / "QUORB.LOG");
  ASSERT_EQ(logged, "BULLETIN.TXT  " + job.chosen_file + "\r\n" + kOldLog);
  std::map<std::string, Bytes> none{{"TSTHWIN.IN", kWaiting}};
  // Mailed twice: the next start's clean send after one that went out.
  std::map<std::string, Bytes> twice;
  {
    reset();
    ASSERT_EQ(run_child(0, 0, send).exit_code, 0);
    ASSERT_EQ(run_child(0, 0, send).exit_code, 0);
    twice = mail();
  }

  // Moments over the whole run, and as many again over its last part (the
  // messages, the log, the end), where the files of others are touched.
  std::mt19937 rng(seed());
  std::uniform_int_distribution<int> anywhere(1, clean.calls);
  std::uniform_int_distribution<int> late(clean.calls * 3 / 5, clean.calls);
  const int kMoments = moments(90);
  std::map<std::string, int> outcomes;
  for (int i = 0; i < kMoments; ++i) {
    const int sig = kSignals[i % 3];
    const int at = i < kMoments / 2 ? anywhere(rng) : late(rng);
    SCOPED_TRACE(std::string(signal_name(sig)) + " at call " + std::to_string(at) + " of " +
                 std::to_string(clean.calls));
    reset();
    const Ended e = run_child(at, sig, send);
    ASSERT_EQ(e.signal, sig) << "exit " << e.exit_code;
    if (sig != SIGKILL) {
      // Taken back or committed before the signal acted, locks gone.
      const auto now = mail();
      const bool out = now == sent;
      ASSERT_TRUE(out || now == none) << "part of the job stayed: " << sizes(now) << " (all: " << sizes(sent) << ")";
      ASSERT_EQ(read_file(home / "QUORB.LOG"), out ? logged : Bytes(kOldLog));
      ASSERT_EQ(leftovers(term), std::vector<std::string>{});
      const auto home_left = leftovers(home);
      for (const std::string& n : home_left)
        ASSERT_TRUE(n.find(".lck") == std::string::npos && n.find(".JNL") == std::string::npos) << n << " left";
    }
    // The next start: a killed job is taken back, and a send goes out whole.
    ASSERT_EQ(run_child(0, 0, [] { quorb::take_back_interrupted_job(); }).exit_code, 0);
    const auto taken = mail();
    const bool out = taken == sent;
    ASSERT_TRUE(out || taken == none) << "part of the job stayed after the next start";
    ASSERT_EQ(read_file(home / "QUORB.LOG"), out ? logged : Bytes(kOldLog)) << "logged exactly when out";
    ++outcomes[std::string(signal_name(sig)) + (out ? " out" : " taken back")];
    ASSERT_EQ(run_child(0, 0, send).exit_code, 0);
    ASSERT_TRUE(mail() == (out ? twice : sent)) << "the next send is not whole";
    ASSERT_EQ(read_file(home / "QUORB.LOG"), logged);
    ASSERT_EQ(leftovers(term), std::vector<std::string>{});
    ASSERT_EQ(leftovers(home), std::vector<std::string>{});
    ASSERT_EQ(testsupport::list_dir(home), std::vector<std::string>{"QUORB.LOG"});
  }
  std::size_t messages = 0;
  for (const auto& [name, bytes] : sent)
    for (std::size_t at = 0; (at = bytes.find("\r\n/EX\r\n", at)) != std::string::npos; at += 7) ++messages;
  std::printf("send of %zu messages (the old one included) into %zu files (%d calls): %d moments:", messages,
              sent.size(), clean.calls, kMoments);
  for (const auto& [what, n] : outcomes) std::printf(" %s %d,", what.c_str(), n);
  std::printf("\n");
}

// ---- /SPLIT beside a writer and an importer --------------------------------

// Messages with an id line, so that each can be told and counted.
Bytes id_message(const std::string& id) {
  return "\r\nSP DL1ABC < DB0ABC\r\n" + id + "\r\nbody of " + id + "\r\n/EX\r\n";
}

// The ids of the whole messages in `text`; false when anything else is in it.
bool ids_of(const Bytes& text, std::vector<std::string>& ids) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("/EX\r\n", at);
    if (end == std::string::npos || text.compare(at, 22, "\r\nSP DL1ABC < DB0ABC\r\n") != 0) return false;
    const std::size_t id_end = text.find("\r\n", at + 22);
    const std::string id = text.substr(at + 22, id_end - at - 22);
    if (text.substr(at, end + 5 - at) != id_message(id)) return false;
    ids.push_back(id);
    at = end + 5;
  }
  return true;
}

// Helpers that run beside the program: stopped and reaped however a round ends.
struct Helpers {
  std::vector<pid_t> pids;
  ~Helpers() {
    for (const pid_t p : pids) {
      ::kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }
  // Waits for one to end by itself.
  void wait_for(pid_t p) {
    waitpid(p, nullptr, 0);
    pids.erase(std::remove(pids.begin(), pids.end(), p), pids.end());
  }
};

// What a run of process `pid` left in `dir`: its owner files, and locks
// that name it.
std::vector<std::string> left_by(const fs::path& dir, pid_t pid) {
  std::vector<std::string> out;
  char owner[24];
  std::snprintf(owner, sizeof owner, "%10ld\n", static_cast<long>(pid));
  const std::string suffix = "." + std::to_string(pid);
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    const bool owner_file = n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
    // The others' locks come and go meanwhile: one that is gone names nobody.
    bool names_it = false;
    if (n.find(".lck") != std::string::npos) {
      std::ifstream in(e.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      names_it = in.good() || in.eof() ? text == owner : false;
    }
    if (owner_file || names_it) out.push_back(n);
  }
  return out;
}

class KillSplit : public senderstation::Station {
 protected:
  // The terminal program: takes TSTHWIN.IN whenever no lock stands (under a
  // lock of its own, in its own form), appending what it took to IMPORTED.
  pid_t start_importer() {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const std::string in = (term / "TSTHWIN.IN").string(), lock = (term / "TSTHWIN.lck").string();
      const std::string taken = (tmp.path() / "IMPORTED").string(), stop = (tmp.path() / "STOP").string();
      for (;;) {
        const bool stopping = ::access(stop.c_str(), F_OK) == 0;
        const int l = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (l >= 0) {
          if (::write(l, "terminal\n", 9) != 9) _exit(3);
          ::close(l);
          if (::access(in.c_str(), F_OK) == 0) {
            const Bytes b = read_file(in);
            const int t = ::open(taken.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (t < 0 || ::write(t, b.data(), b.size()) != static_cast<ssize_t>(b.size())) _exit(4);
            ::close(t);
            ::unlink(in.c_str());
          }
          ::unlink(lock.c_str());
          if (stopping) _exit(0);
        }
        ::usleep(2000);
      }
    }
    return pid;
  }
  // Another program of the kit appending its messages one by one under the lock.
  pid_t start_writer(int round, int count) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      for (int k = 0; k < count; ++k) {
        char id[32];
        std::snprintf(id, sizeof id, "W%d.%d", round, k);
        Bytes lf = id_message(id);  // append_message writes each '\n' as CR LF
        lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
        while (dos::mail::append_message((term / "TSTHWIN.IN").string(), lf) != dos::mail::APPEND_OK) ::usleep(1000);
        ::usleep(500);
      }
      _exit(0);
    }
    return pid;
  }
};

TEST_F(KillSplit, EveryMessageImportedOnceAndWhole) {
  ASSERT_EQ(quorb::save_config(), 0);  // what /SPLIT reads
  std::mt19937 rng(seed() + 1);
  const auto split = [] { std::exit(quorb::run_split()); };
  // A clean run's calls: three batches, one released.
  int calls = 0;
  {
    for (int q = 1; q <= 3; ++q)
      write_file(term / ("TST_MAIL.00" + std::to_string(q)), id_message("Q" + std::to_string(q)));
    const Ended clean = run_child(0, 0, split);
    ASSERT_EQ(clean.exit_code, 0);
    calls = clean.calls;
    ASSERT_GT(calls, 5);
  }
  std::uniform_int_distribution<int> moment(1, calls);
  const int kMoments = moments(60);
  std::map<std::string, int> outcomes;
  for (int round = 0; round < kMoments; ++round) {
    const int sig = kSignals[round % 3];
    const int at = moment(rng);
    SCOPED_TRACE(std::string(signal_name(sig)) + " at call " + std::to_string(at) + " of " + std::to_string(calls));
    fs::remove_all(term);
    fs::create_directories(term);
    fs::remove(tmp.path() / "IMPORTED");
    fs::remove(tmp.path() / "STOP");
    std::multiset<std::string> expected;
    for (int q = 1; q <= 4; ++q) {
      Bytes batch;
      for (int k = 0; k < 3; ++k) {
        const std::string id = "Q" + std::to_string(round) + "." + std::to_string(q) + "." + std::to_string(k);
        batch += id_message(id);
        expected.insert(id);
      }
      write_file(term / ("TST_MAIL.00" + std::to_string(q)), batch);
    }
    const int written = 6;
    for (int k = 0; k < written; ++k) {
      char id[32];
      std::snprintf(id, sizeof id, "W%d.%d", round, k);
      expected.insert(id);
    }

    Helpers helpers;
    const pid_t importer = start_importer();
    helpers.pids.push_back(importer);
    const pid_t writer = start_writer(round, written);
    helpers.pids.push_back(writer);
    const Ended e = run_child(at, sig, split);
    ASSERT_TRUE(e.signal == sig || e.exit_code == 0) << "exit " << e.exit_code;
    ++outcomes[std::string(signal_name(sig)) + (e.signal ? " during the run" : " after its end")];
    // No lock of a run ended by a catchable signal stays.
    if (sig != SIGKILL) {
      ASSERT_EQ(left_by(term, e.pid), std::vector<std::string>{});
    }
    helpers.wait_for(writer);
    // The next runs release the rest, one batch each, as cron would.
    for (int run = 0; run < 200; ++run) {
      ASSERT_EQ(run_child(0, 0, split).exit_code, 0);
      bool queued = false;
      for (const auto& f : fs::directory_iterator(term))
        if (f.path().filename().string().rfind("TST_MAIL.0", 0) == 0) queued = true;
      if (!queued) break;
      // The import file must be taken before the next batch moves.
      for (int wait = 0; wait < 5000 && fs::exists(term / "TSTHWIN.IN"); ++wait) ::usleep(1000);
    }
    write_file(tmp.path() / "STOP", "");
    helpers.wait_for(importer);
    std::vector<std::string> ids;
    ASSERT_TRUE(ids_of(read_file(tmp.path() / "IMPORTED"), ids)) << "a torn or foreign message was imported";
    for (const auto& f : fs::directory_iterator(term)) ADD_FAILURE() << f.path().filename() << " left over";
    ASSERT_EQ(std::multiset<std::string>(ids.begin(), ids.end()), expected) << "each message once";
  }
  std::printf("/SPLIT (%d calls): %d moments:", calls, kMoments);
  for (const auto& [what, n] : outcomes) std::printf(" %s %d,", what.c_str(), n);
  std::printf("\n");
}

}  // namespace
