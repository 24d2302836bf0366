/*
 * Runs a body in a forked child, optionally with one kind of file-system call made to fail, and
 * supplies a mail station with known input to run it on. The MailScenario constructor encodes
 * random files, damages some parts, obtains the matching reports and corrections from the codec
 * itself, and assembles them into one forward text. reset() must come before each run, since it
 * puts back both that text and the files an earlier run left waiting. after_any_run() checks what
 * must hold even after a failed run, work_done() what a completed one must have produced; both
 * return an empty string for success and otherwise the first breach found.
 */
#include "tests/faults/scenario.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "autodecoder/morvi.h"
#include "codec/codec.h"
#include "platform/files/sys.h"
#include "tests/support/codec_calls.h"

namespace faults {

using testsupport::read_file;
using testsupport::write_file;

// Counts `index` from the " go_7+." header, so 5 drops the fifth line after it and 0 would drop
// the header itself. The part must contain that header and at least `index` lines after it.
Bytes without_code_line(const Bytes& part, std::size_t index) {
  auto lines = lines_of(part);
  std::size_t header = 0;
  while (header < lines.size() && lines[header].rfind(" go_7+.", 0) != 0) ++header;
  lines.erase(lines.begin() + static_cast<long>(header + index));
  return station::crlf(lines);
}

std::string Fault::text() const {
  if (kind.empty()) return "no fault";
  return kind + " #" + std::to_string(n) + " fails with errno " + std::to_string(err) +
         (sticky ? " from then on" : " once");
}

namespace {

// Globals because record_seen is an atexit handler and gets no arguments. They are set only in the
// child.
int* g_seen = nullptr;
dos::sys::FailNth* g_fault = nullptr;

void record_seen() {
  if (g_seen && g_fault) *g_seen = g_fault->calls_seen();
}

}  // namespace

// The body runs in its own process, so changes to the working directory, the environment or
// globals never reach the caller. Only the low 8 bits of its result come back: 256 would read as
// 0.
ChildRun run_in_child(const Fault& fault, const std::function<int()>& body) {
  // The mapping is shared, not private, so that the count the child stores is visible here after
  // it has ended.
  void* shared = mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    ADD_FAILURE() << "mmap";
    return {};
  }
  int* seen = static_cast<int*>(shared);
  *seen = 0;
  // Output still buffered at the fork would be copied into the child and written a second time by
  // its own flush.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = std::getenv("FAULTS_VERBOSE") ? -1 : ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    g_seen = seen;
    std::unique_ptr<dos::sys::FailNth> f;
    // With an empty kind no FailNth exists, record_seen stores nothing and calls_seen stays 0.
    if (!fault.kind.empty()) f = std::make_unique<dos::sys::FailNth>(fault.kind, fault.n, fault.err, fault.sticky);
    g_fault = f.get();
    // A run that ends through platform::terminate still tells what it saw.
    std::atexit(record_seen);
    const int code = body();
    // _exit skips atexit handlers and stdio flushing, so both are done by hand. It is used so that
    // the child does not run the exit handlers and static destructors inherited from the test
    // program.
    record_seen();
    std::fflush(nullptr);
    _exit(code);
  }
  ChildRun r;
  int status = 0;
  // A failed fork or a child ended by a signal leaves exit_code at its initial value, which is how
  // callers tell a crash from an error result.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  r.calls_seen = *seen;
  munmap(shared, sizeof(int));
  return r;
}

// The names select the call for FailNth and also become parts of test names, so they must stay
// plain letters, digits or underscores.
const std::vector<std::string>& sweep_kinds() {
  static const std::vector<std::string> kinds = {
      "open",  "close",   "read",    "write",    "lseek",     "rename", "unlink", "ftruncate", "fstat",  "stat",
      "lstat", "opendir", "readdir", "futimens", "utimensat", "chdir",  "getcwd", "mkdir",     "fstatat"};
  return kinds;
}

// Rotates the error with the call number: n = 1 gives EIO, 2 EACCES, 3 ENOSPC, then EIO again.
int sweep_error(int n) {
  static const int errors[] = {ENOSPC, EIO, EACCES};
  return errors[n % 3];
}

namespace {

// after_any_run also uses this as the required start of the held messages file.
const std::string kSp = "SB 7PLUS @ EU < DL9AAA";
const std::vector<std::string> kRoutes = {"R:970822/1200Z @:DB0ABC.#BAY.DEU.EU"};

// Encodes `data` as `name` in `dir` (left there, with the timestamp the
// footers carry); returns the part files.
std::map<std::string, Bytes> encode_in(const fs::path& dir, const std::string& name, const Bytes& data) {
  // The encoder is given a bare name and works in the current directory, so the process moves
  // there and back.
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  write_file(dir / name, data);
  EXPECT_EQ(testsupport::encode_here(name, 2480), 0);
  std::map<std::string, Bytes> parts;
  for (const auto& f : testsupport::list_dir(dir))
    if (f != name) parts[f] = read_file(dir / f);
  fs::current_path(old);
  return parts;
}

// The error report a receiver writes for `parts` (one line of part 2 lost),
// and, when `original` holds the sent file, the correction that answers it.
Bytes report_for(const std::map<std::string, Bytes>& parts, const std::string& base) {
  testsupport::TempDir rx;
  for (const auto& [name, bytes] : parts)
    write_file(rx.path() / name, name == base + ".p02" ? without_code_line(bytes, 5) : bytes);
  const fs::path old = fs::current_path();
  fs::current_path(rx.path());
  EXPECT_EQ(testsupport::decode_here(base + ".p01"), codec::CR_LINES_MISSING);
  fs::current_path(old);
  return read_file(rx.path() / (base + ".err"));
}

// The report is written beside the original and encoded to get the .cor file. Both are removed
// again, leaving the directory as it was.
Bytes correction_for(const fs::path& original_dir, const Bytes& report, const std::string& base) {
  write_file(original_dir / (base + ".err"), report);
  const fs::path old = fs::current_path();
  fs::current_path(original_dir);
  EXPECT_EQ(testsupport::encode_here(base + ".err", 4960), 0);
  fs::current_path(old);
  const Bytes cor = read_file(original_dir / (base + ".cor"));
  fs::remove(original_dir / (base + ".err"));
  fs::remove(original_dir / (base + ".cor"));
  return cor;
}

// Each message must start with CR LF "SP " right where the previous one ended. The step of 7 is
// the length of "\r\n/EX\r\n"; stray bytes between or after messages give false, and an empty text
// is whole.
bool whole_messages(const Bytes& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, 5, "\r\nSP ") != 0) return false;
    const std::size_t end = text.find("\r\n/EX\r\n", at);
    if (end == std::string::npos) return false;
    at = end + 7;
  }
  return true;
}

std::string upper_ext(const fs::path& p) { return station::dos_upper(p.extension().string()); }

}  // namespace

MailScenario::MailScenario() {
  alpha = testsupport::random_bytes(5000, 11);
  beta = testsupport::random_bytes(5000, 12);
  gamma = testsupport::random_bytes(5000, 13);

  testsupport::TempDir a_src, b_src, g_src;
  const auto a_parts = encode_in(a_src.path(), "alpha.bin", alpha);
  const auto b_parts = encode_in(b_src.path(), "beta.bin", beta);
  const auto g_parts = encode_in(g_src.path(), "gamma.bin", gamma);
  const Bytes b_cor = correction_for(b_src.path(), report_for(b_parts, "beta"), "beta");
  const Bytes g_report = report_for(g_parts, "gamma");

  sent_dir = st.top / "sent";
  fs::create_directories(sent_dir);
  fs::copy_file(g_src.path() / "gamma.bin", sent_dir / "gamma.bin");
  // A copy gets a new modification time, while the footers of gamma's parts carry that of the
  // source file, so the old time is put back.
  fs::last_write_time(sent_dir / "gamma.bin", fs::last_write_time(g_src.path() / "gamma.bin"));
  write_file(st.home / "QUORB.LOG", "GAMMA.BIN " + (sent_dir / "gamma.bin").string() + "\r\n");

  for (int i = 1; i <= 3; ++i) {
    const std::string p = ".p0" + std::to_string(i);
    forward += station::message(kSp, "alpha.bin " + std::to_string(i) + "/3", kRoutes, a_parts.at("alpha" + p));
    const Bytes b = b_parts.at("beta" + p);
    // Part 2 of beta loses the same line that report_for removed, so the correction added below
    // fits the damage.
    forward +=
        station::message(kSp, "beta.bin " + std::to_string(i) + "/3", kRoutes, i == 2 ? without_code_line(b, 5) : b);
  }
  forward += station::message("SP DL1ABC < DL9AAA", "BETA.COR", kRoutes, b_cor);
  forward += station::message("SP DL1ABC @ DB0QQQ.#NRW.DEU.EU < DL9BBB", "GAMMA.ERR",
                              {"R:970823/0800Z @:DB0QQQ.#NRW.DEU.EU"}, g_report);

  // DELTA.BIN came in an earlier run with a line lost and waits for its
  // correction; DELTA.KEY, another file of that base name, comes now in one
  // part, with the correction.
  delta_bin = testsupport::random_bytes(5000, 14);
  delta_key = testsupport::random_bytes(1500, 15);
  testsupport::TempDir d_src, k_src;
  const auto d_parts = encode_in(d_src.path(), "delta.bin", delta_bin);
  const auto k_parts = encode_in(k_src.path(), "delta.key", delta_key);
  const Bytes d_cor = correction_for(d_src.path(), report_for(d_parts, "delta"), "delta");
  Bytes earlier;
  for (int i = 1; i <= 3; ++i) {
    const Bytes d = d_parts.at("delta.p0" + std::to_string(i));
    earlier +=
        station::message(kSp, "delta.bin " + std::to_string(i) + "/3", kRoutes, i == 2 ? without_code_line(d, 5) : d);
  }
  // `waiting` is still empty here, so the earlier run starts with an empty plus directory. The
  // earlier mail must be written after reset(), which writes a forward file itself.
  reset();
  st.write_forward(earlier);
  EXPECT_EQ(run_in_child({}, [&] { return run_morvi(); }).exit_code, 0);
  // This snapshot is what reset() restores from now on, so the earlier run need not be repeated
  // for each fault.
  for (const auto& name : testsupport::list_dir(st.plus)) waiting[name] = read_file(st.plus / name);
  EXPECT_TRUE(waiting.count("delta.7mf")) << "the earlier run left no metafile";
  forward += station::message(kSp, "delta.key 1/1", kRoutes, k_parts.at("delta.7pl"));
  forward += station::message("SP DL1ABC < DL9AAA", "DELTA.COR", kRoutes, d_cor);
  reset();
}

// The directories are recreated before the waiting files go in. gamma.bin is spared because
// nothing here could write it again with its timestamp.
void MailScenario::reset() {
  for (const fs::path& d : {st.plus, st.decoded}) {
    fs::remove_all(d);
    fs::create_directories(d);
  }
  for (const fs::path& f :
       {st.import, st.home / "MORVI.TMP", st.home / "MORVI.OUT", st.top / "MAIL.LCK", st.top / "7PDATA.LCK"})
    fs::remove(f);
  for (const auto& f : testsupport::list_dir(sent_dir))
    if (f != "gamma.bin") fs::remove(sent_dir / f);
  for (const auto& [name, bytes] : waiting) write_file(st.plus / name, bytes);
  st.write_forward(forward);
}

// Changes the environment and working directory of the whole process, so it belongs inside
// run_in_child. The forward file is named relative to st.top, and the two unset variables keep the
// caller's settings out of the run.
int MailScenario::run_morvi() const {
  setenv("MORVI_HOME", st.home.c_str(), 1);
  setenv("MORVI_LOCK_WAIT", "0", 1);
  unsetenv("MORVI_KEY");
  unsetenv("DOS_DRIVES");
  fs::current_path(st.top);
  std::string prog = "morvi", fwd = "7PDATA.FWD";
  char* argv[] = {prog.data(), fwd.data(), nullptr};
  return morvi::run(2, argv);
}

// Files that do not exist pass, since a run may have stopped before making them or after using
// them up.
std::string MailScenario::after_any_run() const {
  for (const fs::path& f : {st.import, st.home / "MORVI.OUT"})
    if (fs::exists(f) && !whole_messages(read_file(f))) return "a message cut short in " + f.string();
  for (const auto& name : testsupport::list_dir(st.plus)) {
    const fs::path p = st.plus / name;
    const std::string ext = upper_ext(p);
    if (ext == ".7MF" && !codec::metafile_valid(p.string())) return "a metafile without its block: " + name;
    // Extensions are compared in upper case, so "beta.p02" and "BETA.COR" both count as mail. An
    // .ERR file counts only when its whole name is upper case; "beta.err" is skipped. The length
    // test keeps ext[1] within the string.
    const bool from_mail = ext == ".7PL" || (ext.size() == 4 && (ext[1] == 'P' || ext[1] == 'C')) ||
                           (ext == ".ERR" && name == station::dos_upper(name));
    if (!from_mail || !fs::is_regular_file(p)) continue;
    const Bytes b = read_file(p);
    // The size test comes first because b.size() - 7 would wrap around on a shorter file.
    if (b.size() < 7 || b.compare(b.size() - 7, 7, "/EX\r\n\r\n") != 0) return "a message cut short: " + name;
  }
  // The held messages: whole, from the first one's header to the last one's end.
  const fs::path held = st.plus / "~MORVI-HELD.FWD";
  if (fs::exists(held)) {
    // Trailing line ends are dropped, so the file may close with any number of them after the last
    // "/EX". An empty held file fails the check.
    Bytes b = read_file(held);
    while (!b.empty() && (b.back() == '\n' || b.back() == '\r')) b.pop_back();
    if (b.rfind(kSp, 0) != 0 || b.size() < 3 || b.compare(b.size() - 3, 3, "/EX") != 0)
      return "a held message cut short";
  }
  return {};
}

// Meant for a run that was able to finish, with or without earlier faulted ones.
std::string MailScenario::work_done() const {
  if (fs::exists(st.forward)) return "the forward file is still there";
  // The exact comparison catches extra files, such as a second copy of a decoded one, as well as
  // missing ones.
  if (testsupport::list_dir(st.decoded) != std::vector<std::string>{"ALPHA.BIN", "BETA.BIN", "DELTA.BIN", "DELTA.KEY"})
    return "decoded directory holds something else than ALPHA.BIN, BETA.BIN, DELTA.BIN and DELTA.KEY";
  if (read_file(st.decoded / "ALPHA.BIN") != alpha) return "ALPHA.BIN has other bytes";
  if (read_file(st.decoded / "BETA.BIN") != beta) return "BETA.BIN has other bytes";
  if (read_file(st.decoded / "DELTA.BIN") != delta_bin) return "DELTA.BIN has other bytes";
  if (read_file(st.decoded / "DELTA.KEY") != delta_key) return "DELTA.KEY has other bytes";
  if (fs::exists(st.plus / "~MORVI-HELD.FWD")) return "held messages are left";
  // A missing import file is read as empty mail, so it is reported as an unanswered report.
  const Bytes mail = fs::exists(st.import) ? read_file(st.import) : Bytes();
  if (mail.find("\r\nGAMMA.COR\r\n") == std::string::npos ||
      mail.find("7PLUS correction: GAMMA.BIN") == std::string::npos)
    return "the error report about GAMMA.BIN was not answered";
  if (fs::exists(st.home / "MORVI.OUT")) return "mail still waits in MORVI.OUT";
  for (const auto& e : fs::recursive_directory_iterator(st.top))
    if (upper_ext(e.path()) == ".LCK") return "a lock is left: " + e.path().string();
  if (read_file(sent_dir / "gamma.bin") != gamma) return "the sent file changed";
  return {};
}

}  // namespace faults
