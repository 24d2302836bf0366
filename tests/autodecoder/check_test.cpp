// morvi --check on stations that are wrong in one way each: the lines it
// names them with and its exit status; and a run on the same station, which
// stops with the same lines and leaves everything as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "autodecoder/morvi.h"
#include "platform/files/sys.h"
#include "tests/autodecoder/station.h"

namespace {

using namespace station;
using testsupport::read_file;
using testsupport::write_file;

// {TOP}, {HOME}, {CFG} and {EXAMPLES} stand for the station's places.
std::string filled(std::string text, const Station& st) {
  // The keys are replaced one after the other, and each search starts again at the beginning of
  // the text. The loop ends only because no value contains its own key.
  const std::pair<std::string, std::string> places[] = {
      {"{CFG}", (st.home / "MORVI.CFG").string()},
      {"{HOME}", st.home.string()},
      {"{TOP}", st.top.string()},
      {"{EXAMPLES}", STATION_EXAMPLES_DIR},
  };
  for (const auto& [key, value] : places)
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

// One way for a station to be wrong, and what is expected of it. The texts may hold the place
// names in braces, since the real paths are known only once the test has made its Station.
struct CheckCase {
  const char* name;
  std::function<void(Station&)> prepare;  // the station's fault
  std::string env;                        // for both --check and the run
  std::string forward;                    // --check's forward file ("" none)
  int status;
  std::string lines;  // of --check
  bool run_refused;   // a run stops before it starts, with the same lines
};

class Check : public ::testing::TestWithParam<CheckCase> {};

// Replaces the first occurrence only. `from` must be in the text: otherwise find gives npos and
// replace throws std::out_of_range, so a case whose fault no longer fits the configuration fails
// instead of testing a sound station.
std::string replace_line(const std::string& text, const std::string& from, const std::string& to) {
  std::string t = text;
  t.replace(t.find(from), from.size(), to);
  return t;
}

// Runs --check and then a real run on one and the same station, with the same environment. The
// check's exact output is compared first; the run is then measured against those same lines.
TEST_P(Check, NamesEachProblemOnItsOwnLine) {
  const CheckCase& c = GetParam();
  Station st;
  // Written before prepare, so that a case such as MailboxImportsElsewhere can put its own text in
  // its place.
  write_file(st.top / "fbb.conf", "");
  if (c.prepare) c.prepare(st);
  std::vector<std::string> args = {"--check"};
  if (!c.forward.empty()) args.push_back(filled(c.forward, st));
  const auto r = st.run(args, filled(c.env, st));
  EXPECT_EQ(r.exit_code, c.status) << r.output;
  EXPECT_EQ(r.output, filled(c.lines, st));

  // A run meets the same station.
  const Bytes mail = "SP X < Y\r\nsubject\r\n go_7+. 001 of 001 A.ZIP 0000010 0040 001\r\n/EX\r\n";
  st.write_forward(mail);
  // Taken after the check and just before the run, so a difference found later was made by the
  // run.
  const auto home_before = testsupport::list_dir(st.home);
  // The run is given a forward file even where the check was given none; an empty `forward`
  // becomes the station's 7PDATA.FWD.
  const auto run = st.run({c.forward.empty() ? "7PDATA.FWD" : filled(c.forward, st)}, filled(c.env, st));
  // Some faults are named by --check but do not stop a run, such as a day count out of range. How
  // such a run ends is not judged here, beyond its status not being -1.
  if (!c.run_refused) {
    EXPECT_NE(run.exit_code, -1);
    return;
  }
  EXPECT_EQ(run.exit_code, 1) << run.output;
  // Every line of the check stands in the run's output, once.
  const std::string lines = filled(c.lines, st);
  // Takes the expected text apart line by line, each with its newline. Every expected text must
  // end in a newline: without one `end` would be npos, end + 1 would wrap to 0, and the loop would
  // start over.
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find('\n', at);
    const std::string line = lines.substr(at, end + 1 - at);
    const std::size_t first = run.output.find(line);
    EXPECT_NE(first, std::string::npos) << line << "\n" << run.output;
    // The second search begins one byte after the first hit, so a line printed twice fails. It is
    // skipped after a miss, where first + 1 would wrap to 0.
    if (first != std::string::npos) {
      EXPECT_EQ(run.output.find(line, first + 1), std::string::npos) << line;
    }
    at = end + 1;
  }
  // A refused run leaves its traces nowhere: the mail is still in the forward file, the home
  // directory lists the same names, nothing was decoded into the 7plus directory and no import
  // file was made.
  EXPECT_EQ(read_file(st.forward), mail);
  EXPECT_EQ(testsupport::list_dir(st.home), home_before);
  EXPECT_EQ(testsupport::list_dir(st.plus), std::vector<std::string>{});
  EXPECT_FALSE(testsupport::exists(st.import));
  EXPECT_EQ(run.output.find("Error writing"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Unable to open"), std::string::npos) << run.output;
}

// Writes the default configuration with one piece of it changed. It starts from fresh Settings
// each time, so a second call would undo the first; a case with two faults has to build its text
// itself.
void config_lines(Station& st, const std::string& from, const std::string& to) {
  st.write_config_text(replace_line(st.config_text(Settings()), from, to));
}

// Each row is one station. A status of 1 with run_refused false marks a fault that only --check
// complains about: DaysOutOfRange, ImportDirectoryMissing and three of the mailbox rows. The name
// of a row becomes part of the test's name, so it may hold only letters and digits and must be
// unique.
INSTANTIATE_TEST_SUITE_P(
    Stations, Check,
    ::testing::Values(
        CheckCase{"AllWell", nullptr, "", "{TOP}/7PDATA.FWD", 0, "morvi: {CFG} and the environment are in order\n",
                  false},
        CheckCase{"HomeMissing", nullptr, "MORVI_HOME=/nonexist", "", 1,
                  "morvi: MORVI_HOME names /nonexist, which does not exist; set MORVI_HOME to the station's "
                  "directory\n",
                  true},
        CheckCase{"HomeIsAFile", [](Station& st) { write_file(st.top / "afile", "x"); }, "MORVI_HOME={TOP}/afile", "",
                  1,
                  "morvi: MORVI_HOME names {TOP}/afile, which is not a directory; set MORVI_HOME to the station's "
                  "directory\n",
                  true},
        CheckCase{"NoConfiguration", [](Station& st) { fs::remove(st.home / "MORVI.CFG"); }, "", "", 1,
                  "morvi: no MORVI.CFG in {HOME}; copy {EXAMPLES}/MORVI.CFG and edit it\n", true},
        CheckCase{"LockWaitNotANumber", nullptr, "MORVI_LOCK_WAIT=abc", "", 1,
                  "morvi: MORVI_LOCK_WAIT is \"abc\", not a number of seconds from 0 to 60; set it to one or "
                  "unset it (default 60)\n",
                  true},
        CheckCase{"LockWaitTooLong", nullptr, "MORVI_LOCK_WAIT=500", "", 1,
                  "morvi: MORVI_LOCK_WAIT is \"500\", not a number of seconds from 0 to 60; set it to one or "
                  "unset it (default 60)\n",
                  true},
        CheckCase{"LockWaitNegative", nullptr, "MORVI_LOCK_WAIT=-1", "", 1,
                  "morvi: MORVI_LOCK_WAIT is \"-1\", not a number of seconds from 0 to 60; set it to one or "
                  "unset it (default 60)\n",
                  true},
        CheckCase{"LockWaitFraction", nullptr, "MORVI_LOCK_WAIT=0.5", "", 0,
                  "morvi: {CFG} and the environment are in order\n", false},
        CheckCase{"DrivesMalformed", nullptr, "DOS_DRIVES=X", "", 1,
                  "morvi: DOS_DRIVES: \"X\" is not a drive; write each as LETTER=/host/directory, separated by ; "
                  "(C=/srv/ham/c;D=/srv/ham/d)\n",
                  true},
        CheckCase{"DriveMissing", nullptr, "DOS_DRIVES='C=/;D={TOP}/nodrive'", "", 1,
                  "morvi: DOS_DRIVES: drive D: names {TOP}/nodrive, which is not a directory; create it or "
                  "correct DOS_DRIVES\n",
                  true},
        // One typo, and the settings after it are still looked at.
        CheckCase{"TwoWrongSettings",
                  [](Station& st) {
                    std::string text =
                        replace_line(st.config_text(Settings()), "\r\nNo\r\n30\r\n", "\r\nmaybe\r\n30\r\n");
                    // The line end belongs to the pattern, so the x is added to the end of the
                    // whole path and names a directory that does not exist.
                    text = replace_line(text, st.plus.string() + "\r\n", st.plus.string() + "x\r\n");
                    st.write_config_text(text);
                  },
                  "", "", 1,
                  "morvi: {CFG} line 4, Del Metafile: \"maybe\" is neither yes nor no\n"
                  "morvi: {CFG} line 10, 7plus Dir: {TOP}/7plusx does not exist; create it or correct the line\n",
                  true},
        CheckCase{"DaysOutOfRange", [](Station& st) { config_lines(st, "\r\n30\r\n", "\r\n400\r\n"); }, "", "", 1,
                  "morvi: {CFG} line 5, Day to Kill: 400 is outside 10 to 365; a run keeps stale files 30 days\n",
                  false},
        CheckCase{"TenSettings",
                  [](Station& st) {
                    // The decoded directory is the last setting. Cutting the text from its last
                    // occurrence to the end leaves ten settings, and rfind is used so that an
                    // earlier line with the same path could not be hit instead.
                    std::string text = st.config_text(Settings());
                    st.write_config_text(text.erase(text.rfind(st.decoded.string())));
                  },
                  "", "", 1, "morvi: {CFG}: 10 of the 11 settings; the file ends before Decoded dir (setting 11)\n",
                  true},
        CheckCase{"ImportDirectoryMissing",
                  [](Station& st) { config_lines(st, st.import.string(), (st.top / "nodir" / "MAIL.IN").string()); },
                  "", "", 1,
                  "morvi: {CFG} line 11, Inport file: the directory {TOP}/nodir of {TOP}/nodir/MAIL.IN does not "
                  "exist; write the mailbox's import file (fbb.conf: import) on the line\n",
                  false},
        CheckCase{"ForwardDirectoryMissing", nullptr, "", "{TOP}/nodir/7PDATA.FWD", 1,
                  "morvi: command line, forward file: the directory {TOP}/nodir of {TOP}/nodir/7PDATA.FWD does "
                  "not exist; create it or give the file the terminal program or mailbox writes\n",
                  true},
        CheckCase{"MailboxImportsElsewhere",
                  [](Station& st) {
                    // The directory of the mailbox's import file is made, so the one problem left
                    // to report is that the two paths differ.
                    fs::create_directories(st.top / "fbb" / "mail");
                    write_file(st.top / "fbb.conf", "# fbb\ndata = " + (st.top / "fbb").string() + "\nimport = " +
                                                        (st.top / "fbb" / "mail" / "mail.in").string() + "\n");
                  },
                  "", "", 1,
                  "morvi: {CFG} line 11, Inport file: {TOP}/MAIL.IN is not the file the mailbox takes its mail "
                  "from ({TOP}/fbb.conf, import: {TOP}/fbb/mail/mail.in); write that path on the line\n",
                  false},
        CheckCase{"MailboxForwardsElsewhere",
                  [](Station& st) {
                    // The import line agrees with the station's own, which leaves only the forward
                    // file to complain about. `config` is the directory where forward.sys is
                    // found, and `data` the one its relative file names start from.
                    write_file(st.top / "fbb.conf", "data = " + st.top.string() + "/fbb\nconfig = " + st.top.string() +
                                                        "\nimport = " + st.import.string() + "\n");
                    // The expected message shows how the C line is resolved: out/A1call.fwd is put
                    // under the data directory and lowered in case, giving
                    // {TOP}/fbb/out/a1call.fwd.
                    write_file(st.top / "forward.sys", "A A1CALL\n  P @\n  C out/A1call.fwd\n  F A1CALL\n-----\n");
                  },
                  "", "{TOP}/7PDATA.FWD", 1,
                  "morvi: command line, forward file: {TOP}/7PDATA.FWD is not a file the mailbox writes "
                  "({TOP}/forward.sys: {TOP}/fbb/out/a1call.fwd); give morvi one of them\n",
                  false},
        CheckCase{"MailboxForwardsHere",
                  [](Station& st) {
                    // The same mailbox as above, but the directory exists and the forward file on
                    // the command line is the resolved lower-case path, so the check finds nothing
                    // wrong.
                    fs::create_directories(st.top / "fbb" / "out");
                    write_file(st.top / "fbb.conf", "data = " + st.top.string() + "/fbb\nconfig = " + st.top.string() +
                                                        "\nimport = " + st.import.string() + "\n");
                    write_file(st.top / "forward.sys", "A A1CALL\n  C out/A1call.fwd\n-----\n");
                  },
                  "", "{TOP}/fbb/out/a1call.fwd", 0, "morvi: {CFG} and the environment are in order\n", false},
        CheckCase{"MailboxConfigurationNamedButMissing", nullptr, "FBBCONF={TOP}/nofbb.conf", "", 1,
                  "morvi: FBBCONF names {TOP}/nofbb.conf, which cannot be read: No such file or directory; set "
                  "FBBCONF to the mailbox's fbb.conf or unset it\n",
                  false}),
    [](const ::testing::TestParamInfo<CheckCase>& i) { return std::string(i.param.name); });

// Permission is a question root never hears "no" to: the seam answers it.
class Refused {
 public:
  // Stands in front of the access and open calls and refuses writing below one directory. The
  // lambdas capture nothing and read the directory from the static dir_, so only one object can be
  // in use at a time.
  explicit Refused(std::string dir) {
    dir_ = std::move(dir);
    dos::sys::calls().access = [](const char* p, int m) {
      // rfind with position 0 asks whether the path starts with dir_. Only questions about writing
      // are refused; reading and existence go to the real call. The errno set here is what becomes
      // "Permission denied" in the expected lines.
      if (std::string(p).rfind(dir_, 0) == 0 && (m & W_OK)) {
        errno = EACCES;
        return -1;
      }
      return dos::sys::real_calls().access(p, m);
    };
    dos::sys::calls().open = [](const char* p, int f, mode_t m) {
      // Only an open that may create a file is refused, which is what making a lock needs. Files
      // already in the directory can still be opened without O_CREAT.
      if (std::string(p).rfind(dir_, 0) == 0 && (f & O_CREAT)) {
        errno = EACCES;
        return -1;
      }
      return dos::sys::real_calls().open(p, f, m);
    };
  }

 private:
  dos::sys::ScopedCalls restore_;
  static inline std::string dir_;
};

// One refused directory and the line expected for it. `dir` also decides what the test looks for
// after the run.
struct LockCase {
  const char* name;
  const char* dir;    // refused: "fwd" (the forward file's) or "mail" (the import file's)
  std::string check;  // the line --check gives
};

class LockPlace : public ::testing::TestWithParam<LockCase> {};

// Calls check_station and run inside the test's own process, because the refusal is installed in
// that process and a separate program would not see it.
TEST_P(LockPlace, ALockThatCannotBeMadeIsNamedWithItsCause) {
  const LockCase& c = GetParam();
  Station st;
  fs::create_directories(st.top / "fwd");
  fs::create_directories(st.top / "mail");
  // The import file moves to a directory of its own, so that refusing one of the two directories
  // leaves the other lock free to be made.
  st.write_config_text(
      replace_line(st.config_text(Settings()), st.import.string(), (st.top / "mail" / "MAIL.IN").string()));
  const fs::path forward = st.top / "fwd" / "7PDATA.FWD";
  const Bytes mail = "SP X < Y\r\nsubject\r\n go_7+. 001 of 001 A.ZIP 0000010 0040 001\r\n/EX\r\n";
  write_file(forward, mail);
  write_file(st.top / "fbb.conf", "");
  // The environment is set in the test process itself, so it must be removed again below or later
  // tests would inherit it. A lock wait of 0 keeps the run from waiting for a lock.
  setenv("MORVI_HOME", st.home.c_str(), 1);
  setenv("FBBCONF", (st.top / "fbb.conf").c_str(), 1);
  setenv("MORVI_LOCK_WAIT", "0", 1);
  // Kept because the run happens in this process; the directory is put back right after it.
  const fs::path cwd = fs::current_path();
  const std::string line = filled(c.check, st);
  {
    // The inner block limits the refusal: it has ended before the files are looked at below.
    Refused refused((st.top / c.dir).string());
    testing::internal::CaptureStdout();
    EXPECT_EQ(morvi::check_station(forward.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
    // A run names the same cause and is not told the lock is busy.
    std::string fwd = forward.string();
    char* argv[] = {const_cast<char*>("morvi"), fwd.data(), nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(morvi::run(2, argv), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    fs::current_path(cwd);
    // The run need not begin its message as the check does, so only the part from "cannot create
    // the lock" on is compared, without the final newline.
    const std::string cause = line.substr(line.find("cannot create the lock"));
    EXPECT_NE(err.find(cause.substr(0, cause.size() - 1)), std::string::npos) << err;
    EXPECT_EQ(out.find("is locked by another program"), std::string::npos) << out;
  }
  unsetenv("MORVI_HOME");
  unsetenv("FBBCONF");
  unsetenv("MORVI_LOCK_WAIT");
  // Without its lock the forward file is not touched; without the import
  // file's, what it brought is stored and the report waits.
  if (std::string(c.dir) == "fwd")
    EXPECT_EQ(read_file(forward), mail);
  else
    EXPECT_TRUE(testsupport::exists(st.home / "MORVI.TMP"));
}

// The lock stands beside the file it guards and takes its name with the extension replaced:
// 7PDATA.FWD gives 7PDATA.lck, MAIL.IN gives MAIL.lck.
INSTANTIATE_TEST_SUITE_P(
    Places, LockPlace,
    ::testing::Values(
        LockCase{"ForwardFile", "fwd",
                 "morvi: command line, forward file: cannot create the lock {TOP}/fwd/7PDATA.lck: Permission "
                 "denied; the station's user needs write permission in {TOP}/fwd\n"},
        LockCase{"ImportFile", "mail",
                 "morvi: {CFG} line 11, Inport file: cannot create the lock {TOP}/mail/MAIL.lck: Permission "
                 "denied; the station's user needs write permission in {TOP}/mail\n"}),
    [](const ::testing::TestParamInfo<LockCase>& i) { return std::string(i.param.name); });

}  // namespace
