// Runs the built multicopy in a scratch directory and compares TSTHWIN.IN
// byte for byte, with exit codes and standard error.
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Both defaults stay as they are when fork or waitpid fails. run_multicopy marks that case as a
// test failure too, so the -1 is not to be read as signal 1 there.
struct RunResult {
  int exit_code = -1;  // -N when killed by signal N
  std::string out;
  std::string err;
};

// Runs multicopy with `args` in the current directory. `file_size_limit`
// (bytes, when >= 0) makes writes beyond it fail, as a full disk does.
RunResult run_multicopy(const std::vector<std::string>& args, long file_size_limit = -1) {
  // The captured output goes to a directory of its own, so tests that list the current directory
  // see only what the program left there.
  testsupport::TempDir outdir;
  const std::string out_path = (outdir.path() / "stdout").string();
  const std::string err_path = (outdir.path() / "stderr").string();
  std::vector<std::string> argv_s{MULTICOPY_EXE};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of argv_s, so argv_s must not grow or change between this loop
  // and execv. The null pointer pushed after the loop marks the end of the list for execv.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Everything that allocates is built before the fork. The child only makes system calls until
  // execv replaces it.
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 here and 127 below mean that the program never started; both differ from the codes the
    // tests expect of it (0, 2, 3, 5 and 101). _exit skips the exit handlers and stream buffers
    // copied from the test process, which would otherwise run or be written twice.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (file_size_limit >= 0) {
      // An ignored signal stays ignored across execv. With the default action the program would be
      // killed here and could not report the failed write.
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      // The limit counts for each file the child writes, so the files that capture standard output
      // and standard error are bound by it as well.
      rlimit rl{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
    }
    // The pending alarm survives execv. After 20 seconds SIGALRM ends a program that does not
    // handle it, and exit_code is then negative.
    alarm(20);  // a program waiting for input is a failure, not a hang
    execv(argv[0], argv.data());
    _exit(127);
  }
  RunResult r;
  int status = 0;
  // A negative pid short-circuits the test, so waitpid is not called with it. ADD_FAILURE records
  // the failure but does not leave the function, hence the return of the untouched result.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "cannot run " << MULTICOPY_EXE;
    return r;
  }
  // An exit with code 101 gives 101, and an end by SIGKILL gives -9, so one int tells both kinds
  // of end apart.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  // Both files are read only after waitpid has returned, when the child can write no more.
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

// The fixed lines of every message.
const Bytes kCrLf = "\r\n";
const Bytes kBanner = std::string(14, ' ') + "MULTI messages for  TSTHOST  v1.1a  Hulmerkant\r\n";
const Bytes kBannerRule = std::string(14, ' ') + std::string(46, '\xCD') + "\r\n";
const Bytes kBoxTop = std::string(29, ' ') + "\xC9" + std::string(11, '\xCD') + "\xBB\r\n";
const Bytes kBoxMid = std::string(29, ' ') + "\xBA Copies to \xBA\r\n";
const Bytes kBoxBase =
    "  " + std::string(27, '\xCD') + "\xCA" + std::string(11, '\xCD') + "\xCA" + std::string(36, '\xCD') + "\r\n";
const Bytes kClosing = "  " + std::string(76, '\xCD') + "\r\n";

// One expected message: `addressed` is its second line, `copies` the lines
// of its copies list with their line ends.
Bytes message(const std::string& addressed, const std::string& title, const std::vector<std::string>& body,
              const Bytes& copies) {
  Bytes m = "#\r\n" + addressed + kCrLf + title + kCrLf + kBanner + kBannerRule + kCrLf;
  for (const auto& line : body) m += line + kCrLf;
  return m + kCrLf + kBoxTop + kBoxMid + kBoxBase + copies + kClosing + "/EX\r\n";
}

// A copies-list field: `text` right-aligned in 20 columns.
std::string field(const std::string& text) { return std::string(20 - text.size(), ' ') + text; }

struct Case {
  Case(const char* name_, Bytes input_, std::vector<std::string> addressed_, std::string title_,
       std::vector<std::string> body_, Bytes copies_, int runs_ = 1, std::string stderr_text_ = {})
      : name(name_),
        input(std::move(input_)),
        addressed(std::move(addressed_)),
        title(std::move(title_)),
        body(std::move(body_)),
        copies(std::move(copies_)),
        runs(runs_),
        stderr_text(std::move(stderr_text_)) {}
  const char* name;
  Bytes input;                         // the message file
  std::vector<std::string> addressed;  // line 2 of each message, in order
  std::string title;
  std::vector<std::string> body;
  Bytes copies;
  int runs;
  std::string stderr_text;  // expected standard error
};

// GoogleTest prints a parameter through this operator when a test fails; without it the report
// would show the raw bytes of the object.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// The first 80 characters are digits and the letters a to j in both cases, then come ten X and ten
// Y. A cut at 80 thus loses exactly the X and Y, and a cut one place off shows at once.
const std::string kLong100 =
    "0123456789abcdefghijABCDEFGHIJ0123456789abcdefghijABCDEFGHIJ0123456789abcdefghijXXXXXXXXXXYYYYYYYYYY";

const Case kCases[] = {
    {"TwoRecipientsExample",
     "SP ALL < CHARLIE\r\nTest\r\nsp alpha @ bravo\r\nSB ALL @ EU\r\nplease read\r\n----\r\nLine one\r\nLine two\r\n",
     {"SP ALPHA @ BRAVO < CHARLIE", "SB ALL @ EU < CHARLIE"},
     "Test",
     {"Line one", "Line two"},
     field("ALPHA @ BRAVO") + field("ALL @ EU") + kCrLf},
    {"FiveRecipientsTwoCopyLines",
     "SP ALL < DL1ABC\r\nMeeting\r\nSP A1\r\nSP B2 @ DB0XYZ\r\nSB ALL @ EU\r\nSP C3\r\nSB INFO @ "
     "WW\r\n----\r\nSunday.\r\n",
     {"SP A1 < DL1ABC", "SP B2 @ DB0XYZ < DL1ABC", "SB ALL @ EU < DL1ABC", "SP C3 < DL1ABC", "SB INFO @ WW < DL1ABC"},
     "Meeting",
     {"Sunday."},
     field("A1") + field("B2 @ DB0XYZ") + field("ALL @ EU") + kCrLf + field("C3") + field("INFO @ WW") + kCrLf},
    {"ThreeRecipientsOneFullLine",
     "SP X < ME\r\nT\r\nSP A\r\nSP B\r\nSP C\r\n----\r\nbody\r\n",
     {"SP A < ME", "SP B < ME", "SP C < ME"},
     "T",
     {"body"},
     field("A") + field("B") + field("C") + kCrLf},
    {"RecipientOf25CharactersKeepsTwenty",
     "SP X < ME\r\nT\r\nSP LONGNAME1 @ WW.EU.ABCD\r\n----\r\nbody\r\n",
     {"SP LONGNAME1 @ WW.EU < ME"},
     "T",
     {"body"},
     field("LONGNAME1 @ WW.EU") + kCrLf},
    {"BodyLineOf100CharactersKeepsEighty",
     "SP X < ME\r\nT\r\nSP A\r\n----\r\n" + kLong100 + "\r\nshort\r\n",
     {"SP A < ME"},
     "T",
     {kLong100.substr(0, 80), "short"},
     field("A") + kCrLf},
    {"SeparatorWithTextAround",
     "SP X < ME\r\nT\r\nSP A\r\nend of list ---- body follows\r\nSP NOT A RECIPIENT\r\n",
     {"SP A < ME"},
     "T",
     {"SP NOT A RECIPIENT"},
     field("A") + kCrLf},
    {"SDashesIsRecipientAndEnd",
     "SP X < ME\r\nT\r\nsp a\r\ns----\r\nsp b\r\n",
     {"SP A < ME", "S---- < ME"},
     "T",
     {"sp b"},
     field("A") + field("---") + kCrLf},
    {"EndRightAfterSeparatorGivesOneEmptyBodyLine",
     "SP X < ME\r\nT\r\nSP A\r\n----\r\n",
     {"SP A < ME"},
     "T",
     {""},
     field("A") + kCrLf},
    {"SeparatorAtEndWithoutLineEnd", "SP X < ME\r\nT\r\nSP A\r\n----", {"SP A < ME"}, "T", {""}, field("A") + kCrLf},
    {"TrailingEmptyBodyLinesKept",
     "SP X < ME\r\nT\r\nSP A\r\n----\r\nA\r\n\r\n\r\n",
     {"SP A < ME"},
     "T",
     {"A", "", ""},
     field("A") + kCrLf},
    {"TwoRunsAppendTwice",
     "SP X < ME\r\nT\r\nSP A\r\nSP B\r\n----\r\nbody\r\n",
     {"SP A < ME", "SP B < ME"},
     "T",
     {"body"},
     field("A") + field("B") + kCrLf,
     2},
    {"LfLineEnds",
     "SP ALL < CHARLIE\nTest\nsp alpha @ bravo\nSB ALL @ EU\n----\nLine one\nLine two\n",
     {"SP ALPHA @ BRAVO < CHARLIE", "SB ALL @ EU < CHARLIE"},
     "Test",
     {"Line one", "Line two"},
     field("ALPHA @ BRAVO") + field("ALL @ EU") + kCrLf},
    {"CrLineEnds",
     "SP ALL < CHARLIE\rTest\rsp alpha @ bravo\rSB ALL @ EU\r----\rLine one\rLine two\r",
     {"SP ALPHA @ BRAVO < CHARLIE", "SB ALL @ EU < CHARLIE"},
     "Test",
     {"Line one", "Line two"},
     field("ALPHA @ BRAVO") + field("ALL @ EU") + kCrLf},
    {"CtrlZEndsTheFile",
     "SP X < ME\r\nT\r\nSP A\r\n----\r\nkept\r\n\x1A"
     "dropped\r\nSP B\r\n",
     {"SP A < ME"},
     "T",
     {"kept"},
     field("A") + kCrLf},
    {"OnlyAsciiLettersUpperCasedAndOnlyInSection",
     // 0x81 is u-umlaut in code page 437 and stays as it is.
     "SP X < me\r\nmixed Title\r\nsp z\x81rich @ db0abc\r\n----\r\nlower case body\r\n",
     {"SP Z\x81RICH @ DB0ABC < me"},
     "mixed Title",
     {"lower case body"},
     field("Z\x81RICH @ DB0ABC") + kCrLf},
    {"OtherSectionLinesIgnored",
     "SP X < ME\r\nT\r\n SP LEADING BLANK\r\n\r\nTO: SP NOBODY\r\nSP A\r\n----\r\nbody\r\n",
     {"SP A < ME"},
     "T",
     {"body"},
     field("A") + kCrLf},
    {"SenderFieldFifteenFromFirstLessThan",
     "SB ALL @ WW < DL1ABC-15 more text < x\r\nT\r\nSP A\r\n----\r\nbody\r\n",
     {"SP A < DL1ABC-15 mor"},
     "T",
     {"body"},
     field("A") + kCrLf},
    {"SenderFieldWithoutLessThanIsFirstFifteen",
     "FROM DL1ABC AND FRIENDS\r\nT\r\nSP A\r\n----\r\nbody\r\n",
     {"SP A FROM DL1ABC AND"},
     "T",
     {"body"},
     field("A") + kCrLf},
    {"TitleKeptUpTo255",
     "SP X < ME\r\n" + std::string(300, 't') + "\r\nSP A\r\n----\r\nbody\r\n",
     {"SP A < ME"},
     std::string(255, 't'),
     {"body"},
     field("A") + kCrLf},
    {"NoSeparatorSendsToRecipientsFoundWithEmptyBody",
     "SP X < ME\r\nT\r\nSP A\r\nhello\r\nSP B\r\n",
     {"SP A < ME", "SP B < ME"},
     "T",
     {""},
     field("A") + field("B") + kCrLf,
     1,
     "multicopy: MSG.TXT has no \"----\" line; 2 recipient(s) found, empty body\n"},
    {"NoRecipientsAppendsNothing", "SP X < ME\r\nT\r\nhello\r\n----\r\nbody\r\n", {}, "T", {"body"}, ""},
    {"EmptyFile",
     "",
     {},
     "",
     {""},
     "",
     1,
     "multicopy: MSG.TXT has no \"----\" line; 0 recipient(s) found, empty body\n"},
};

// ScratchDir is already a GoogleTest fixture, so only the parameter interface is added.
// TestWithParam would bring in a second ::testing::Test base.
class MulticopyCases : public testsupport::ScratchDir, public ::testing::WithParamInterface<Case> {};

TEST_P(MulticopyCases, AppendsTheExpectedMessages) {
  const Case& c = GetParam();
  write_file("MSG.TXT", c.input);
  Bytes one_run;
  // One message for each address, in the order of the input; all of them share title, body and
  // copies list.
  for (const auto& a : c.addressed) one_run += message(a, c.title, c.body, c.copies);
  Bytes expected;
  // The import file is not removed between runs. With two recipients and two runs it must end up
  // holding four messages, the second pair after the first.
  for (int i = 0; i < c.runs; ++i) {
    RunResult r = run_multicopy({"MSG.TXT"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, c.stderr_text);
    EXPECT_EQ(r.out, "");
    expected += one_run;
  }
  Bytes got = read_file("TSTHWIN.IN");
  // The hex form makes line ends and bytes above 127 visible in a failure report.
  EXPECT_EQ(got, expected) << "got:      " << testsupport::hex(got) << "\nexpected: " << testsupport::hex(expected);
}

// The case name becomes part of the test name, so it may hold only letters, digits and underscores
// and must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Table, MulticopyCases, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

using Multicopy = testsupport::ScratchDir;

// The expected bytes come from a stored file, so this check does not depend on the message()
// builder above.
TEST_F(Multicopy, TwoRecipientsInMixedCaseGetOneCopyEachByteForByte) {
  const fs::path golden = fs::path(GOLDEN_DIR) / "example";
  write_file("MSG.TXT", read_file(golden / "MSG.TXT"));
  // The further arguments must change nothing: only the first one names a message file.
  RunResult r = run_multicopy({"MSG.TXT", "ignored", "arguments"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file("TSTHWIN.IN"), read_file(golden / "TSTHWIN.IN"));
}

// Lines of 40 MB in every section read as their short forms would: the
// sender found after the header's far '<', a separator at the end of a long
// line, a body line cut to its width; and the program's memory stays flat.
TEST_F(Multicopy, LinesOfFortyMegabytesReadAsTheirShortForms) {
  write_file("SHORT.TXT", "SP < ME\r\nTitle\r\nSDL1AAAxxxxxxxxxxxxx\r\nSDL2BBB\r\n----\r\n" + std::string(80, 'b') +
                              "\r\nlast line\r\n");
  ASSERT_EQ(run_multicopy({"SHORT.TXT"}).exit_code, 0);
  const Bytes expected = read_file("TSTHWIN.IN");
  fs::remove("TSTHWIN.IN");
  {
    // Gone again before the program starts, so it does not count for it.
    const std::string far(40u << 20, 'x');
    write_file("LONG.TXT", "SP " + far + "< ME\r\nTitle\r\nSDL1AAA" + far + "\r\nSDL2BBB\r\n" + far + "----\r\n" +
                               std::string(80, 'b') + far + "\r\nlast line\r\n");
  }
  RunResult r = run_multicopy({"LONG.TXT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(read_file("TSTHWIN.IN") == expected);
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(usage.ru_maxrss, 16L * 1024) << "kilobytes at the most";
#endif
}

// The counts also leave a partly filled row in the copies list: 103 recipients make 34 rows of
// three and one row with a single field.
TEST_F(Multicopy, CarriesMoreThan100RecipientsAnd255BodyLines) {
  Bytes input = "SP ALL < ME\r\nMany\r\n";
  std::vector<std::string> recipients;
  for (int i = 1; i <= 103; ++i) recipients.push_back("SP R" + std::to_string(i));
  for (const auto& rc : recipients) input += rc + "\r\n";
  input += "----\r\n";
  std::vector<std::string> body;
  for (int i = 1; i <= 300; ++i) body.push_back("body line " + std::to_string(i));
  for (const auto& b : body) input += b + "\r\n";
  write_file("MSG.TXT", input);

  Bytes copies;
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    // substr(2) turns "SP R1" into " R1". The blank it keeps merges with the padding, so the field
    // equals field("R1").
    copies += field(recipients[i].substr(2));
    // A row ends after its third field, or after the last recipient. With 103 recipients the last
    // index is 102, where 102 % 3 is 0, so only the second condition ends that row; being one
    // test, it never adds two line ends.
    if (i % 3 == 2 || i + 1 == recipients.size()) copies += kCrLf;
  }
  Bytes expected;
  for (const auto& rc : recipients) expected += message(rc + " < ME", "Many", body, copies);

  RunResult r = run_multicopy({"MSG.TXT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file("TSTHWIN.IN"), expected);
}

// The body lines of `body` as every copy carries them: CR LF, CR and LF
// each end a line, a line keeps its first 80 characters, a last line without
// its end counts, an empty body is one empty line.
std::vector<std::string> carried_lines(const Bytes& body) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line.substr(0, 80));
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open || body.empty()) lines.push_back(line.substr(0, 80));
  return lines;
}

// Ordinary 64-byte CR LF lines until `body` is `size` bytes long.
void fill_to(Bytes& body, std::size_t size) {
  while (size - body.size() >= 64) body += std::string(62, 'f') + kCrLf;
  const std::size_t left = size - body.size();
  if (left >= 2) body += std::string(left - 2, 'g') + kCrLf;
  if (left == 1) body += "\n";
}

// The body is read and written in blocks; whatever falls on a block's edge
// (a CR LF split in two, a long line cut across it, a line end as the last
// byte) comes out as it does anywhere else. Edges of 16 KiB from the file's
// start (a message read from a pipe), of 64 KiB from the body's start (a
// file read again for each copy) and of 256 KiB (a body of short CR LF
// lines, copied as it stands).
class MulticopyBlocks : public testsupport::ScratchDir {
 protected:
  // Runs multicopy on `head` + `body`, from a file or through a pipe, and
  // compares the three copies with the body's lines as they are carried.
  void carries(const Bytes& head, const Bytes& body, bool from_pipe) {
    const std::vector<std::string> lines = carried_lines(body);
    const Bytes copies = field("A") + field("B") + field("C") + kCrLf;
    const Bytes expected = message("SP A < ME", "Blocks", lines, copies) +
                           message("SP B < ME", "Blocks", lines, copies) +
                           message("SP C < ME", "Blocks", lines, copies);
    if (from_pipe) {
      ASSERT_EQ(mkfifo("MSG.FIFO", 0600), 0);
      std::thread writer([&] {
        const int fd = open("MSG.FIFO", O_WRONLY);
        if (fd < 0) return;
        const Bytes all = head + body;
        for (std::size_t done = 0; done < all.size();) {
          const ssize_t n = write(fd, all.data() + done, std::min<std::size_t>(4093, all.size() - done));
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
        close(fd);
      });
      RunResult r = run_multicopy({"MSG.FIFO"});
      writer.join();
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "");
    } else {
      write_file("MSG.TXT", head + body);
      RunResult r = run_multicopy({"MSG.TXT"});
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "");
    }
    const Bytes got = read_file("TSTHWIN.IN");
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "first difference at byte "
                                 << std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
  }
};
class MixedLineEnds : public MulticopyBlocks, public ::testing::WithParamInterface<bool> {};

TEST_P(MixedLineEnds, BodyBytesCrossingBlockEdgesAreCarriedUnchanged) {
  // An ignored line in the recipient section keeps the two kinds of edge
  // apart (half a 16 KiB block).
  const Bytes head = "SP ALL < ME\r\nBlocks\r\nSP A\r\n" + std::string(8150, 'i') + "\r\nSP B\r\nSP C\r\n----\r\n";
  std::vector<std::pair<std::size_t, int>> edges;  // body offset, 0 for the pipe's, 1 for the file's
  for (std::size_t k = 1; k <= 16; ++k) edges.push_back({k * 16384 - head.size(), 0});
  for (std::size_t k = 1; k <= 4; ++k) edges.push_back({k * 65536, 1});
  std::sort(edges.begin(), edges.end());
  Bytes body = "first\r\n" + std::string(79, '7') + kCrLf + std::string(80, '8') + kCrLf + std::string(81, '9') +
               kCrLf + "bare lf\nbare cr\rcr cr lf\r\r\n\r\n";
  int kinds[2] = {0, 0};
  for (const auto& [edge, family] : edges) {
    ASSERT_LE(body.size() + 300, edge);
    fill_to(body, edge - 300);
    switch (kinds[family]++ % 4) {
      case 0:  // CR and LF on either side of the edge
        fill_to(body, edge - 41);
        body += std::string(40, 'c') + kCrLf;
        break;
      case 1:  // a line of 100 characters across the edge
        fill_to(body, edge - 40);
        body += std::string(10, 'L') + std::string(90, 'M') + kCrLf;
        break;
      case 2:  // a line end as the edge's last byte, then a long line
        fill_to(body, edge - 2);
        body += kCrLf + std::string(3000, 'W') + "\r\n";
        break;
      default:  // a bare CR just before the edge, an LF line just after
        fill_to(body, edge - 1);
        body += "\rnext\n";
        break;
    }
  }
  body += "last line without its end";
  body += "last line without its end";
  carries(head, body, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Input, MixedLineEnds, ::testing::Values(false, true),
                         [](const auto& test) { return std::string(test.param ? "Pipe" : "File"); });

// Short CR LF lines only, over several 256 KiB blocks; with one line of 81
// characters at an edge the body is cut as any other.
class ShortCrLfLines : public MulticopyBlocks, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(ShortCrLfLines, BodyBytesCrossingBlockEdgesAreCarriedUnchanged) {
  const auto [from_pipe, one_long_line] = GetParam();
  const Bytes head = "SP ALL < ME\r\nBlocks\r\nSP A\r\nSP B\r\nSP C\r\n----\r\n";
  Bytes body = std::string(80, 'e') + kCrLf;
  for (std::size_t k = 1; k <= 3; ++k) {
    const std::size_t edge = k * 262144;
    switch (k) {
      case 1:  // CR and LF on either side of the edge
        fill_to(body, edge - 41);
        body += std::string(40, 'c') + kCrLf;
        break;
      case 2:  // a line of 80 (or 81) characters across the edge
        fill_to(body, edge - 40);
        body += std::string(one_long_line ? 81 : 80, 'L') + kCrLf;
        break;
      default:  // a line end as the edge's last byte
        fill_to(body, edge - 2);
        body += kCrLf + std::string(79, 'n') + kCrLf;
        break;
    }
  }
  carries(head, body, from_pipe);
}
INSTANTIATE_TEST_SUITE_P(Input, ShortCrLfLines, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param) ? "Pipe" : "File") +
                                  (std::get<1>(test.param) ? "OneLineOf81" : "AllShort");
                         });

TEST_F(Multicopy, AppendsAfterExistingContent) {
  write_file("TSTHWIN.IN", "#\r\nSP OLD < ME\r\nold\r\n/EX\r\n");
  write_file("MSG.TXT", "SP X < ME\r\nT\r\nSP A\r\n----\r\nbody\r\n");
  RunResult r = run_multicopy({"MSG.TXT"});
  EXPECT_EQ(r.exit_code, 0);
  // The old bytes must stand unchanged in front, so an import file opened with truncation would
  // fail here.
  EXPECT_EQ(read_file("TSTHWIN.IN"),
            "#\r\nSP OLD < ME\r\nold\r\n/EX\r\n" + message("SP A < ME", "T", {"body"}, field("A") + kCrLf));
}

TEST_F(Multicopy, FindsImportFileOfOtherCase) {
  write_file("tsthwin.in", "old\r\n");
  write_file("MSG.TXT", "SP X < ME\r\nT\r\nSP A\r\n----\r\nbody\r\n");
  RunResult r = run_multicopy({"MSG.TXT"});
  EXPECT_EQ(r.exit_code, 0);
  // A second file named TSTHWIN.IN would show up in this list on a file system that tells case
  // apart.
  EXPECT_EQ(testsupport::list_dir("."), (std::vector<std::string>{"MSG.TXT", "tsthwin.in"}));
  EXPECT_EQ(read_file("tsthwin.in"), "old\r\n" + message("SP A < ME", "T", {"body"}, field("A") + kCrLf));
}

TEST_F(Multicopy, NoRecipientsStillCreatesEmptyImportFile) {
  write_file("MSG.TXT", "SP X < ME\r\nT\r\n----\r\nbody\r\n");
  RunResult r = run_multicopy({"MSG.TXT"});
  EXPECT_EQ(r.exit_code, 0);
  // The table case without recipients compares only the content; that the file exists at all is
  // checked here.
  ASSERT_TRUE(testsupport::exists("TSTHWIN.IN"));
  EXPECT_EQ(read_file("TSTHWIN.IN"), "");
}

TEST_F(Multicopy, MissingMessageFileIsRuntimeError2) {
  RunResult r = run_multicopy({"NOSUCH.MSG"});
  EXPECT_EQ(r.exit_code, 2);
  // The whole line is compared, with the system's own text for the error at its end.
  EXPECT_EQ(r.err, "Runtime error 2 at open of message file \"NOSUCH.MSG\": No such file or directory.\n");
  EXPECT_EQ(r.out, "");
  // This fixes the order of work: the message file has to be opened before the import file is
  // created.
  EXPECT_TRUE(testsupport::list_dir(".").empty()) << "TSTHWIN.IN must not be created";
}

TEST_F(Multicopy, MissingDirectoryOfMessageFileIsRuntimeError3) {
  write_file("MSG.TXT", "");
  // MSG.TXT is a plain file used as a directory, so the system cannot walk the path. The program
  // must report that as 3, not as the 2 of a missing file.
  RunResult r = run_multicopy({"MSG.TXT/x"});
  EXPECT_EQ(r.exit_code, 3);
  // rfind with position 0 succeeds only at the start of the text, so this tests a prefix and
  // leaves the system's reason after it open.
  EXPECT_EQ(r.err.rfind("Runtime error 3 at open of message file \"MSG.TXT/x\"", 0), 0u) << r.err;
}

TEST_F(Multicopy, DirectoryAsMessageFileIsRuntimeError5) {
  fs::create_directory("MSGDIR");
  // On Linux a directory can be opened for reading and only the read fails, so a plain open is not
  // enough to give this error "at open".
  RunResult r = run_multicopy({"MSGDIR"});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.err.rfind("Runtime error 5 at open of message file \"MSGDIR\"", 0), 0u) << r.err;
  EXPECT_FALSE(testsupport::exists("TSTHWIN.IN"));
}

TEST_F(Multicopy, ImportFileThatCannotBeOpenedIsRuntimeError5) {
  // A directory of that name cannot be opened for writing by any user, root included, which
  // removing write permission would not ensure.
  fs::create_directory("TSTHWIN.IN");
  write_file("MSG.TXT", "SP X < ME\r\nT\r\nSP A\r\n----\r\nbody\r\n");
  RunResult r = run_multicopy({"MSG.TXT"});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.err, "Runtime error 5 at open of TSTHWIN.IN: Is a directory.\n");
}

TEST_F(Multicopy, FailedWriteLeavesOnlyWholeMessages) {
  const Bytes old = "#\r\nSP OLD < ME\r\nold\r\n/EX\r\n";
  write_file("TSTHWIN.IN", old);
  write_file("MSG.TXT", "SP X < ME\r\nT\r\nSP A\r\nSP B\r\nSP C\r\n----\r\nbody\r\n");
  const Bytes copies = field("A") + field("B") + field("C") + kCrLf;
  // This message is 466 bytes long and the old content 26, so the limit below is 26 + 466 + 100 =
  // 592 bytes. At most 100 bytes of the second message fit, and the third is out of reach.
  const Bytes first = message("SP A < ME", "T", {"body"}, copies);
  // Room for the old content, the first message and part of the second.
  RunResult r = run_multicopy({"MSG.TXT"}, static_cast<long>(old.size() + first.size() + 100));
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.err, "Runtime error 101 at write to TSTHWIN.IN: File too large.\n");
  // The file must end after byte 492, so no piece of the second message may remain, even if the
  // system accepted its first 100 bytes.
  EXPECT_EQ(read_file("TSTHWIN.IN"), old + first);
}

TEST_F(Multicopy, FailedFirstWriteKeepsOldContent) {
  const Bytes old = "keep me\r\n";
  write_file("TSTHWIN.IN", old);
  write_file("MSG.TXT", "SP X < ME\r\nT\r\nSP A\r\n----\r\nbody\r\n");
  RunResult r = run_multicopy({"MSG.TXT"}, static_cast<long>(old.size() + 10));
  // The limit is 9 + 10 = 19 bytes and holds for the captured standard error too. An error text
  // longer than that cannot arrive whole, so only the code and the file are compared.
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(read_file("TSTHWIN.IN"), old);
}

TEST_F(Multicopy, NoArgumentDoesNothing) {
  RunResult r = run_multicopy({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // An empty listing shows that the import file is not created either when no message file is
  // named.
  EXPECT_TRUE(testsupport::list_dir(".").empty());
}

TEST_F(Multicopy, HelpAndVersion) {
  RunResult help = run_multicopy({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("Usage: multicopy MESSAGEFILE [--import-file FILE]\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  RunResult version = run_multicopy({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("multicopy ") + STATION_VERSION + "\n");
  EXPECT_TRUE(testsupport::list_dir(".").empty());
}

// ---- the import file's lock -------------------------------------------

// Another program's lock (a live process, in the form the mail programs
// write) keeps multicopy off TSTHWIN.IN for the whole wait: nothing is
// appended, the lock stays, and the run ends with run-time error 33.
TEST_F(Multicopy, ImportFileLockedByAnotherProgramIsRuntimeError33) {
  const Bytes old = "#\r\nSP OLD < ME\r\nold\r\n/EX\r\n";
  write_file("TSTHWIN.IN", old);
  char owner[16];
  std::snprintf(owner, sizeof owner, "%10d\n", static_cast<int>(getpid()));
  write_file("TSTHWIN.lck", owner);
  write_file("MSG.TXT", "SP X < ME\r\nT\r\nSP A\r\n----\r\nbody\r\n");
  setenv("MULTICOPY_LOCK_WAIT", "0.2", 1);
  RunResult r = run_multicopy({"MSG.TXT"});
  unsetenv("MULTICOPY_LOCK_WAIT");
  EXPECT_EQ(r.exit_code, 33);
  EXPECT_EQ(r.err, "Runtime error 33 at lock of TSTHWIN.IN: Resource temporarily unavailable.\n");
  EXPECT_EQ(read_file("TSTHWIN.IN"), old);
  EXPECT_EQ(read_file("TSTHWIN.lck"), owner);
  EXPECT_EQ(testsupport::list_dir("."), (std::vector<std::string>{"MSG.TXT", "TSTHWIN.IN", "TSTHWIN.lck"}));
}

// A lock left by a run of ours that was killed is taken over at once.
TEST_F(Multicopy, LockOfAKilledRunIsTakenOver) {
  write_file("TSTHWIN.lck", testsupport::lock_of_ended_process());
  write_file("MSG.TXT", "SP X < ME\r\nT\r\nSP A\r\n----\r\nbody\r\n");
  RunResult r = run_multicopy({"MSG.TXT"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file("TSTHWIN.IN"), message("SP A < ME", "T", {"body"}, field("A") + kCrLf));
  EXPECT_EQ(testsupport::list_dir("."), (std::vector<std::string>{"MSG.TXT", "TSTHWIN.IN"}));
}

// The lock stands from before the first message to after the last: every
// write of a message lies between the lock's link into place and its
// removal, as strace sees the calls.
TEST_F(Multicopy, LockHeldForTheWholeRun) {
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  write_file("MSG.TXT", "SP X < ME\r\nT\r\nSP A\r\nSP B\r\nSP C\r\n----\r\nbody\r\n");
  // (A leak check cannot run under ptrace: a sanitizer build would fail on it.)
  const std::string cmd =
      std::string("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -s 8 -e trace=link,unlink,write -o trace.log ") +
      MULTICOPY_EXE + " MSG.TXT >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const Bytes trace = read_file("trace.log");
  fs::remove("trace.log");
  std::vector<std::string> events;  // "lock", "message", "unlock" in their order
  for (std::size_t at = 0, nl; (nl = trace.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = trace.substr(at, nl - at);
    if (line.find("link(\"TSTHWIN.lck.") != std::string::npos && line.find("\"TSTHWIN.lck\")") != std::string::npos)
      events.push_back("lock");
    else if (line.find("unlink(\"TSTHWIN.lck\")") != std::string::npos)
      events.push_back("unlock");
    else if (line.find("write(") != std::string::npos && line.find("\"#\\r\\nSP ") != std::string::npos)
      events.push_back("message");
  }
  EXPECT_EQ(events, (std::vector<std::string>{"lock", "message", "message", "message", "unlock"}));
  EXPECT_EQ(testsupport::list_dir("."), (std::vector<std::string>{"MSG.TXT", "TSTHWIN.IN"}));
}

}  // namespace

// ---- a named import file ----------------------------------------------

// --import-file sends the copies to another mailbox's import file (fbb's
// MAIL.IN in its own directory), before or after the message file, and
// leaves the current directory alone. Its lock is MAIL.lck beside it: held
// by another program, the run waits for it and then appends whole messages
// after what the file held.
TEST_F(Multicopy, NamedImportFileWaitsForItsLockThenAppendsWholeMessages) {
  const fs::path golden = fs::path(GOLDEN_DIR) / "example";
  write_file("MSG.TXT", read_file(golden / "MSG.TXT"));
  fs::create_directories("fbb/mail");
  const Bytes old = "SP OLD < ME\r\nold\r\n/EX\r\n";
  write_file("fbb/mail/MAIL.IN", old);
  char owner[16];
  std::snprintf(owner, sizeof owner, "%10d\n", static_cast<int>(getpid()));
  write_file("fbb/mail/MAIL.lck", owner);
  // The lock goes after a second; multicopy cannot append before then.
  const auto start = std::chrono::steady_clock::now();
  std::thread holder([] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    fs::remove("fbb/mail/MAIL.lck");
  });
  setenv("MULTICOPY_LOCK_WAIT", "15", 1);
  RunResult r = run_multicopy({"--import-file", "fbb/mail/MAIL.IN", "MSG.TXT"});
  unsetenv("MULTICOPY_LOCK_WAIT");
  holder.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file("fbb/mail/MAIL.IN"), old + read_file(golden / "TSTHWIN.IN"));
  EXPECT_EQ(testsupport::list_dir("fbb/mail"), (std::vector<std::string>{"MAIL.IN"}));
  EXPECT_EQ(testsupport::list_dir("."), (std::vector<std::string>{"MSG.TXT", "fbb"}));

  // The form with "=", after the message file, into a new file.
  fs::remove("fbb/mail/MAIL.IN");
  r = run_multicopy({"MSG.TXT", "--import-file=fbb/mail/MAIL.IN"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file("fbb/mail/MAIL.IN"), read_file(golden / "TSTHWIN.IN"));
}

// Without a name the option is a usage error, and nothing is written; an
// import file that is a link is not followed.
TEST_F(Multicopy, NamedImportFileRefusals) {
  write_file("MSG.TXT", "SP X < ME\r\nT\r\nSP A\r\n----\r\nbody\r\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"MSG.TXT", "--import-file"}, std::vector<std::string>{"MSG.TXT", "--import-file="}}) {
    RunResult r = run_multicopy(args);
    EXPECT_EQ(r.exit_code, 64);
    EXPECT_EQ(r.err, "multicopy: --import-file needs the name of the import file\n");
    EXPECT_EQ(testsupport::list_dir("."), (std::vector<std::string>{"MSG.TXT"}));
  }
  write_file("elsewhere", "kept");
  fs::create_symlink("elsewhere", "MAIL.IN");
  RunResult r = run_multicopy({"MSG.TXT", "--import-file", "MAIL.IN"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "Runtime error 3 at open of MAIL.IN: Too many levels of symbolic links.\n");
  EXPECT_EQ(read_file("elsewhere"), "kept");
}
