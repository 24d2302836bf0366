// The whole send job on the headless PC: the codec's parts mailed in their
// fixed order and decodable at the other end, the label part, single parts,
// "Send Label" without a log entry, the locked work directory, and how the
// job ends on a failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "codec/codec.h"
#include "platform/files/dosfs.h"
#include "platform/files/mailfile.h"
#include "platform/files/sys.h"
#include "sender/config.h"
#include "sender/send_job.h"
#include "sender/ui/keys.h"
#include "sender/ui/window_stack.h"
#include "tests/sender/screen_script.h"
#include "tests/sender/station.h"
#include "tests/support/codec_calls.h"

namespace {

using namespace senderstation;
using testsupport::read_file;
using testsupport::write_file;

struct Message {
  std::string header, subject, body;  // body: the part's lines, CR LF
};

// Splits an import file into its messages (each "\r\nHEADER\r\nSUBJECT ...
// trailer\r\nBODY\r\n/EX\r\n").
std::vector<Message> messages_of(const Bytes& file) {
  std::vector<Message> out;
  // Closes the trailer in front of each body; what follows it is the part itself.
  const std::string trailer_end = "auto labeling \xCD\xCD\xCD\xCD\xCD\xCD\r\n";
  std::size_t at = 0;
  while (at < file.size()) {
    const std::size_t end = file.find("\r\n/EX\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a message without /EX";
      break;
    }
    // The CR LF before /EX counts as part of the separator, so a body can be compared byte for
    // byte with the codec's part.
    const std::string m = file.substr(at, end - at);
    Message msg;
    const auto lines = lines_of(m);
    if (lines.size() < 3 || !lines[0].empty()) {
      ADD_FAILURE() << "no empty line before the header";
      break;
    }
    msg.header = lines[1];
    msg.subject = lines[2];
    const std::size_t body = m.find(trailer_end);
    // Without the trailer the body stays empty, and a comparison with a real part then fails.
    if (body != std::string::npos) msg.body = m.substr(body + trailer_end.size());
    out.push_back(msg);
    // Steps over the separator: CR LF, "/EX" and CR LF are 2 + 3 + 2 = 7 bytes.
    at = end + 7;
  }
  return out;
}

std::vector<std::string> subjects_of(const std::vector<Message>& ms) {
  std::vector<std::string> s;
  for (const auto& m : ms) s.push_back(m.subject);
  return s;
}

class SendJob : public Station {
 public:
  void SetUp() override {
    Station::SetUp();
    data = tmp.path() / "data";
    fs::create_directories(data);
    quorb::config.label_text = "Test program";
    job.display_name = "PROG.ZIP";
    job.message_type = "SB";
    job.destination = "7PLUS";
    job.route = "WW";
  }
  void make_file(std::size_t size) {
    file = testsupport::random_bytes(size, 11);
    write_file(data / "prog.zip", file);
    dos::set_file_timestamp((data / "prog.zip").string(), dos::timestamp_from_time(1700000000));
    job.chosen_file = (data / "prog.zip").string();
    job.file_size = static_cast<std::int64_t>(size);
  }
  // The codec's own parts of the file, made in a directory of their own.
  std::vector<std::string> reference_parts(std::int32_t part_size) {
    const fs::path ref = tmp.path() / "ref";
    fs::create_directories(ref);
    EXPECT_EQ(codec::encode(codec::Place{ref.string()}, job.chosen_file, part_size, 0, {}, codec::quiet_sink()).code,
              0);
    std::vector<std::string> parts;
    for (const auto& name : testsupport::list_dir(ref)) parts.push_back(read_file(ref / name));
    fs::remove_all(ref);
    return parts;
  }
  fs::path data;
  Bytes file;
  quorb::SendRequest job;
};

TEST_F(SendJob, AllPartsWithLabelInOrderAndLogged) {
  make_file(10000);  // three parts of 4216 bytes
  const auto ref = reference_parts(quorb::part_size);
  ASSERT_EQ(ref.size(), 3u);
  const fs::path before = fs::current_path();
  // The job works in its work directory by name: the process never moves.
  static int chdirs;
  chdirs = 0;
  {
    dos::sys::ScopedCalls restore;
    dos::sys::calls().chdir = [](const char* path) {
      ++chdirs;
      return dos::sys::real_calls().chdir(path);
    };
    quorb::send_job(job);
  }
  EXPECT_EQ(chdirs, 0);

  const auto ms = messages_of(read_file(term / "TSTHWIN.IN"));
  EXPECT_EQ(subjects_of(ms), (std::vector<std::string>{"PROG.ZIP [ Info File ] <+Quorb", "PROG.ZIP  1/3 <+Quorb",
                                                       "PROG.ZIP  2/3 <+Quorb", "PROG.ZIP  3/3 <+Quorb"}));
  ASSERT_EQ(ms.size(), 4u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ms[k + 1].body, ref[k]) << "part " << k + 1 << " as the codec made it";
  for (const auto& m : ms) EXPECT_EQ(m.header, "SB 7PLUS @ WW < DB0ABC");
  // The label part carries the label file: its header names _ROG.INF.
  EXPECT_EQ(ms[0].body.substr(0, 27), " go_7+. 001 of 001 _ROG.INF");

  EXPECT_EQ(read_file(home / "QUORB.LOG"), "PROG.ZIP      " + job.chosen_file + "\r\n");
  EXPECT_EQ(testsupport::list_dir(home), std::vector<std::string>{"QUORB.LOG"}) << "work directory and locks gone";
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_EQ(ui::open_window_count, 3);
  EXPECT_EQ(uitest::bytes(15, 15, 30), "           All done           ");
  EXPECT_GE(headless::now_ms(), 2000u) << "the pause after All done";
}

// The job's three windows as they stand when "All done" shows: the codec's
// progress in "[ 7plus coding ]", the last part and a full progress row in
// "[ 7plus send ]", and the "All done" window.
TEST_F(SendJob, WindowsAtAllDone) {
  make_file(10000);
  ui::paint_desktop(0xB0, 0x17);
  int shots = 0;
  headless::on_delay([&](unsigned ms) {
    // Other delays of the job pass through here too; the one of 2000 ms is the pause with "All
    // done" on the screen.
    if (ms != 2000) return;
    ++shots;
    screens::expect_screen("send_job_all_done");
  });
  quorb::send_job(job);
  // Without this count the test would pass if the pause never came and no screen was compared.
  EXPECT_EQ(shots, 1);
}

TEST_F(SendJob, MailedPartsDecodeToTheFile) {
  make_file(30000);
  quorb::send_job(job);
  const auto ms = messages_of(read_file(term / "TSTHWIN.IN"));
  ASSERT_EQ(ms.size(), 9u);  // label and eight parts
  const fs::path rx = tmp.path() / "rx";
  fs::create_directories(rx);
  char name[32];
  for (std::size_t i = 1; i < ms.size(); ++i) {
    std::snprintf(name, sizeof name, "PROG.P%02X", static_cast<unsigned>(i & 0xFF));
    write_file(rx / name, ms[i].body);
  }
  write_file(rx / "_ROG.7PL", ms[0].body);
  fs::current_path(rx);
  EXPECT_EQ(testsupport::decode_here("PROG.P01"), 0);
  EXPECT_EQ(testsupport::decode_here("_ROG.7PL"), 0);
  EXPECT_TRUE(read_file(rx / "prog.zip") == file);
  EXPECT_EQ(read_file(rx / "_rog.inf"), "PROG.ZIP\r\nTest program\r\nUTILITY\r\nIBM\r\n");
}

TEST_F(SendJob, SendAPartForParts3And7Of10WithoutLabel) {
  // 42060 bytes: nine full parts hold 37944, so a tenth is needed, and it is 100 bytes short of
  // full.
  make_file(10 * 4216 - 100);
  const auto ref = reference_parts(quorb::part_size);
  ASSERT_EQ(ref.size(), 10u);
  job.single_part = true;
  // Part n sits in slot n - 1 and the slots between stay unset, so the job must look beyond the
  // first selected_count slots to find part 7.
  job.selected[2] = 3;
  job.selected[6] = 7;
  job.selected_count = 2;
  quorb::send_job(job);
  const auto ms = messages_of(read_file(term / "TSTHWIN.IN"));
  // The subjects keep the file's total of 10, not the number of parts sent, and no label goes
  // along although label_text is set.
  EXPECT_EQ(subjects_of(ms), (std::vector<std::string>{"PROG.ZIP  3/10 <+Quorb", "PROG.ZIP  7/10 <+Quorb"}));
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(ms[0].body, ref[2]);
  EXPECT_EQ(ms[1].body, ref[6]);
  EXPECT_EQ(read_file(home / "QUORB.LOG"), "PROG.ZIP      " + job.chosen_file + "\r\n");
}

TEST_F(SendJob, SendLabelOnlyWritesNoLogEntry) {
  make_file(10000);
  job.label_only = true;
  quorb::send_job(job);
  const auto ms = messages_of(read_file(term / "TSTHWIN.IN"));
  EXPECT_EQ(subjects_of(ms), std::vector<std::string>{"PROG.ZIP [ Info File ] <+Quorb"});
  EXPECT_FALSE(testsupport::exists(home / "QUORB.LOG"));
}

TEST_F(SendJob, ShortLabelMakesNoLabelPart) {
  make_file(3000);
  // Two characters are too few for a label part; the job then mails only the file.
  quorb::config.label_text = "ab";
  quorb::send_job(job);
  EXPECT_EQ(subjects_of(messages_of(read_file(term / "TSTHWIN.IN"))),
            std::vector<std::string>{"PROG.ZIP  1/1 <+Quorb"});
}

TEST_F(SendJob, LeftOverWorkDirectoryOfPlainFilesIsCleared) {
  make_file(3000);
  fs::create_directories(home / "$$$--$$$.$$$");
  // Must vanish without being mailed: the subjects below list only the label and the one new part.
  write_file(home / "$$$--$$$.$$$" / "old.p01", "stale part");
  quorb::send_job(job);
  EXPECT_EQ(subjects_of(messages_of(read_file(term / "TSTHWIN.IN"))),
            (std::vector<std::string>{"PROG.ZIP [ Info File ] <+Quorb", "PROG.ZIP  1/1 <+Quorb"}));
  EXPECT_FALSE(testsupport::exists(home / "$$$--$$$.$$$"));
}

// ---- ways out -----------------------------------------------------------

struct FailCase {
  // Becomes the last part of the test's name, so it has to be unique and made of letters and
  // digits.
  const char* name;
  // Runs after make_file and before the job, so it can spoil the input file, the work directory or
  // the import file.
  std::function<void(SendJob&)> setup;
  int code;
};

class SendJobFails : public SendJob, public ::testing::WithParamInterface<FailCase> {};

TEST_P(SendJobFails, EndsWithItsCodeAndGivesTheLockBack) {
  make_file(3000);
  GetParam().setup(*this);
  // One case makes a directory of this name, which cannot be read as a file; a missing file counts
  // as empty.
  const Bytes import_before = fs::is_regular_file(term / "TSTHWIN.IN") ? read_file(term / "TSTHWIN.IN") : Bytes();
  EXPECT_EQ(exit_code_of([this] { quorb::send_job(job); }), GetParam().code);
  EXPECT_FALSE(testsupport::exists(home / "$$$--$$$.lck")) << "the work directory's lock is given back";
  if (fs::is_regular_file(term / "TSTHWIN.IN")) {
    // A file that was there must be unchanged, and one the job created must be empty: a failed job
    // mails nothing, not even a first part.
    EXPECT_TRUE(read_file(term / "TSTHWIN.IN") == import_before);
  }
  EXPECT_FALSE(testsupport::exists(home / "QUORB.LOG"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendJobFails,
    ::testing::Values(FailCase{"FileGoneGivesTheCodecsCode", [](SendJob& job) { fs::remove(job.data / "prog.zip"); },
                               2},
                      FailCase{"LeftOverWithADirectoryInside",
                               [](SendJob& job) { fs::create_directories(job.home / "$$$--$$$.$$$" / "sub"); }, 14},
                      FailCase{"LeftOverIsALink",
                               [](SendJob& job) {
                                 fs::create_directories(job.data / "elsewhere");
                                 fs::create_directory_symlink(job.data / "elsewhere", job.home / "$$$--$$$.$$$");
                               },
                               14},
                      FailCase{"ImportFileCannotBeWritten",
                               [](SendJob& job) { fs::create_directories(job.term / "TSTHWIN.IN"); }, 23},
                      FailCase{"ImportLockHeld",
                               [](SendJob& job) {
                                 write_file(job.term / "TSTHWIN.IN", "WAITING\r\n");
                                 write_file(job.term / "TSTHWIN.lck", "    1\n");
                               },
                               23}),
    [](const auto& test) { return std::string(test.param.name); });

// The box of a failed job names the file and the system's reason on the
// row before its prompt, the path shortened from the left to fit.
struct NamedCase {
  const char* name;
  std::function<void(SendJob&)> setup;
  int code;
  std::function<std::string(SendJob&)> file;  // host path the box names
  std::string reason;
};
class SendJobNamesTheFile : public SendJob, public ::testing::WithParamInterface<NamedCase> {};

TEST_P(SendJobNamesTheFile, OnTheRowBeforeThePrompt) {
  const NamedCase& c = GetParam();
  make_file(3000);
  c.setup(*this);
  const auto res = uitest::run_in_child([this] {
    headless::on_idle([] {
      for (int r = 12; r <= 16; ++r) {
        std::string row = uitest::bytes(23, r, 44);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        uitest::report() += row + "|";
      }
      headless::key(ui::kKeyEnter);
    });
    quorb::send_job(job);
  });
  EXPECT_EQ(res.exit_code, c.code);
  std::string line = c.file(*this) + ": " + c.reason;
  if (line.size() > 42) line = "..." + line.substr(line.size() - 39);
  const std::string text = c.code == 23 ? "23 Error writing FILE.IN" : "14 Can't open 7plus.fls";
  // A job that ends before its messages are out also says nothing went.
  if (c.code == 23)
    EXPECT_EQ(res.report, text + "|" + line + "|Nothing of the file was mailed.| Press a key to continue||");
  else
    EXPECT_EQ(res.report, text + "|" + line + "|" + " Press a key to continue|||");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendJobNamesTheFile,
    ::testing::Values(
        NamedCase{"ProgramDirectoryMissing", [](SendJob& job) { fs::remove_all(job.term); }, 23,
                  [](SendJob& job) { return (job.term / "TSTHWIN.IN").string(); }, "No such file or directory"},
        NamedCase{"ImportFileIsADirectory", [](SendJob& job) { fs::create_directories(job.term / "TSTHWIN.IN"); }, 23,
                  [](SendJob& job) { return (job.term / "TSTHWIN.IN").string(); }, "Is a directory"},
        NamedCase{"ImportLockHeld", [](SendJob& job) { write_file(job.term / "TSTHWIN.lck", "    1\n"); }, 23,
                  [](SendJob& job) { return (job.term / "TSTHWIN.IN").string(); }, "locked by another program"},
        NamedCase{
            "LeftOverWorkDirectory", [](SendJob& job) { fs::create_directories(job.home / "$$$--$$$.$$$" / "sub"); },
            14, [](SendJob& job) { return (job.home / "$$$--$$$.$$$").string(); }, "left over, not only plain files"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(SendJob, SecondJobWaitsForTheWorkDirectoryThenEndsWith14) {
  make_file(3000);
  // The lock exists before the job starts and is never released, so the job's wait has to run out.
  write_file(home / "$$$--$$$.lck", "    1\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(exit_code_of([this] { quorb::send_job(job); }), 14);
  // Measured on the real clock, unlike the pause after "All done": the job must keep trying for a
  // while before it gives up.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_TRUE(testsupport::exists(home / "$$$--$$$.lck")) << "another program's lock is left alone";
  EXPECT_FALSE(testsupport::exists(term / "TSTHWIN.IN"));
}

TEST_F(SendJob, LinkLeftAloneWithItsTarget) {
  make_file(3000);
  fs::create_directories(data / "elsewhere");
  write_file(data / "elsewhere" / "keep.txt", "keep");
  fs::create_directory_symlink(data / "elsewhere", home / "$$$--$$$.$$$");
  EXPECT_EQ(exit_code_of([this] { quorb::send_job(job); }), 14);
  // Clearing a left-over work directory must not follow the link and delete files elsewhere.
  EXPECT_EQ(read_file(data / "elsewhere" / "keep.txt"), "keep");
}

// The largest file: 255 parts of part_size bytes, less one byte. The time
// from the start of the job to "All done" is reported (the 2-second pause
// is on the virtual clock of the headless PC and costs nothing).
TEST_F(SendJob, LargestFileOf255Parts) {
  for (const char* split : {"5000", "17323"}) {
    quorb::config.split_length = split;
    // Works out part_size from split_length, so it must come before make_file, which is given a
    // size based on it.
    quorb::derive_values();
    // One byte under 255 full parts still needs all 255, the last one being a byte short.
    make_file(static_cast<std::size_t>(255) * static_cast<std::size_t>(quorb::part_size) - 1);
    // Clears the first round's messages, which would spoil the count below. In the first round
    // there is no file, and remove then just returns false.
    fs::remove(term / "TSTHWIN.IN");
    const auto start = std::chrono::steady_clock::now();
    quorb::send_job(job);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto msgs = messages_of(read_file(term / "TSTHWIN.IN"));
    // An ASSERT, because the next line reads entry 255, which exists only if the label and all 255
    // parts are there.
    ASSERT_EQ(msgs.size(), 256u);
    EXPECT_EQ(msgs[255].subject, "PROG.ZIP 255/255 <+Quorb");
    std::printf("send job, 255 parts of %d bytes (%zu bytes): %.0f ms\n", quorb::part_size, file.size(), ms);
    // The part size is in the key, so the second round does not replace the first one's time.
    RecordProperty(std::string("ms_part_size_") + std::to_string(quorb::part_size), static_cast<int>(ms));
  }
}

// ---- whole or nothing ---------------------------------------------------

// What the warning box said: its rows inside the frame, blanks trimmed.
struct BoxEnd {
  int code = -1;
  std::vector<std::string> box;
};

BoxEnd box_of(const std::function<void()>& body) {
  const auto r = uitest::run_in_child([&] {
    headless::on_idle([] {
      if (uitest::report().empty()) {
        for (int row = 12; row <= 16; ++row) {
          std::string text = uitest::bytes(23, row, 45);
          while (!text.empty() && (text.back() == ' ' || text.back() == '\xB3')) text.pop_back();
          uitest::report() += text + "\n";
        }
      }
      headless::key(ui::kKeyEnter);
    });
    body();
  });
  BoxEnd end;
  end.code = r.exit_code;
  for (std::size_t at = 0, nl; (nl = r.report.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string line = r.report.substr(at, nl - at);
    std::size_t lead = line.find_first_not_of(' ');
    if (lead != std::string::npos) end.box.push_back(line.substr(lead));
  }
  return end;
}

// A job whose messages go to the import file and, past the budget, to a
// queue file: when a write fails half way, every file is as before the
// job, every part of it still waits in the work directory, nothing is
// logged, and the box says that nothing was mailed.
struct HalfWay {
  const char* name;
  std::function<void(SendJob&)> setup;
  int code;
  const char* line;  // under the code's text
};

class SendJobTakenBack : public SendJob, public ::testing::WithParamInterface<HalfWay> {};

TEST_P(SendJobTakenBack, NothingOfItStays) {
  make_file(20000);  // a label part and five parts
  quorb::hourly_budget = 9000;
  const Bytes waiting = "\r\nSB OLD @ WW < DL1ABC\r\nold\r\n\r\n/EX\r\n";
  write_file(term / "TSTHWIN.IN", waiting);
  write_file(term / "TST_MAIL.002", waiting);
  GetParam().setup(*this);
  const BoxEnd end = box_of([this] { quorb::send_job(job); });
  EXPECT_EQ(end.code, GetParam().code);
  // Under the code's text the file and its reason, then what became of the job.
  ASSERT_EQ(end.box.size(), 4u);
  EXPECT_EQ(end.box[2], GetParam().line);
  EXPECT_EQ(read_file(term / "TSTHWIN.IN"), waiting);
  EXPECT_EQ(read_file(term / "TST_MAIL.002"), waiting);
  std::vector<std::string> left = testsupport::list_dir(term);
  left.erase(std::remove(left.begin(), left.end(), "TST_MAIL.lck"), left.end());  // the other program's
  EXPECT_EQ(left, (std::vector<std::string>{"TSTHWIN.IN", "TST_MAIL.002"})) << "no lock of ours, no new queue file";
  EXPECT_FALSE(testsupport::exists(home / "QUORB.LOG"));
  EXPECT_FALSE(testsupport::exists(home / "$$$--$$$.JNL"));
  EXPECT_EQ(testsupport::list_dir(home / "$$$--$$$.$$$").size(), 6u) << "every part still there";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendJobTakenBack,
    ::testing::Values(
        // The queue the job switches to is locked by another program.
        HalfWay{"QueueLockedByAnotherProgram", [](SendJob& j) { write_file(j.term / "TST_MAIL.lck", "    1\n"); }, 23,
                "Nothing of the file was mailed."},
        // The disk fills at the job's fourth message.
        HalfWay{"DiskFullAtTheFourthMessage",
                [](SendJob& j) {
                  static int writes;
                  writes = 0;
                  static const std::string import = (j.term / "TSTHWIN.IN").string();
                  static const std::string queue = (j.term / "TST_MAIL.001").string();
                  (void)queue;
                  dos::sys::calls().write = [](int fd, const void* b, size_t n) -> ssize_t {
                    char link[64], target[4096];
                    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
                    const ssize_t len = ::readlink(link, target, sizeof target - 1);
                    const std::string name = len > 0 ? std::string(target, static_cast<std::size_t>(len)) : "";
                    if ((name == import || name.find("TST_MAIL.") != std::string::npos) && ++writes == 4) {
                      errno = ENOSPC;
                      return -1;
                    }
                    return dos::sys::real_calls().write(fd, b, n);
                  };
                },
                23, "Nothing of the file was mailed."}),
    [](const auto& test) { return std::string(test.param.name); });

// The log entry is written as soon as the messages are: it is there
// before "All done" shows.
TEST_F(SendJob, LoggedBeforeAllDone) {
  make_file(10000);
  bool logged_at_all_done = false;
  headless::on_delay([&](unsigned ms) {
    if (ms == 2000) logged_at_all_done = read_file(home / "QUORB.LOG") == "PROG.ZIP      " + job.chosen_file + "\r\n";
  });
  quorb::send_job(job);
  EXPECT_TRUE(logged_at_all_done);
}

// A log that cannot be written once the messages are out: the messages
// stay, the box shows code 33 and says that the file was mailed, and the
// program ends with 33 (no "Error generating 7plus message", which would
// invite a second send).
TEST_F(SendJob, LogFailureAfterMailingEndsWith33) {
  make_file(10000);
  fs::create_directories(home / "QUORB.LOG");
  const BoxEnd end = box_of([this] { quorb::send_job(job); });
  EXPECT_EQ(end.code, 33);
  std::string file_line = (home / "QUORB.LOG").string() + ": Is a directory";
  if (file_line.size() > 42) file_line = "..." + file_line.substr(file_line.size() - 39);
  EXPECT_EQ(end.box,
            (std::vector<std::string>{"33 Error writing log file", file_line,
                                      "The file was mailed: do not send it again.", "Press a key to continue"}));
  EXPECT_EQ(messages_of(read_file(term / "TSTHWIN.IN")).size(), 4u);
  EXPECT_EQ(testsupport::list_dir(term), std::vector<std::string>{"TSTHWIN.IN"}) << "no lock left";
}

// Parts sent one by one come from one version of the file: a file that
// changes between two of the encoder's calls is refused, nothing is mailed
// or logged, and the box says why.
TEST_F(SendJob, FileChangedBetweenPartsIsRefused) {
  make_file(40000);
  job.selected[2] = 3;
  job.selected[6] = 7;
  job.selected_count = 2;
  static std::string chosen;
  static int opens;
  chosen = job.chosen_file;
  opens = 0;
  const BoxEnd end = box_of([this] {
    dos::sys::calls().open = [](const char* path, int flags, mode_t mode) -> int {
      if (chosen == path && ++opens == 2) {
        // Written to between the calls for part 3 and part 7.
        const int fd = dos::sys::real_calls().open(path, O_WRONLY, 0);
        if (::pwrite(fd, "X", 1, 100) != 1) std::abort();
        struct timespec later[2] = {{0, UTIME_OMIT}, {1800000000, 0}};
        ::futimens(fd, later);
        ::close(fd);
      }
      return dos::sys::real_calls().open(path, flags, mode);
    };
    quorb::send_job(job);
  });
  EXPECT_EQ(end.code, 1);
  ASSERT_GE(end.box.size(), 2u);
  EXPECT_EQ(end.box[0], "1  Writing error");
  EXPECT_EQ(end.box[1], "The file changed while it was encoded.");
  EXPECT_FALSE(testsupport::exists(term / "TSTHWIN.IN"));
  EXPECT_FALSE(testsupport::exists(home / "QUORB.LOG"));
}

}  // namespace
