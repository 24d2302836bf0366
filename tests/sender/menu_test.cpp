// The sender's own screens on the headless PC: the first start through the
// configuration menu to the main menu, hover help, the configuration lines
// and their rules, the history viewer with More and Exit, the file checks
// and their warnings, the normal end. Whole screens (text and attributes)
// are compared with the golden dumps in screens/.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/files/dosfs.h"
#include "platform/files/exit.h"
#include "platform/screen/headless.h"
#include "platform/screen/pc.h"
#include "platform/screen/screen.h"
#include "screen_script.h"
#include "sender/config.h"
#include "sender/config_menu.h"
#include "sender/history.h"
#include "sender/main_menu.h"
#include "sender/ui/buttons.h"
#include "sender/ui/keys.h"
#include "sender/ui/window_stack.h"
#include "tests/support/testsupport.h"
#include "ui_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;
using uitest::bytes;

// Key words are in the PC BIOS form, scan code in the high byte and character in the low byte. F10
// has no character, so its low byte is 0.
constexpr std::uint16_t kF10 = 0x4400;

using screens::dump;

// Stages run one after the other whenever the program waits for input with
// nothing left to type; each looks at the screen and types what comes next.
class Stages {
 public:
  void add(std::function<void()> f) { stages_.push_back(std::move(f)); }
  void install() {
    // The hook keeps a pointer to this object, so it must live as long as the program can wait for
    // input. Tests in a child process allocate it with new for that reason.
    headless::on_idle([this] {
      // The index moves on before the stage runs, so a stage is not repeated if the program waits
      // again while it is running. After the last stage the hook does nothing.
      if (next_ < stages_.size()) stages_[next_++]();
    });
  }
  // Counts the stages started. Tests compare it with the number added, since a stage that was not
  // reached would otherwise skip its checks without a failure.
  std::size_t done() const { return next_; }

 private:
  std::vector<std::function<void()>> stages_;
  std::size_t next_ = 0;
};

// A station: the program directory (QUORB_HOME) and drive D: with the
// terminal program's directory D:\TSTHWIN.
class MenuTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    home = tmp.path() / "home";
    drive_d = tmp.path() / "d";
    fs::create_directories(home);
    // Lower case on the host, while the configuration says D:\TSTHWIN\, so the tests also rely on
    // names being found in either case.
    fs::create_directories(drive_d / "tsthwin");
    setenv("QUORB_HOME", home.c_str(), 1);
    setenv("DOS_DRIVES", ("D=" + drive_d.string()).c_str(), 1);
    // Must follow the setenv of DOS_DRIVES, or the map would not have this test's D:.
    dos::reload_drive_map();
    // The configuration and the values derived from it are globals, so they are reset here to keep
    // one test from starting with what another left.
    quorb::set_first_start_defaults();
    quorb::list_height = 15;
    quorb::part_size = 0;
    quorb::hourly_budget = 0;
  }
  void TearDown() override {
    unsetenv("QUORB_HOME");
    unsetenv("DOS_DRIVES");
    // Reloaded after the variable is gone, so that the next test does not inherit a D: in a
    // directory that belongs to this one.
    dos::reload_drive_map();
    UiTest::TearDown();
  }
  // A station that has been configured: call DL1ABC, D:\TSTHWIN\.
  void configured(std::uint16_t type = quorb::TSTHWIN) {
    // The record is saved and loaded again because loading also sets the values in use, such as
    // part_size. The file must therefore be in place before a test calls start_screen, which
    // otherwise opens the configuration menu. An ASSERT that fails here leaves only this helper,
    // and the test goes on.
    quorb::set_first_start_defaults();
    quorb::config.callsign = "DL1ABC";
    quorb::config.program_dir = "D:\\TSTHWIN\\";
    quorb::config.program_type = type;
    ASSERT_EQ(quorb::save_config(), 0);
    ASSERT_EQ(quorb::load_config(), 0);
  }
  // The desktop, title, mode box and main menu, from a configured station.
  void menu_screen() { quorb::start_screen(false); }

  testsupport::TempDir tmp;
  fs::path home, drive_d;
  Stages stages;
};

// ---- first start -------------------------------------------------------------

TEST_F(MenuTest, FirstStartRunsTheConfigurationMenuThenShowsTheMainMenu) {
  stages.add([] {
    screens::expect_screen("first_start_configuration");
    headless::key(kF10);  // line 1, the call
    headless::type("dl1abc\r");
  });
  stages.add([] {
    headless::key(ui::kKeyDown);
    headless::key(kF10);  // line 2, the directory: exists, no warning
    headless::type("d:\\tsthwin\r");
  });
  stages.add([] {
    screens::expect_screen("configuration_entered");
    headless::key(ui::kKeyEsc);
  });
  stages.add([] {
    screens::expect_screen("main_menu");
    headless::key(ui::kKeyEnter);
  });
  stages.install();
  quorb::start_screen(false);
  EXPECT_EQ(quorb::main_menu(), 'b');
  EXPECT_EQ(stages.done(), 4u);
  // Counted: the desktop, the title, the mode box and the main menu.
  EXPECT_EQ(ui::open_window_count, 4);
  EXPECT_EQ(ui::window_depth, 3);
  EXPECT_EQ(quorb::config.callsign, "DL1ABC");
  EXPECT_EQ(quorb::config.program_dir, "D:\\TSTHWIN\\");
  EXPECT_EQ(quorb::config.label_text, "Utility by DL1ABC");
  // The values in use follow what was entered: split 5000 of the defaults.
  EXPECT_EQ(quorb::part_size, 4216);
  // Leaving the menu saved the record; the next start takes it as valid.
  EXPECT_EQ(fs::file_size(home / "QUORB.CFG"), quorb::kConfigSize);
  EXPECT_EQ(quorb::load_config(), 0);
}

TEST_F(MenuTest, ConfiguredStartShowsTheMenuAtOnceAndHoverHelpFollowsThePointer) {
  configured();
  stages.add([] { headless::move(17, 7); });  // onto " F10 "
  stages.add([] {
    screens::expect_screen("main_menu_help");
    EXPECT_EQ(ui::help_window_open, 1);
    headless::move(42, 11);  // onto " Part "
  });
  stages.add([] {
    EXPECT_EQ(bytes(20, 18, 19), "Send a single part ");
    headless::move(30, 13);  // onto nothing
  });
  stages.add([] {
    EXPECT_EQ(ui::help_window_open, 0);
    screens::expect_screen("main_menu");
    headless::key(0x266C);  // a lower-case l: read_key folds it to L, Label
  });
  stages.install();
  menu_screen();
  EXPECT_EQ(quorb::main_menu(), 'd');
}

struct CommandCase {
  const char* name;
  std::function<void()> press;
  char id;
};
// Found by googletest when it prints the parameter. Without it the struct with its std::function
// would be shown as raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
class MenuCommand : public MenuTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(MenuCommand, LeavesTheMenuToSend) {
  configured();
  menu_screen();
  GetParam().press();
  EXPECT_EQ(quorb::main_menu(), GetParam().id);
}
INSTANTIATE_TEST_SUITE_P(Commands, MenuCommand,
                         ::testing::Values(CommandCase{"EnterKey", [] { headless::key(ui::kKeyEnter); }, 'b'},
                                           CommandCase{"KeypadEnter", [] { headless::key(0xE00D); }, 'b'},
                                           CommandCase{"LetterP", [] { headless::key(0x1970); }, 'f'},
                                           CommandCase{"LetterL", [] { headless::key(0x264C); }, 'd'},
                                           CommandCase{"ClickEnter", [] { headless::click(42, 7); }, 'b'},
                                           CommandCase{"ClickLabel", [] { headless::click(40, 9); }, 'd'},
                                           CommandCase{"ClickPart", [] { headless::click(45, 11); }, 'f'}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- the configuration menu --------------------------------------------------

TEST_F(MenuTest, ArrowsStopAtTheEndsWithABeepAndTheMarkFollows) {
  configured();
  menu_screen();
  stages.add([] {
    headless::key(ui::kKeyUp);                                // at line 1: beep
    for (int i = 0; i < 7; ++i) headless::key(ui::kKeyDown);  // six moves and a beep at line 7
  });
  stages.add([] {
    screens::expect_screen("configuration_line7");
    headless::key(ui::kKeyEsc);
  });
  stages.install();
  const std::size_t tones_before = headless::tones().size();
  quorb::configuration_menu();
  std::vector<headless::Tone> t(headless::tones().begin() + static_cast<long>(tones_before), headless::tones().end());
  ASSERT_EQ(t.size(), 2u);
  for (const auto& tone : t) EXPECT_EQ((std::pair{tone.hz, tone.ms}), (std::pair{350u, 50u}));
}

// Edits of one line each, from a configured TSTHWIN station, and what the
// record holds afterwards.
struct LineCase {
  const char* name;
  std::function<void()> keys;
  std::function<void()> check;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
class ConfigLine : public MenuTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ConfigLine, EditsAndCorrectsTheValue) {
  // The order matters: `check` looks at the values the menu left in memory, then these are copied,
  // and only then does load_config replace them with the file's. A value corrected on the screen
  // but not saved would differ in the comparison.
  configured();
  menu_screen();
  stages.add([] { GetParam().keys(); });
  stages.add([] { headless::key(ui::kKeyEsc); });
  stages.install();
  quorb::configuration_menu();
  GetParam().check();
  // What was left on leaving is what the file holds.
  const quorb::SenderConfig in_memory = quorb::config;
  ASSERT_EQ(quorb::load_config(), 0);
  EXPECT_EQ(quorb::config.split_length, in_memory.split_length);
  EXPECT_EQ(quorb::config.bytes_per_hour, in_memory.bytes_per_hour);
  EXPECT_EQ(quorb::config.priv_keyword, in_memory.priv_keyword);
  EXPECT_EQ(quorb::config.autosave, in_memory.autosave);
  EXPECT_EQ(quorb::config.program_type, in_memory.program_type);
}

void down(int n) {
  for (int i = 0; i < n; ++i) headless::key(ui::kKeyDown);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigLine,
    ::testing::Values(
        LineCase{"SplitTooShortBecomes6000",
                 [] { down(2); headless::key(kF10); headless::type("3620\r"); },
                 [] { EXPECT_EQ(quorb::config.split_length, "6000"); EXPECT_EQ(quorb::part_size, 5084); }},
        LineCase{"SplitKeptAt17323",
                 [] { down(2); headless::key(kF10); headless::type("17323\r"); },
                 [] { EXPECT_EQ(quorb::config.split_length, "17323"); EXPECT_EQ(quorb::part_size, 14942); }},
        LineCase{"SplitTakesDigitsOnly",
                 [] { down(2); headless::key(kF10); headless::type("4x000\r"); },
                 [] { EXPECT_EQ(quorb::config.split_length, "4000"); EXPECT_EQ(quorb::part_size, 3348); }},
        LineCase{"BudgetBelow4000IsNoSplit",
                 [] { down(3); headless::key(kF10); headless::type("3999\r"); },
                 [] { EXPECT_EQ(quorb::config.bytes_per_hour, "No split"); EXPECT_EQ(quorb::hourly_budget, 0); }},
        LineCase{"Budget4000Stays",
                 [] { down(3); headless::key(kF10); headless::type("4000\r"); },
                 [] { EXPECT_EQ(quorb::config.bytes_per_hour, "4000"); EXPECT_EQ(quorb::hourly_budget, 4000); }},
        LineCase{"EmptyKeywordIsZelk",
                 [] { down(5); headless::key(kF10); headless::type(" \r"); },
                 [] { EXPECT_EQ(quorb::config.priv_keyword, "ZELK"); }},
        LineCase{"KeywordKeepsItsCase",
                 [] { down(5); headless::key(kF10); headless::type("ab1\r"); },
                 [] { EXPECT_EQ(quorb::config.priv_keyword, "ab1"); }},
        LineCase{"AutosaveToggles",
                 [] { down(6); headless::key(kF10); },
                 [] { EXPECT_EQ(quorb::config.autosave, 1); }},
        LineCase{"ClickOnTheSplitValueEditsIt",
                 [] { headless::click(26, 9); headless::type("9000\r"); },
                 [] { EXPECT_EQ(quorb::config.split_length, "9000"); EXPECT_EQ(quorb::part_size, 7688); }},
        LineCase{"ClickPastTheLineLimitDoesNothing",
                 [] { headless::click(31, 9); headless::type("9000\r"); },
                 [] { EXPECT_EQ(quorb::config.split_length, "5000"); }},
        LineCase{"TypeListEscMeansTstHWin",
                 [] { down(4); headless::key(kF10); headless::key(ui::kKeyEsc); },
                 [] {
                   EXPECT_EQ(quorb::config.program_type, quorb::TSTHWIN);
                   EXPECT_EQ(quorb::config.program_dir, "D:\\TSTHWIN\\");
                   EXPECT_EQ(quorb::config.split_length, "6000");
                 }},
        LineCase{"GenericBringsItsDefaults",
                 [] { down(4); headless::key(kF10); down(3); headless::key(ui::kKeyEnter); headless::type("x"); },
                 [] {
                   EXPECT_EQ(quorb::config.program_type, quorb::GENERIC);
                   EXPECT_EQ(quorb::config.program_dir, "C:\\TERMINAL\\");
                   EXPECT_EQ(quorb::config.split_length, "6000");
                   EXPECT_EQ(quorb::config.bytes_per_hour, "No split");
                   EXPECT_EQ(bytes(41, 21, 27), "           Generic         ");  // 10 blanks, " Generic", 9
                 }},
        LineCase{"TpkRefusesTheBudget",
                 [] {
                   down(4); headless::key(kF10); headless::key(ui::kKeyDown); headless::key(ui::kKeyEnter);
                   headless::type("x");  // C:\\TPK is on no drive here: its warning
                   headless::key(ui::kKeyUp); headless::key(kF10); headless::type("9000\r");
                 },
                 [] {
                   EXPECT_EQ(quorb::config.program_type, quorb::TPK);
                   EXPECT_EQ(quorb::config.program_dir, "C:\\TPK\\");
                   EXPECT_EQ(quorb::config.bytes_per_hour, "No split");
                 }}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

TEST_F(MenuTest, TypeListAndItsScreen) {
  configured();
  menu_screen();
  stages.add([] {
    down(4);
    headless::key(kF10);
  });
  stages.add([] {
    screens::expect_screen("configuration_type_list");
    headless::key(ui::kKeyDown);
    headless::key(ui::kKeyEnter);
  });
  // TPK's directory, C:\TPK, is on no drive here: the type's default is
  // checked as a typed directory is.
  stages.add([] {
    screens::expect_screen("configuration_tpk_directory_warning");
    headless::type("x");
  });
  stages.add([] {
    screens::expect_screen("configuration_tpk");
    headless::key(ui::kKeyEsc);
  });
  stages.install();
  quorb::configuration_menu();
  EXPECT_EQ(stages.done(), 4u);
}

// The documented first set-up: a directory typed, then the program type
// chosen, whose default directory replaces it; a missing default is
// offered for creation with C.
TEST_F(MenuTest, TypeDefaultDirectoryIsCheckedAndCreatedWithC) {
  const fs::path drive_c = tmp.path() / "c";
  fs::create_directories(drive_c);
  setenv("DOS_DRIVES", ("C=" + drive_c.string() + ";D=" + drive_d.string()).c_str(), 1);
  dos::reload_drive_map();
  configured();
  menu_screen();
  stages.add([] {
    down(1);
    headless::key(kF10);
    headless::type("d:\\tsthwin\r");
    down(3);
    headless::key(kF10);
    headless::key(ui::kKeyDown);
    headless::key(ui::kKeyEnter);
  });
  stages.add([] {
    EXPECT_EQ(quorb::config.program_dir, "C:\\TPK\\");
    EXPECT_EQ(bytes(27, 9, 38), " The specified directory do not exist.");
    headless::type("C");
  });
  stages.add([] { headless::key(ui::kKeyEsc); });
  stages.install();
  quorb::configuration_menu();
  EXPECT_EQ(stages.done(), 3u);
  EXPECT_TRUE(fs::is_directory(drive_c / "TPK"));
}

TEST_F(MenuTest, KeywordLineBeepsThreeTimesBeforeTheField) {
  configured();
  menu_screen();
  stages.add([] {
    down(5);
    headless::key(kF10);
  });
  std::size_t tones_at_field = 0;
  stages.add([&] {
    tones_at_field = headless::tones().size();
    screens::expect_screen("configuration_keyword_field");
    headless::type("XY\r");
  });
  stages.add([] { headless::key(ui::kKeyEsc); });
  stages.install();
  const std::size_t before = headless::tones().size();
  quorb::configuration_menu();
  ASSERT_EQ(tones_at_field - before, 3u);
  const auto& t = headless::tones();
  for (std::size_t i = before; i < tones_at_field; ++i)
    EXPECT_EQ((std::pair{t[i].hz, t[i].ms}), (std::pair{350u, 50u}));
  EXPECT_EQ(t[before + 1].at_ms - t[before].at_ms, 150u);  // 50 ms tone, 100 ms apart
  EXPECT_EQ(quorb::config.priv_keyword, "XY");
}

TEST_F(MenuTest, MissingDirectoryWarnsAndCIsForCreate) {
  configured();
  menu_screen();
  stages.add([] {
    down(1);
    headless::key(kF10);
    headless::type("d:\\station\\import\r");
  });
  stages.add([] {
    screens::expect_screen("configuration_directory_warning");
    headless::type("c");
  });
  stages.add([] {
    headless::key(kF10);
    headless::type("d:\\nowhere\r");
  });
  stages.add([] { headless::type("x"); });
  stages.add([] { headless::key(ui::kKeyEsc); });
  stages.install();
  fs::create_directories(drive_d / "station");
  quorb::configuration_menu();
  EXPECT_EQ(stages.done(), 5u);
  // Created as the field gives it, upper case.
  EXPECT_TRUE(fs::is_directory(drive_d / "station" / "IMPORT"));
  EXPECT_FALSE(fs::exists(drive_d / "nowhere"));
  EXPECT_EQ(quorb::config.program_dir, "D:\\NOWHERE\\");  // left as entered
}

TEST_F(MenuTest, Auto7pRefusesCallDirectorySplitAndBudget) {
  write_file(home / "auto7p.cfg",
             "# AUTO7P\r\ndk5sg\r\nD:\\A7P\\IN D:\\A7P\\OUT\r\nD:\\A7P\\OUT\\MAIL.OUT\r\nx\r\nx\r\nx\r\n12\r\n");
  configured(quorb::AUTO7P);
  menu_screen();
  stages.add([] {
    for (int line = 1; line <= 4; ++line) {
      headless::key(kF10);
      headless::key(ui::kKeyDown);
    }
  });
  stages.add([] {
    screens::expect_screen("configuration_auto7p");
    headless::key(ui::kKeyEsc);
  });
  stages.install();
  const std::size_t before = headless::tones().size();
  quorb::configuration_menu();
  EXPECT_EQ(headless::tones().size() - before, 4u);
  EXPECT_EQ(quorb::config.callsign, "DK5SG");  // the start read auto7p.cfg
  EXPECT_EQ(quorb::part_size, 4960);
}

TEST_F(MenuTest, ChoosingAuto7pTakesItsFile) {
  write_file(home / "auto7p.cfg",
             "# AUTO7P\r\ndk5sg\r\nD:\\A7P\\IN D:\\A7P\\OUT\r\nD:\\A7P\\OUT\\MAIL.OUT\r\nx\r\nx\r\nx\r\n12\r\n");
  configured();
  menu_screen();
  stages.add([] {
    down(4);
    headless::key(kF10);
    down(2);
    headless::key(ui::kKeyEnter);
  });
  stages.add([] { headless::key(ui::kKeyEsc); });
  stages.install();
  quorb::configuration_menu();
  EXPECT_EQ(quorb::config.program_type, quorb::AUTO7P);
  EXPECT_EQ(quorb::config.callsign, "DK5SG");
  EXPECT_EQ(quorb::config.split_length, "5822");
  EXPECT_EQ(quorb::config.bytes_per_hour, "12000");
  EXPECT_EQ(quorb::part_size, 4960);
}

// ---- the history viewer ------------------------------------------------------

std::string log_of(int lines) {
  std::string s;
  for (int i = 1; i <= lines; ++i) {
    char line[96];
    // The name and its blanks take 14 columns, as in a line written by add_to_log. The numbers run
    // upwards from the top of the file, and the two digits keep the width the same up to 99 lines.
    std::snprintf(line, sizeof line, "FILE%02d.ZIP    D:\\SEND\\FILE%02d.ZIP\r\n", i, i);
    s += line;
  }
  return s;
}

TEST_F(MenuTest, HistoryOfThirtyLinesPausesTwiceForMoreThenShowsExit) {
  configured();
  write_file(home / "QUORB.LOG", log_of(30));
  menu_screen();
  stages.add([] {
    screens::expect_screen("history_first_page");
    headless::key(0x326D);  // m
  });
  stages.add([] {
    EXPECT_EQ(bytes(4, 15, 32), "FILE24.ZIP    D:\\SEND\\FILE24.ZIP");
    headless::click(60, 18);  // the More button
  });
  stages.add([] {
    screens::expect_screen("history_end");
    headless::key(ui::kKeyEnter);
  });
  stages.install();
  const auto before = uitest::snapshot();
  quorb::show_history();
  EXPECT_EQ(stages.done(), 3u);
  EXPECT_TRUE(uitest::snapshot() == before);  // closed: the main menu as it was
  EXPECT_FALSE(pc::key_waiting());            // the Enter was taken
}

TEST_F(MenuTest, HistoryWithoutALogShowsAnEmptyWindowAndAClickOnExitCloses) {
  configured();
  menu_screen();
  stages.add([] {
    screens::expect_screen("history_empty");
    headless::click(62, 19);  // the Exit button's bottom frame row
  });
  stages.install();
  quorb::show_history();
  EXPECT_EQ(stages.done(), 1u);
}

TEST_F(MenuTest, LogCommandShowsTheHistoryAndEnterDoesNotStartASend) {
  configured();
  write_file(home / "QUORB.LOG", log_of(2));
  menu_screen();
  stages.add([] { headless::key(0x184F); });  // O
  stages.add([] {
    EXPECT_EQ(bytes(4, 5, 32), "FILE02.ZIP    D:\\SEND\\FILE02.ZIP");
    headless::key(ui::kKeyEnter);  // closes the viewer
  });
  stages.add([] {
    screens::expect_screen("main_menu");
    headless::key(0x1950);  // P
  });
  stages.install();
  EXPECT_EQ(quorb::main_menu(), 'f');
  EXPECT_EQ(stages.done(), 3u);
}

// ---- the file checks ---------------------------------------------------------

struct FileCase {
  const char* name;
  const char* file;  // created under D:\FILES
  long size;         // -1: a directory of that name; -2: nothing at all
  quorb::FileCheck result;
  const char* display;  // the name it travels under
  // Compared only when the result is ok; the 0 in the other rows is a filler.
  int parts;
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }
class FileChecks : public MenuTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileChecks, DecideAsTheRulesSay) {
  configured();  // split 5000: part size 4216
  const FileCase& c = GetParam();
  const fs::path dir = drive_d / "files";
  fs::create_directories(dir);
  if (c.size == -1) fs::create_directories(dir / c.file);
  if (c.size >= 0) write_file(dir / c.file, std::string(static_cast<std::size_t>(c.size), 'x'));
  quorb::SendRequest request;
  int parts = -1;
  EXPECT_EQ(quorb::check_file(std::string("D:\\FILES\\") + c.file, request, parts), c.result);
  EXPECT_EQ(request.display_name, c.display);
  if (c.result == quorb::FileCheck::ok) {
    EXPECT_EQ(parts, c.parts);
    EXPECT_EQ(request.file_size, c.size);
  }
}
INSTANTIATE_TEST_SUITE_P(
    Files, FileChecks,
    ::testing::Values(
        FileCase{"OnePart", "prog.zip", 4216, quorb::FileCheck::ok, "PROG.ZIP", 1},
        FileCase{"TwoParts", "prog.zip", 4217, quorb::FileCheck::ok, "PROG.ZIP", 2},
        FileCase{"LargestIs255Parts", "big.bin", 255L * 4216 - 1, quorb::FileCheck::ok, "BIG.BIN", 255},
        FileCase{"ExactlyTheLimitIsTooBig", "big.bin", 255L * 4216, quorb::FileCheck::too_big, "BIG.BIN", 0},
        FileCase{"FirstPartRefused", "X.P01", 10, quorb::FileCheck::refused, "X.P01", 0},
        FileCase{"LaterPartAccepted", "X.P02", 10, quorb::FileCheck::ok, "X.P02", 1},
        FileCase{"LowerCaseReportRefused", "x.err", 10, quorb::FileCheck::refused, "X.ERR", 0},
        FileCase{"CorrectionRefused", "x.cor", 10, quorb::FileCheck::refused, "X.COR", 0},
        FileCase{"SetRefused", "x.7pl", 10, quorb::FileCheck::refused, "X.7PL", 0},
        FileCase{"MetafileRefused", "x.7mf", 10, quorb::FileCheck::refused, "X.7MF", 0},
        FileCase{"LongHostNameTravelsAs83", "longer name.text", 10, quorb::FileCheck::ok, "LONGERNA.TEX", 1},
        FileCase{"EmptyFileRefused", "empty.txt", 0, quorb::FileCheck::empty, "EMPTY.TXT", 0},
        FileCase{"DirectoryRefused", "sub.dir", -1, quorb::FileCheck::unreadable, "SUB.DIR", 0},
        FileCase{"VanishedFileRefused", "gone.txt", -2, quorb::FileCheck::unreadable, "GONE.TXT", 0},
        FileCase{"NoNamePartRefused", ".profile", 10, quorb::FileCheck::refused, "_PRO", 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(MenuTest, TooBigWarningWaitsForItsEnterButton) {
  configured();
  menu_screen();
  stages.add([] {
    screens::expect_screen("warning_too_big");
    headless::key(ui::kKeyEsc);  // not the button's key: nothing happens
  });
  stages.add([] { headless::click(66, 12); });
  stages.install();
  const auto before = uitest::snapshot();
  const std::size_t tones_before = headless::tones().size();
  quorb::warn_too_big();
  EXPECT_EQ(stages.done(), 2u);
  EXPECT_EQ(headless::tones().size() - tones_before, 5u);  // the alarm
  EXPECT_TRUE(uitest::snapshot() == before);
}

TEST_F(MenuTest, RefusedFileWarningNamesTheFile) {
  configured();
  menu_screen();
  stages.add([] {
    screens::expect_screen("warning_refused");
    headless::key(ui::kKeyEnter);
  });
  stages.install();
  quorb::warn_refused("X", ".P01");
  EXPECT_EQ(stages.done(), 1u);
}

TEST_F(MenuTest, TooBigFileGoesBackToTheMainMenu) {
  configured();
  fs::create_directories(drive_d / "files");
  write_file(drive_d / "files" / "big.bin", std::string(255 * 4216, 'x'));
  menu_screen();
  stages.add([] { headless::key(ui::kKeyEnter); });
  stages.install();
  quorb::send_chosen_file("D:\\FILES\\BIG.BIN", false, false);
  EXPECT_EQ(stages.done(), 1u);
  screens::expect_screen("main_menu");
}

// ---- the normal end ----------------------------------------------------------

TEST_F(MenuTest, EscClosesTheWindowsWithAClickEachSavesAndEndsWithZero) {
  configured();
  // Esc ends the whole program from inside main_menu, so it has to run in a child process or the
  // test itself would end.
  auto res = uitest::run_in_child([this] {
    menu_screen();
    quorb::config.label_computer = "";  // save_config makes it "IBM"
    headless::key(ui::kKeyEsc);
    // main_menu does not return here, so the state is collected by an exit hook, which has to be
    // added before the call.
    platform::add_exit_hook([] {
      std::string& r = uitest::report();
      int clicks = 0;
      for (const auto& t : headless::tones())
        if (t.hz == 100 && t.ms == 15) ++clicks;
      // Clicks, window depth, cursor, and row 12. "4|0|1|" and 80 blanks mean one click for each
      // of the four windows, no depth left, a visible cursor and a cleared screen.
      r = std::to_string(clicks) + "|" + std::to_string(ui::window_depth) + "|" +
          std::to_string(screen::cursor().visible()) + "|" + screen::row_text(12, 0, 80);
    });
    quorb::main_menu();
  });
  EXPECT_EQ(res.exit_code, 0);
  EXPECT_EQ(res.report, "4|0|1|" + std::string(80, ' '));
  // The child's memory is gone, so the saved file is the only way to see what its configuration
  // held at the end.
  ASSERT_EQ(quorb::load_config(), 0);
  EXPECT_EQ(quorb::config.label_computer, "IBM");
}

}  // namespace

namespace {

// ---- three rounds of "Send a Part" -------------------------------------------

// Subject lines of the messages in an import file, in order.
std::vector<std::string> subjects(const std::string& import) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = import.find("\r\nSB ", at)) != std::string::npos) {
    // The search from at + 2 skips the line end that was matched and finds the one that closes the
    // SB line; the subject is the line after it. The next search begins at the subject, so the
    // line end behind it can still introduce another SB line.
    const std::size_t start = import.find("\r\n", at + 2) + 2;
    out.push_back(import.substr(start, import.find("\r\n", start) - start));
    at = start;
  }
  return out;
}

TEST_F(MenuTest, SendAPartComesBackToTheSameScreenRoundAfterRound) {
  configured();  // part size 4216: 9000 bytes are 3 parts
  fs::create_directories(drive_d / "files");
  write_file(drive_d / "files" / "prog.zip", testsupport::random_bytes(9000, 7));
  auto res = uitest::run_in_child([] {
    const std::string kSeparator = "\n=====\n";
    Stages* script = new Stages;  // lives until the program ends
    auto round = [](int part) {
      return [part] {
        uitest::report() += dump() + "depth " + std::to_string(ui::window_depth) + "\n=====\n";
        for (int i = 1; i < part; ++i) headless::key(ui::kKeyUp);
        headless::key(ui::kKeyEnter);  // mark the part
        headless::key(0x1F53);         // S: START
        // Bulletin, the first destination, its field, the route, Send 7+.
        for (int i = 0; i < 5; ++i) headless::key(ui::kKeyEnter);
      };
    };
    script->add([] {
      headless::key(0x1950);  // P
      headless::type("d:\\files\\prog.zip\r");
    });
    for (int part = 1; part <= 3; ++part) script->add(round(part));
    script->add([] {
      uitest::report() += dump() + "depth " + std::to_string(ui::window_depth) + "\n=====\n";
      headless::key(ui::kKeyEsc);  // no selection: back to the main menu
    });
    script->add([] {
      uitest::report() += dump();
      headless::key(ui::kKeyEsc);
    });
    script->install();
    quorb::run_interactive(quorb::CommandLine{});
  });
  EXPECT_EQ(res.exit_code, 0);
  std::vector<std::string> screens;
  for (std::size_t at = 0;;) {
    const std::size_t end = res.report.find("\n=====\n", at);
    screens.push_back(res.report.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 7;
  }
  ASSERT_EQ(screens.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("round " + std::to_string(i + 1));
    screens::expect_dump("send_a_part_select", screens[static_cast<std::size_t>(i)]);
  }
  SCOPED_TRACE("back in the main menu");
  screens::expect_dump("main_menu", screens[4]);
  const std::string import = read_file(drive_d / "tsthwin" / "TSTHWIN.IN");
  EXPECT_EQ(subjects(import),
            (std::vector<std::string>{"PROG.ZIP  1/3 <+Quorb", "PROG.ZIP  2/3 <+Quorb", "PROG.ZIP  3/3 <+Quorb"}));
  // Single parts carry no label part, and each job logs the file once.
  EXPECT_EQ(import.find("Info File"), std::string::npos);
  EXPECT_EQ(read_file(home / "QUORB.LOG"), "PROG.ZIP      D:\\FILES\\PROG.ZIP\r\n");
}

}  // namespace

namespace {

// ---- the 43/50-line mode -------------------------------------------------------

struct VgaCase {
  const char* name;
  int start_rows;  // rows of the screen found at the start
  int max_rows;    // rows the terminal can show
  bool vga;        // "/VGA" given
  int rows;        // rows afterwards
  int list_height;
};
void PrintTo(const VgaCase& c, std::ostream* os) { *os << c.name; }
class VgaMode : public MenuTest, public ::testing::WithParamInterface<VgaCase> {};

TEST_P(VgaMode, ListHeightFollowsTheRows) {
  const VgaCase& c = GetParam();
  headless::Options o;
  o.rows = c.start_rows;
  o.mode = c.start_rows > 25 ? screen::C4350 : screen::C80;
  o.max_rows = c.max_rows;
  restart(o);
  configured();
  quorb::start_screen(c.vga);
  EXPECT_EQ(screen::rows(), c.rows);
  EXPECT_EQ(quorb::list_height, c.list_height);
  // The text mode of the start is what the end goes back to.
  EXPECT_EQ(ui::saved_text_mode, o.mode);
  EXPECT_EQ(bytes(41, 21, 27), "           TstHWin         ");  // 10 blanks, " TstHWin", 9
}
INSTANTIATE_TEST_SUITE_P(Rows, VgaMode,
                         ::testing::Values(VgaCase{"VgaOnFiftyRows", 25, 50, true, 50, 35},
                                           VgaCase{"VgaOnFortyThree", 25, 43, true, 43, 35},
                                           VgaCase{"VgaOnTwentyFive", 25, 25, true, 25, 15},
                                           VgaCase{"AlreadyFiftyAtTheStart", 50, 50, false, 50, 35},
                                           VgaCase{"PlainStart", 25, 50, false, 25, 15}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

namespace {

TEST_F(MenuTest, LeavingTheSelectorWithoutAChoiceEndsTheProgramWithTheConfigurationSaved) {
  configured();
  auto res = uitest::run_in_child([] {
    Stages* script = new Stages;                        // lives until the program ends
    script->add([] { headless::key(ui::kKeyEnter); });  // Send a File
    script->add([] {
      uitest::report() += screen::row_text(9, 0, 80) + "|";
      headless::key(ui::kKeyEnter);  // the mask "*." searches nothing: the selector
    });
    script->add([] { headless::key(ui::kKeyEsc); });
    script->install();
    quorb::run_interactive(quorb::CommandLine{});
  });
  EXPECT_EQ(res.exit_code, 0);
  EXPECT_NE(res.report.find("[ Find  File ]"), std::string::npos) << res.report;
  ASSERT_EQ(quorb::load_config(), 0);
  // The selector's start buffer holds its mask afterwards, and so the
  // saved last path.
  EXPECT_EQ(quorb::config.last_path, "*.*");
}

}  // namespace

namespace {

TEST_F(MenuTest, ARelativeNameIsMadeAbsoluteBeforeItBecomesTheLastPath) {
  configured();
  // A working directory outside every drive of DOS_DRIVES.
  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(outside);
  write_file(outside / "prog.zip", "some bytes");
  auto res = uitest::run_in_child([&outside] {
    fs::current_path(outside);
    headless::key(ui::kKeyEnter);  // Send a File
    headless::type("prog.zip\r");  // the finder takes the name that exists
    headless::key(ui::kKeyEsc);    // the message type list: back to the menu
    headless::key(ui::kKeyEsc);    // the end
    quorb::run_interactive(quorb::CommandLine{});
  });
  EXPECT_EQ(res.exit_code, 0);
  ASSERT_EQ(quorb::load_config(), 0);
  EXPECT_EQ(quorb::config.last_path, (fs::canonical(outside) / "PROG.ZIP").string());
}

}  // namespace

namespace {

// A directory typed in the finder is not refused as a file: the selector
// opens in it, and the next finder starts from the fresh mask.
TEST_F(MenuTest, ADirectoryTypedInTheFinderOpensTheSelectorThere) {
  configured();
  fs::create_directories(drive_d / "files");
  write_file(drive_d / "files" / "prog.zip", "some bytes");
  auto res = uitest::run_in_child([] {
    Stages* script = new Stages;                        // lives until the program ends
    script->add([] { headless::key(ui::kKeyEnter); });  // Send a File
    script->add([] { headless::type("D:\\FILES\r"); });
    script->add([] {
      uitest::report() += uitest::bytes(5, 4, 11) + "|";
      headless::key(ui::kKeyEnd);  // the last line: the drive; back up to the file
      headless::key(ui::kKeyUp);
      headless::key(ui::kKeyEnter);
    });
    script->add([] { headless::key(ui::kKeyEsc); });    // the message type list: back to the menu
    script->add([] { headless::key(ui::kKeyEnter); });  // Send a File again
    script->add([] {
      uitest::report() += uitest::bytes(24, 10, 10) + "|";
      headless::key(ui::kKeyEnter);  // "*." searches nothing: the selector
    });
    script->add([] { headless::key(ui::kKeyEsc); });
    script->install();
    quorb::run_interactive(quorb::CommandLine{});
  });
  EXPECT_EQ(res.exit_code, 0);
  EXPECT_EQ(res.report, "[D:\\FILES\\]|*.        |");
}

// An empty file and one that cannot be read get the refusal box with a
// line that says which, and the file's host path on the box's top row.
struct RefusalCase {
  const char* name;
  std::function<void(const fs::path&)> make;
  const char* screen;
  const char* chosen = "D:\\FILES\\SENT_BY_THE_STATION_IN_MARCH\\SOME.DAT";
};
class Refusals : public MenuTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, TheBoxSaysWhyAndNamesTheFile) {
  configured();
  // Deep enough that the box shows none of the scratch directory's name.
  const fs::path dir = drive_d / "files" / "sent_by_the_station_in_march";
  fs::create_directories(dir);
  GetParam().make(dir / "some.dat");
  menu_screen();
  stages.add([] {
    screens::expect_screen(GetParam().screen);
    headless::key(ui::kKeyEnter);
  });
  stages.install();
  quorb::send_chosen_file(GetParam().chosen, false, false);
  EXPECT_EQ(stages.done(), 1u);
  screens::expect_screen("main_menu");
}
INSTANTIATE_TEST_SUITE_P(
    Files, Refusals,
    ::testing::Values(RefusalCase{"Empty", [](const fs::path& p) { write_file(p, ""); }, "warning_refused_empty"},
                      RefusalCase{"Fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                                  "warning_refused_unreadable"},
                      RefusalCase{"Directory", [](const fs::path& p) { fs::create_directories(p); },
                                  "warning_refused_directory"},
                      // No name to travel under: the box names the directory.
                      RefusalCase{"DirectoryPath", [](const fs::path&) {}, "warning_refused_directory_path",
                                  "D:\\FILES\\SENT_BY_THE_STATION_IN_MARCH\\"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
