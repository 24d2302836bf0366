// The warning box: its texts and layout, the wait for Exit or a key, the
// windows closed one by one, the restored screen and the exit code. Each
// case runs in a child process, since the box ends the program.
#include "sender/ui/warning_box.h"

#include <string>

#include "platform/files/exit.h"
#include "platform/screen/pc.h"
#include "screen_script.h"
#include "sender/ui/file_fault.h"
#include "sender/ui/keys.h"
#include "sender/ui/mouse.h"
#include "sender/ui/window_stack.h"
#include "ui_fixture.h"

namespace {

using uitest::attrs;
using uitest::bytes;
using uitest::report;
using Attrs = std::vector<std::uint8_t>;

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The lines of the box's text window below the button row, as the
// operator sees them while the box waits.
std::string box_lines() {
  std::string out;
  // A bar follows each of the five rows, blank ones too, so the expected strings also fix the row
  // on which the prompt stands.
  for (int r = 12; r <= 16; ++r) out += trimmed(bytes(23, r, 44)) + "|";
  return out;
}

class WarningTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    // The base class starts the headless PC, so it has to go first. The desktop and mouse set up
    // here pass to the child through fork.
    UiTest::SetUp();
    ui::paint_desktop(0xB2, 15);
    ui::mouse_service(0);
  }
};

struct BoxCase {
  std::uint16_t code;
  std::string lines;
  std::string line;  // without a display: the one line on standard error
};
class WarningText : public WarningTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(WarningText, ShowsTheTextAndExitsWithTheCode) {
  const auto code = GetParam().code;
  auto res = uitest::run_in_child([code] {
    bool looked = false;
    headless::on_idle([&looked] {
      if (looked) return;
      looked = true;
      report() = box_lines();
      headless::key(ui::kKeyEnter);
    });
    ui::warn_and_exit(code);
  });
  EXPECT_EQ(res.exit_code, code);
  EXPECT_EQ(res.report, GetParam().lines);
}

// No display (cron, a pipe, "/SPLIT"): nothing drawn, no wait for a key
// that nobody can press; the text as one line and the code all the same.
TEST_P(WarningText, WithoutADisplayIsOneLineOnStandardError) {
  const auto code = GetParam().code;
  EXPECT_EQ(ui::warning_line(code), GetParam().line);
  EXPECT_EXIT(
      {
        pc::set_backend(nullptr);
        ui::warn_and_exit(code);
      },
      ::testing::ExitedWithCode(code), "^" + GetParam().line + "\n$");
}
INSTANTIATE_TEST_SUITE_P(
    Codes, WarningText,
    ::testing::Values(
        BoxCase{18, "18 Time of cor file not|related to original|| Press a key to continue||",
                "18 Time of cor file not related to original"},
        BoxCase{34, "34 Not enough memory !!|130 kb of memory necessary| Press a key to continue|||",
                "34 Not enough memory !! 130 kb of memory necessary"},
        BoxCase{2, "2  File not found|| Press a key to continue|||", "2  File not found"},
        BoxCase{22, "22 Error writing quorb.cfg|| Press a key to continue|||", "22 Error writing quorb.cfg"},
        BoxCase{33, "33 Error writing log file| Press a key to continue||||", "33 Error writing log file"},
        BoxCase{7, "7  Number not valid|cor err metafile|| Press a key to continue||",
                "7  Number not valid cor err metafile"},
        BoxCase{10, "10 User Break|| Press a key to continue|||", "10 User Break"},
        BoxCase{40, "40 Unknown error|| Press a key to continue|||", "40 Unknown error"}),
    [](const auto& test) { return "Code" + std::to_string(test.param.code); });

// A box about a file adds the file's host path and the reason on the row
// before its prompt; a text without a closing line end moves the prompt
// one row down for it.
struct FileBoxCase {
  std::uint16_t code;
  std::string path, reason, lines;
};
class WarningAboutAFile : public WarningTest, public ::testing::WithParamInterface<FileBoxCase> {};

TEST_P(WarningAboutAFile, NamesTheFileBeforeThePrompt) {
  const FileBoxCase& c = GetParam();
  auto res = uitest::run_in_child([&c] {
    headless::on_idle([] {
      report() = box_lines();
      headless::key(ui::kKeyEnter);
    });
    ui::note_file_fault(c.path, c.reason);
    ui::warn_and_exit(c.code);
  });
  EXPECT_EQ(res.exit_code, c.code);
  EXPECT_EQ(res.report, c.lines);
}
INSTANTIATE_TEST_SUITE_P(
    Codes, WarningAboutAFile,
    ::testing::Values(
        FileBoxCase{23, "/TPK/MAIL.IN", "No such file or directory",
                    "23 Error writing FILE.IN|/TPK/MAIL.IN: No such file or directory| Press a key to continue|||"},
        FileBoxCase{
            18, "/srv/ham/files/logbook.txt", "",
            "18 Time of cor file not|related to original|/srv/ham/files/logbook.txt| Press a key to continue||"},
        FileBoxCase{
            35, "/home/ham/station/auto7p.cfg", "fewer than 7 lines",
            "35 Error reading auto7p.cfg|.../station/auto7p.cfg: fewer than 7 lines| Press a key to continue|||"},
        FileBoxCase{22, "/x/\x1b[2Jq\r\nuorb.cfg", "Permission denied",
                    "22 Error writing quorb.cfg|/x/?[2Jq??uorb.cfg: Permission denied| Press a key to continue|||"}),
    [](const auto& test) { return "Code" + std::to_string(test.param.code); });

// Without a display the file line joins the one line on standard error,
// its path whole however long (nobody reads it in a 42-column box).
TEST_F(WarningTest, AboutAFileWithoutADisplayNamesTheWholePath) {
  const std::string path = "/srv/ham/stations/" + std::string(60, 'd') + "/tpk/MAIL.IN";
  EXPECT_EXIT(
      {
        pc::set_backend(nullptr);
        ui::note_file_fault(path, "No such file or directory");
        ui::warn_and_exit(23);
      },
      ::testing::ExitedWithCode(23), "^23 Error writing FILE.IN " + path + ": No such file or directory\n$");
}

// The whole screen of a box about a file.
TEST_F(WarningTest, BoxAboutAFileScreen) {
  auto res = uitest::run_in_child([] {
    headless::on_idle([] {
      report() = screens::dump();
      headless::key(ui::kKeyEnter);
    });
    ui::note_file_fault("/home/ham/stations/tpk/MAIL.IN", "No such file or directory");
    ui::warn_and_exit(23);
  });
  EXPECT_EQ(res.exit_code, 23);
  screens::expect_dump("toolkit_warning_box_file", res.report);
}

// The noted file belongs to one box only.
TEST_F(WarningTest, ANotedFileIsShownOnce) {
  ui::note_file_fault("/a/b", "gone");
  EXPECT_EQ(ui::take_file_fault(42), "/a/b: gone");
  EXPECT_EQ(ui::take_file_fault(42), "");
}

struct LineCase {
  std::string path, reason;
  std::size_t width;
  std::string line;
};
class FileFaultLine : public ::testing::TestWithParam<LineCase> {};
TEST_P(FileFaultLine, ReasonWholePathCutFromTheLeft) {
  EXPECT_EQ(ui::file_fault_line(GetParam().path, GetParam().reason, GetParam().width), GetParam().line);
}
INSTANTIATE_TEST_SUITE_P(Lines, FileFaultLine,
                         ::testing::Values(LineCase{"/TPK/MAIL.IN", "No such file or directory", 42,
                                                    "/TPK/MAIL.IN: No such file or directory"},
                                           LineCase{"/home/ham/tpk/MAIL.IN", "No such file or directory", 42,
                                                    ".../tpk/MAIL.IN: No such file or directory"},
                                           LineCase{"/a/b/c", "", 4, "...c"}, LineCase{"/a/b", "", 42, "/a/b"},
                                           LineCase{"/a/b", "a reason far too long for the line", 20,
                                                    "/a/b: a reason far t"},
                                           LineCase{std::string(50, 'p'), "x", 10, "...pppp: x"}));

TEST_F(WarningTest, BoxWindowButtonAndAlarmWhileItWaits) {
  auto res = uitest::run_in_child([] {
    bool looked = false;
    headless::on_idle([&looked] {
      if (looked) return;
      looked = true;
      std::string& r = report();
      // The line of equals signs divides the screen dump from the facts added below, so the parent
      // can cut the report there.
      r += screens::dump() + "=====\n";
      r += std::to_string(headless::tones().size()) + " tones of " + std::to_string(headless::tones()[0].hz) + "|";
      // Pixels become cells, row first: "10,35" is row 10, column 35.
      r += "pointer at " + std::to_string(pc::mouse_status().y / 8) + "," + std::to_string(pc::mouse_status().x / 8);
      headless::key(ui::kKeyEnter);
    });
    ui::warn_and_exit(2);
  });
  EXPECT_EQ(res.exit_code, 2);
  const std::size_t cut = res.report.find("=====\n");
  ASSERT_NE(cut, std::string::npos) << res.report;
  screens::expect_dump("toolkit_warning_box", res.report.substr(0, cut));
  // The separator is six characters long, five signs and the line end.
  EXPECT_EQ(res.report.substr(cut + 6), "5 tones of 350|pointer at 10,35");
}

TEST_F(WarningTest, OnlyAClickOnTheButtonEndsTheWait) {
  auto res = uitest::run_in_child([] {
    headless::click(30, 13);  // on the window
    headless::click(43, 11);  // on the button's shadow
    headless::click(46, 10);  // just right of it
    headless::click(42, 10);  // on the button
    headless::key(ui::kKeyEsc);
    platform::add_exit_hook([] {
      report() =
          std::to_string(headless::steps_left()) + " steps left, key " + std::to_string(pc::backend().keys.peek());
    });
    ui::warn_and_exit(5);
  });
  EXPECT_EQ(res.exit_code, 5);
  EXPECT_EQ(res.report, "2 steps left, key 0");  // the last release and the Esc were not needed
}

TEST_F(WarningTest, TheKeyThatEndsTheWaitStaysInTheBuffer) {
  auto res = uitest::run_in_child([] {
    headless::key(ui::kKeyEsc);
    // peek leaves the key where it is; a box that had read the Esc would report something else.
    platform::add_exit_hook([] { report() = std::to_string(pc::backend().keys.peek()); });
    ui::warn_and_exit(22);
  });
  EXPECT_EQ(res.exit_code, 22);
  EXPECT_EQ(res.report, std::to_string(ui::kKeyEsc));
}

TEST_F(WarningTest, CountedWindowsCloseOneByOneThenTheScreenIsCleared) {
  auto res = uitest::run_in_child([] {
    ui::open_window_count = 1;  // the desktop, as the start-up counts it
    ui::open_window(5, 2, 75, 4, "", 0x4F, 0);
    ++ui::open_window_count;
    ui::open_window(40, 21, 72, 23, "[ Selected mode ]", 0x4F, 0);
    ++ui::open_window_count;
    headless::key(ui::kKeyEnter);
    platform::add_exit_hook([] {
      std::string& r = report();
      for (const auto& t : headless::tones()) r += std::to_string(t.hz) + "/" + std::to_string(t.ms) + " ";
      r += "| depth " + std::to_string(ui::window_depth);
      bool blank = true;
      for (int row = 0; row < 25; ++row)
        for (int c = 0; c < 80; ++c) blank = blank && screen::at(c, row) == screen::Cell{' ', 7};
      r += blank ? " | grey blank" : " | not cleared";
      r += screen::cursor().visible() ? " | cursor" : " | no cursor";
    });
    ui::warn_and_exit(18);
  });
  EXPECT_EQ(res.exit_code, 18);
  EXPECT_EQ(res.report, "350/50 350/50 350/50 350/50 350/50 100/15 100/15 100/15 | depth 0 | grey blank | cursor");
}

TEST(ErrorTexts, EveryTextBeginsWithItsNumber) {
  for (int i = 0; i < ui::kErrorTextCount; ++i) {
    std::string t = ui::error_texts[i];
    // The text up to the first blank must equal the index, so an entry added or dropped in the
    // middle of the table fails from there on.
    EXPECT_EQ(t.substr(0, t.find(' ')), std::to_string(i));
  }
  // Spelling and line breaks are compared as they stand in the table.
  EXPECT_STREQ(ui::error_texts[20], "20 Error delating file INF\n\r");
  EXPECT_STREQ(ui::error_texts[34], "34 Not enough memory !!\n\r130 kb of memory necessary");
}

}  // namespace
