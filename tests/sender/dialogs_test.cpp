// The send dialogs on the headless PC: their windows at the points the
// operator sees them, and what they leave in the send request and in the
// configuration (the histories included).
#include "sender/dialogs.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/files/dosfs.h"
#include "platform/files/sys.h"
#include "platform/screen/pc.h"
#include "screen_script.h"
#include "sender/config.h"
#include "sender/ui/buttons.h"
#include "sender/ui/input_field.h"
#include "sender/ui/keys.h"
#include "sender/ui/list_chooser.h"
#include "sender/ui/mouse.h"
#include "sender/ui/window_stack.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

namespace {

using screens::Script;
using uitest::bytes;

// Screen rows come back padded with blanks, so cutting them lets the expected texts end at their
// last visible character. An empty or all-blank string gives an empty one.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Common ground for the dialog tests: a configuration with known values and a send request for one
// file, both rebuilt before each test.
class DialogTest : public uitest::UiTest {
 protected:
  // The order counts: the screen is set up by the base first, then the configuration gets its
  // first-start defaults, and the values the tests rely on are laid over them.
  void SetUp() override {
    UiTest::SetUp();
    ui::mouse_service(0);
    quorb::set_first_start_defaults();
    quorb::config.callsign = "IK1ABC";
    quorb::config.program_dir = "C:\\NONE\\";
    // With 5084 bytes to a part, the 50000 bytes below make 9.8 parts, rounded up to 10.
    quorb::part_size = 5084;
    job.chosen_file = "C:\\SEND\\PROG.ZIP";
    job.display_name = "PROG.ZIP";
    job.file_size = 50000;  // 10 parts
  }
  quorb::SendRequest job;
};

// ---- select_parts ----------------------------------------------------------

// The part line: "  Part  nnn of nnn  " and the entry.
std::string part_line() { return trimmed(bytes(3, 7, 34)); }

// The part count comes from the argument, here 12, and not from the size in the request, which
// would give 10. The number in the file extension is hexadecimal, so part 12 is P0C.
TEST_F(DialogTest, SelectPartsWindowEntriesAndHelp) {
  Script s;
  s.shot("select_parts_start");
  // The dialog starts on part 1 and the numbers wrap around: Down goes to the part below, here 12,
  // and Up goes from 12 back to 1.
  s.key(ui::kKeyDown);
  s.call([] { EXPECT_EQ(part_line(), "  Part  012 of 012   PROG.P0C"); });
  s.key(ui::kKeyUp);
  s.call([] { EXPECT_EQ(part_line(), "  Part  001 of 012   PROG.P01"); });
  // Enter marks part 1, then the mouse rests on a button long enough for its help window to
  // appear. The shot holds both the mark and the help.
  s.key(ui::kKeyEnter).move(31, 5).pause(1);
  s.shot("select_parts_marked_help");
  // A second Enter takes the mark off again, so the line below has no arrow characters around the
  // name.
  s.key(ui::kKeyEnter);
  s.call([] { EXPECT_EQ(part_line(), "  Part  001 of 012   PROG.P01"); });
  s.key(ui::kKeyEsc);
  s.start();
  EXPECT_EQ(quorb::select_parts(12, job), -1);
  EXPECT_TRUE(s.finished());
  // Esc must close the help window along with the dialog's own, or the next dialog would start on
  // a stack that is not empty.
  EXPECT_EQ(ui::window_depth, 0);
  EXPECT_EQ(ui::help_window_open, 0);
}

// Up counts forward from part 1: two presses reach 3, four more reach 7, and one more reaches 8.
TEST_F(DialogTest, MarkingPartsThreeAndSevenOfTen) {
  Script s;
  s.key(ui::kKeyUp).key(ui::kKeyUp).key(ui::kKeyEnter);  // part 3
  // A marked part has the characters 10 and 11 hex on both sides of its name. They replace blanks,
  // so the name itself does not move.
  s.call([] { EXPECT_EQ(part_line(), "  Part  003 of 010  \x10PROG.P03\x11"); });
  for (int i = 0; i < 4; ++i) s.key(ui::kKeyUp);
  s.key(ui::kKeyEnter);                                     // part 7
  s.key(ui::kKeyUp).key(ui::kKeyEnter).key(ui::kKeyEnter);  // part 8 marked and unmarked
  s.type("s");
  s.start();
  EXPECT_EQ(quorb::select_parts(10, job), 2);
  EXPECT_TRUE(s.finished());
  // The array is indexed by part number less one and holds the part number itself, with 0 for a
  // part not chosen. Part 3 is therefore at index 2 and part 7 at index 6, and the gaps are not
  // closed up. The return value is the number of marked parts.
  std::array<std::uint16_t, 255> expected{};
  expected[2] = 3;
  expected[6] = 7;
  EXPECT_EQ(job.selected, expected);
  EXPECT_EQ(job.selected_count, 2);
}

// START with nothing marked gives the same -1 as Esc, so a caller that gets a positive result has
// at least one part to send.
TEST_F(DialogTest, StartWithoutAMarkedPartGoesBack) {
  Script s;
  s.key(ui::kKeyUp).click(32, 5);  // the START button
  s.start();
  EXPECT_EQ(quorb::select_parts(10, job), -1);
  EXPECT_TRUE(s.finished());
  EXPECT_EQ(job.selected_count, 0);
}

// ---- choose_message_type ------------------------------------------------------

struct TypeCase {
  // Becomes the end of the test's name, so it may hold letters and digits but no blanks.
  std::string label;
  std::function<void(Script&)> keys;
  // 0 when the dialog ran to its end, 1 when the operator backed out of the type list. The three
  // texts below are compared for 0 alone.
  int result;
  std::string type, destination, route;
  std::function<void()> also;  // further checks of the configuration
};
// Puts a call and its home BBS at the same index of the two histories. Index 2 is used so that a
// test has to move the bar to reach them.
class MessageType : public DialogTest, public ::testing::WithParamInterface<TypeCase> {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    quorb::config.personal_history[2] = "DL1ZZZ";
    quorb::config.home_bbs_history[2] = "DB0ABC";
  }
};

// Runs one flow of keys and compares the request. The finished check also catches a dialog that
// returns early and leaves keys unused, which the result alone might not show.
TEST_P(MessageType, FillsTheRequestAndTheConfiguration) {
  Script s;
  GetParam().keys(s);
  s.start();
  EXPECT_EQ(quorb::choose_message_type(job), GetParam().result);
  EXPECT_TRUE(s.finished());
  if (GetParam().result == 0) {
    EXPECT_EQ(job.message_type, GetParam().type);
    EXPECT_EQ(job.personal, GetParam().type == "SP");
    EXPECT_EQ(job.destination, GetParam().destination);
    EXPECT_EQ(job.route, GetParam().route);
    EXPECT_EQ(ui::open_window_count, 2);  // destination and route windows stay
    EXPECT_EQ(ui::window_depth, 2);
  } else {
    EXPECT_EQ(ui::window_depth, 0);
  }
  // Runs after the common checks, since it looks at what the dialog has written to the
  // configuration. It is empty for flows with nothing more to check.
  if (GetParam().also) GetParam().also();
}

using quorb::config;
INSTANTIATE_TEST_SUITE_P(
    Flows, MessageType,
    ::testing::Values(
        TypeCase{"EscOnTheTypeList", [](Script& s) { s.key(ui::kKeyEsc); }, 1, "", "", "", nullptr},
        TypeCase{"BulletinFirstDestination",
                 [](Script& s) {
                   // The three Enters take the bulletin type, the first destination in the list,
                   // and that destination unchanged in its field. The route typed next is stored
                   // in capitals.
                   s.key(ui::kKeyEnter).key(ui::kKeyEnter).key(ui::kKeyEnter);
                   s.type("iw2xyz").key(ui::kKeyEnter);
                 },
                 0, "SB", "SPLIT", "IW2XYZ",
                 [] {
                   EXPECT_EQ(config.bulletin_route, "IW2XYZ");
                   EXPECT_EQ(config.bulletin_dests[0], "SPLIT");
                 }},
        TypeCase{"BulletinEscKeepsTheEntry",
                 [](Script& s) {
                   // Three times Down reaches entry 3. Esc in the destination field and in the
                   // route field does not cancel the dialog: it goes on with the texts shown, so
                   // the result is still 0.
                   s.key(ui::kKeyEnter).key(ui::kKeyDown).key(ui::kKeyDown).key(ui::kKeyDown).key(ui::kKeyEnter);
                   s.key(ui::kKeyEsc).key(ui::kKeyEsc);
                 },
                 0, "SB", "SOFT  ", " ??? ", [] { EXPECT_EQ(config.bulletin_dests[3], "SOFT  "); }},
        TypeCase{"BulletinEmptiedFieldReopens",
                 [](Script& s) {
                   // An empty destination is not accepted. The text typed at the second asking
                   // also replaces entry 0 of the stored list, the one the field was opened from.
                   s.key(ui::kKeyEnter).key(ui::kKeyEnter);
                   s.click(22, 5, 1).key(ui::kKeyEnter);  // emptied and accepted: asked again
                   s.type("ALL").key(ui::kKeyEnter).key(ui::kKeyEnter);
                 },
                 0, "SB", "ALL", "???", [] { EXPECT_EQ(config.bulletin_dests[0], "ALL"); }},
        TypeCase{"AltEEditsEntryFiveButTakesEntryZero",
                 [](Script& s) {
                   // Alt-E writes the new text to the entry under the bar, entry 5. The message
                   // itself goes on with entry 0, SPLIT, and the two Enters at the end finish the
                   // dialog.
                   s.key(ui::kKeyEnter);
                   for (int i = 0; i < 5; ++i) s.key(ui::kKeyDown);
                   s.key(ui::kKeyAltE).type("newdst").key(ui::kKeyEnter);
                   s.key(ui::kKeyEnter).key(ui::kKeyEnter);
                 },
                 0, "SB", "SPLIT", "???",
                 [] {
                   EXPECT_EQ(config.bulletin_dests[5], "NEWDST");
                   EXPECT_EQ(ui::list_preset, 0);
                 }},
        TypeCase{"PersonalShortCallReopens",
                 [](Script& s) {
                   // Three characters are too few for a call, so the field opens again. The next
                   // call typed replaces the refused text and is not added to it.
                   s.key(ui::kKeyDown).key(ui::kKeyEnter);
                   s.type("abc").key(ui::kKeyEnter);
                   s.type("ik2xyz").key(ui::kKeyEnter);
                   s.type("ik2bbs.ita.eu").key(ui::kKeyEnter);
                 },
                 0, "SP", "IK2XYZ", "IK2BBS.ITA.EU",
                 [] {
                   EXPECT_EQ(config.personal_dest, "IK2XYZ");
                   EXPECT_EQ(config.home_bbs, "IK2BBS.ITA.EU");
                 }},
        TypeCase{"HomeBbsEscKeepsTheUnknownCall",
                 [](Script& s) { s.key(ui::kKeyDown).key(ui::kKeyEnter).key(ui::kKeyEnter).key(ui::kKeyEsc); }, 0, "SP",
                 "AUTO7P", " ???? ", [] { EXPECT_EQ(config.home_bbs, " ???? "); }},
        TypeCase{"HomeBbsUnknownAcceptedIsAskedAgain",
                 [](Script& s) {
                   // Unlike the bulletin route, the home BBS may not be accepted with Enter while
                   // it is still the unknown call. The extra Enter shows this: the field comes
                   // back and then takes IR2UP. Esc does let the unknown call through, as the case
                   // before shows.
                   s.key(ui::kKeyDown).key(ui::kKeyEnter).key(ui::kKeyEnter);
                   s.key(ui::kKeyEnter).type("ir2up").key(ui::kKeyEnter);
                 },
                 0, "SP", "AUTO7P", "IR2UP", nullptr},
        TypeCase{"UpOpensTheHistory",
                 [](Script& s) {
                   // Up inside the destination field opens the list of earlier calls. Choosing
                   // entry 2 also fills in the home BBS from the same index, so two Enters are
                   // enough to accept both fields.
                   s.key(ui::kKeyDown).key(ui::kKeyEnter).key(ui::kKeyUp);
                   s.key(ui::kKeyDown).key(ui::kKeyDown).key(ui::kKeyEnter);  // entry 2
                   s.key(ui::kKeyEnter).key(ui::kKeyEnter);
                 },
                 0, "SP", "DL1ZZZ", "DB0ABC",
                 [] {
                   EXPECT_EQ(config.personal_dest, "DL1ZZZ");
                   EXPECT_EQ(config.home_bbs, "DB0ABC");
                   // The flag that Up was pressed must be back at 0, or a later field would seem
                   // to have been left with Up.
                   EXPECT_EQ(ui::field_up_pressed, 0);
                 }}),
    [](const auto& test) { return test.param.label; });

// The windows of a bulletin and of a personal message as they wait.
TEST_F(DialogTest, MessageTypeWindows) {
  config.personal_history[2] = "DL1ZZZ";
  Script s;
  s.shot("message_type_list").key(ui::kKeyEnter);
  s.shot("bulletin_destinations").key(ui::kKeyEnter);
  s.shot("bulletin_destination_field").key(ui::kKeyEnter);
  s.shot("bulletin_route").key(ui::kKeyEnter);
  s.start();
  EXPECT_EQ(quorb::choose_message_type(job), 0);
  EXPECT_TRUE(s.finished());

  // The first dialog leaves its two windows open by design, so the screen is started afresh before
  // the second run. The mouse then has to be set up again, as in SetUp.
  restart({});
  ui::mouse_service(0);
  Script p;
  p.key(ui::kKeyDown).key(ui::kKeyEnter);
  p.shot("personal_destination").key(ui::kKeyUp);
  p.shot("personal_history").key(ui::kKeyEnter).key(ui::kKeyEnter);
  p.shot("personal_home_bbs").key(ui::kKeyEsc);
  p.start();
  EXPECT_EQ(quorb::choose_message_type(job), 0);
  EXPECT_TRUE(p.finished());
}

// The history lists in use: entry i of both lists belongs together, and a
// new call enters both at the top when the configuration is saved.
class HistoryTest : public DialogTest {
 protected:
  // The variable is set before a test saves anything, so that the configuration goes to the
  // temporary directory. The directory is a member and therefore outlives TearDown.
  void SetUp() override {
    DialogTest::SetUp();
    setenv("QUORB_HOME", home.path().c_str(), 1);
  }
  // The environment belongs to the whole process: left set, it would point later tests at a
  // directory that has been removed.
  void TearDown() override {
    unsetenv("QUORB_HOME");
    DialogTest::TearDown();
  }
  testsupport::TempDir home;
};

// Two messages in a row, with a save after each: the first uses a call not in the history, the
// second picks the older call and gives it another home BBS.
TEST_F(HistoryTest, ANewCallEntersTheHistoryAndAKnownOneKeepsItsPlace) {
  config.personal_history[1] = "DL1ZZZ";
  config.home_bbs_history[1] = "DB0ABC";
  Script s;
  s.key(ui::kKeyDown).key(ui::kKeyEnter).type("ik2xyz").key(ui::kKeyEnter).type("ir2up").key(ui::kKeyEnter);
  s.start();
  ASSERT_EQ(quorb::choose_message_type(job), 0);
  // The histories change on saving, not when the dialog ends, so the checks have to come after
  // this call.
  ASSERT_EQ(quorb::save_config(), 0);
  EXPECT_EQ(config.personal_history[0], "IK2XYZ");
  // A call shorter than six characters is stored filled up with blanks to six.
  EXPECT_EQ(config.home_bbs_history[0], "IR2UP ");
  EXPECT_EQ(config.personal_history[2], "DL1ZZZ");  // moved down with its home BBS
  EXPECT_EQ(config.home_bbs_history[2], "DB0ABC");

  restart({});
  ui::mouse_service(0);
  Script again;
  again.key(ui::kKeyDown).key(ui::kKeyEnter).key(ui::kKeyUp);
  // Two times Down reaches index 2, where the first save has moved this call from index 1.
  again.key(ui::kKeyDown).key(ui::kKeyDown).key(ui::kKeyEnter).key(ui::kKeyEnter);  // DL1ZZZ
  again.type("db0new").key(ui::kKeyEnter);
  again.start();
  ASSERT_EQ(quorb::choose_message_type(job), 0);
  EXPECT_EQ(job.destination, "DL1ZZZ");
  EXPECT_EQ(job.route, "DB0NEW");
  ASSERT_EQ(quorb::save_config(), 0);
  // A call already known is not moved to the top and not entered twice. Its home BBS is replaced
  // in place, and the newest call stays at index 0.
  EXPECT_EQ(config.personal_history[2], "DL1ZZZ");
  EXPECT_EQ(config.home_bbs_history[2], "DB0NEW");
  EXPECT_EQ(config.personal_history[0], "IK2XYZ");
}

// ---- edit_label -----------------------------------------------------------------

TEST_F(DialogTest, EditLabelWindowAndLineOrder) {
  // A label that differs from the one typed later, so that the final check can't pass on the old
  // text.
  config.label_text = "Old label";
  Script s;
  s.shot("edit_label_first_field");
  // Category and computer are stored in capitals, while the description keeps its small letters.
  s.type("New description").key(ui::kKeyEnter);
  s.key(ui::kKeyUp).type("game").key(ui::kKeyEnter);   // from the label line up to the category
  s.key(ui::kKeyUp).type("amiga").key(ui::kKeyEnter);  // the computer
  s.key(ui::kKeyDown).key(ui::kKeyEnter);              // the category again, kept
  s.shot("edit_label_done");
  s.key(ui::kKeyEnter);  // on line 2: the dialog ends
  s.start();
  quorb::edit_label(job);
  EXPECT_TRUE(s.finished());
  EXPECT_EQ(config.label_text, "New description");
  EXPECT_EQ(config.label_computer, "AMIGA");
  EXPECT_EQ(config.label_category, "GAME");
  // The dialog leaves its window open for its caller, so one window on the stack is the expected
  // end.
  EXPECT_EQ(ui::open_window_count, 1);
  EXPECT_EQ(ui::window_depth, 1);
}

// Keys typed before the dialog reaches its first field are the label's.
TEST_F(DialogTest, EditLabelTypedAheadReachesTheLabelField) {
  // These keys are in the keyboard buffer before the dialog is called. A dialog that emptied the
  // buffer as it opened would lose them, and the label would keep its default.
  headless::type("Pasted label");
  headless::key(ui::kKeyEnter);
  Script s;
  s.key(ui::kKeyEsc);
  s.start();
  quorb::edit_label(job);
  EXPECT_TRUE(s.finished());
  EXPECT_EQ(config.label_text, "Pasted label");
}

TEST_F(DialogTest, EditLabelClicksPickLinesAndTheTitleEnds) {
  Script s;
  // Esc inside a field leaves that field and not the dialog, so the clicks that follow still reach
  // it.
  s.key(ui::kKeyEsc);  // leaves the label field
  s.click(25, 14);     // the category line
  s.type("doc").key(ui::kKeyEnter);
  s.click(30, 12);  // the label line
  s.type("x").key(ui::kKeyEnter);
  s.click(55, 11);  // [ ESC ] in the title
  s.start();
  // Changes what the dialog accepts as a description: a text that is too short gives way to a
  // standard one made with the callsign from SetUp.
  job.label_only = true;
  quorb::edit_label(job);
  EXPECT_TRUE(s.finished());
  EXPECT_EQ(config.label_category, "DOC");
  EXPECT_EQ(config.label_text, "Utility by IK1ABC");  // "x" is too short for "Send Label"
}

// ---- find_yapp_label ----------------------------------------------------------------

std::string record(const std::string& path, const std::string& label) {
  // One record of the list: 128 bytes, with the path at 0 and the label at 80. Since at most 79
  // and 47 bytes are copied, bytes 79 and 127 stay zero and both texts are always terminated.
  std::string r(128, '\0');
  std::memcpy(r.data(), path.data(), std::min<std::size_t>(path.size(), 79));
  std::memcpy(r.data() + 80, label.data(), std::min<std::size_t>(label.size(), 47));
  return r;
}

// Puts the list into a temporary program directory. The label starts as "before", so finding that
// text after a search means that no record was taken.
class YappTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The slash at the end is needed because the file name is joined directly to this directory.
    config.program_dir = dir.string() + "/";
    config.label_text = "before";
  }
  // The stream is a temporary and closes at the end of the statement, so the whole list is on disk
  // before the search opens it.
  void list(const std::string& bytes) { std::ofstream(dir / "YAPPLBL.SYS", std::ios::binary) << bytes; }
  // Has to stay above dir, which refers to the path inside it and is initialised after it.
  testsupport::TempDir scratch;
  const fs::path& dir = scratch.path();
};

struct YappCase {
  std::string label;
  std::string records;
  std::string expected;
};
class YappLookup : public YappTest, public ::testing::WithParamInterface<YappCase> {};

// Found or not, the search has to close its window and show the cursor again.
TEST_P(YappLookup, TheLabelOfTheChosenFile) {
  list(GetParam().records);
  quorb::find_yapp_label("C:\\SEND\\PROG.ZIP");
  EXPECT_EQ(config.label_text, GetParam().expected);
  EXPECT_EQ(ui::window_depth, 0);
  EXPECT_TRUE(screen::cursor().visible());
}
// Paths match in any case and the first match wins. A label of 47 characters is cut to 40. A last
// record of 100 bytes in place of 128 is not used, although its path is complete.
INSTANTIATE_TEST_SUITE_P(
    Records, YappLookup,
    ::testing::Values(
        YappCase{"Exact", record("C:\\OTHER.ZIP", "no") + record("C:\\SEND\\PROG.ZIP", "The program"), "The program"},
        YappCase{"OtherCase", record("c:\\send\\Prog.zip", "Any case"), "Any case"},
        YappCase{"FirstOfTwo", record("C:\\SEND\\PROG.ZIP", "one") + record("C:\\SEND\\PROG.ZIP", "two"), "one"},
        YappCase{"NoRecord", record("C:\\SEND\\PROG.ARJ", "no"), "before"},
        YappCase{"LongLabelCut", record("C:\\SEND\\PROG.ZIP", std::string(47, 'L')), std::string(40, 'L')},
        YappCase{"PartRecordIgnored", record("C:\\X", "x") + record("C:\\SEND\\PROG.ZIP", "half").substr(0, 100),
                 "before"},
        YappCase{"Empty", "", "before"},
        YappCase{"AfterNinety",
                 [] {
                   std::string many;
                   // The record wanted is the 91st, behind 90 that don't match, so the search may
                   // not stop at a fixed number of records below that.
                   for (int i = 0; i < 90; ++i) many += record("C:\\F" + std::to_string(i), "x");
                   return many + record("C:\\SEND\\PROG.ZIP", "found");
                 }(),
                 "found"}),
    [](const auto& test) { return test.param.label; });

// A DOS path in the list finds the chosen host path of the same file.
TEST_F(YappTest, ADosPathFindsTheSameHostFile) {
  const char* env = std::getenv("DOS_DRIVES");
  // Copied before the variable is removed, because the pointer from getenv need not stay valid
  // after that. Later the pointer is tested for null and no longer read.
  const std::string saved = env ? env : "";
  unsetenv("DOS_DRIVES");  // C: is the host root
  // The drive map is kept between calls, so a change of the variable has no effect until it is
  // reloaded. The same holds for the restoring at the end.
  dos::reload_drive_map();
  fs::create_directories(dir / "files");
  std::ofstream(dir / "files" / "prog.zip") << "x";
  // Directory and file are in capitals here but in small letters on disk, so the DOS path has to
  // be resolved without regard to case.
  std::string dos_path = "C:" + (dir / "FILES" / "PROG.ZIP").string();
  for (char& c : dos_path)
    if (c == '/') c = '\\';
  // The first record has the same directory and file name but sits directly under the root. A
  // search that compared just the end of the path would wrongly take it.
  list(record("C:\\FILES\\PROG.ZIP", "other") + record(dos_path, "By DOS path"));
  quorb::find_yapp_label((dir / "files" / "prog.zip").string());
  EXPECT_EQ(config.label_text, "By DOS path");
  if (env) setenv("DOS_DRIVES", saved.c_str(), 1);
  dos::reload_drive_map();
}

// 60 records: one bar character after every second record, 30 in all,
// seen as the list is closed.
TEST_F(YappTest, SearchWindowWithItsBar) {
  std::string many;
  for (int i = 0; i < 60; ++i) many += record("C:\\F" + std::to_string(i), "x");
  list(many);
  // Static, so that the replacement function below can use it without a capture. It is cleared at
  // each run because it keeps its value between runs.
  static bool shown;
  shown = false;
  // Puts the system calls back when the test ends, also after a failed check.
  dos::sys::ScopedCalls restore;
  dos::sys::calls().close = [](int fd) {
    // Other files may be closed too. The first close with one window open is the moment when the
    // bar is complete and the window still stands.
    if (!shown && ui::window_depth == 1) {
      shown = true;
      screens::expect_screen("yapp_search_bar");
    }
    // The real close must still be done, or the descriptor would stay open.
    return dos::sys::real_calls().close(fd);
  };
  quorb::find_yapp_label("C:\\SEND\\PROG.ZIP");
  EXPECT_TRUE(shown);
  EXPECT_EQ(config.label_text, "before");
}

// A key stops the search and stays for the dialog.
TEST_F(YappTest, AKeyStopsTheSearch) {
  // The matching record is the second one, so an unchanged label shows that the search ended
  // before taking it.
  list(record("C:\\A", "a") + record("C:\\SEND\\PROG.ZIP", "found"));
  pc::backend().keys.push(ui::kKeyEnter);
  quorb::find_yapp_label("C:\\SEND\\PROG.ZIP");
  EXPECT_EQ(config.label_text, "before");
  EXPECT_EQ(pc::backend().keys.peek(), ui::kKeyEnter);
}

// In AUTO7P mode the list is the one init.srv names on its fifth counted line.
class Auto7pYapp : public YappTest {
 protected:
  // The home directory and the program directory are the same here, but the list goes into a
  // subdirectory. No list lies in the program directory itself, so a label found can only have
  // come by way of init.srv.
  void SetUp() override {
    YappTest::SetUp();
    setenv("QUORB_HOME", dir.c_str(), 1);
    config.program_type = quorb::AUTO7P;
    fs::create_directories(dir / "labels");
  }
  void TearDown() override {
    unsetenv("QUORB_HOME");
    YappTest::TearDown();
  }
  void init_srv(const std::string& text) { std::ofstream(dir / "INIT.SRV", std::ios::binary) << text; }
};

TEST_F(Auto7pYapp, TheFifthCountedLineNamesTheDirectory) {
  std::ofstream(dir / "labels" / "YAPPLBL.SYS", std::ios::binary) << record("C:\\SEND\\PROG.ZIP", "From AUTO7P");
  // Empty lines and lines starting with # are not counted, which leaves one, two, three and four
  // before the directory. The line of over 300 characters must count once, even if it is read in
  // pieces. The directory ends at the first blank.
  init_srv("# comment\r\none\r\n\r\n#x\r\ntwo " + std::string(300, 'w') + "\r\nthree\r\nfour\r\n" + dir.string() +
           "/labels/ rest of line\r\nsix\r\n");
  quorb::find_yapp_label("C:\\SEND\\PROG.ZIP");
  EXPECT_EQ(config.label_text, "From AUTO7P");
}

struct Auto7pFailure {
  std::string label;
  std::string init;  // "" for no init.srv
  bool list;
};
class Auto7pYappFails : public Auto7pYapp, public ::testing::WithParamInterface<Auto7pFailure> {};

// The failure ends the whole program, so the search runs in a child process and its exit code is
// compared.
TEST_P(Auto7pYappFails, EndsWithCode36) {
  if (!GetParam().init.empty()) init_srv(GetParam().init);
  if (GetParam().list) std::ofstream(dir / "labels" / "YAPPLBL.SYS") << record("C:\\A", "a");
  const auto res = uitest::run_in_child([] {
    // Answers a wait for a key, so that the child can't hang on an error message.
    headless::on_idle([] { headless::key(ui::kKeyEnter); });
    quorb::find_yapp_label("C:\\SEND\\PROG.ZIP");
  });
  EXPECT_EQ(res.exit_code, 36);
}
// The second case has four counted lines, 1, 2, 4 and 5x, so there is no fifth. The third case has
// a fifth line, but its directory holds no list.
INSTANTIATE_TEST_SUITE_P(Cases, Auto7pYappFails,
                         ::testing::Values(Auto7pFailure{"NoInitSrv", "", true},
                                           Auto7pFailure{"FourLines", "1\n2\n#3\n4\n\n5x\n", true},
                                           Auto7pFailure{"NoList", "1\n2\n3\n4\n/nowhere/\n", false}),
                         [](const auto& test) { return test.param.label; });

// ---- show_report ------------------------------------------------------------------

class ReportTest : public DialogTest {
 protected:
  // Builds the state the report is called in. The count starts at 1 for the desktop, which is not
  // on the window stack, so after three windows the count is 4 and the depth 3.
  void SetUp() override {
    DialogTest::SetUp();
    // The main menu's windows: desktop, title, mode box, menu.
    ui::open_window_count = 1;
    for (int i = 0; i < 3; ++i) {
      ui::open_window(58 + 2 * i, 18 + 2 * i, 74 + 2 * i, 20 + 2 * i, "", 0x4F, 0);
      ++ui::open_window_count;
    }
    config.label_text = "A fine program";
    job.destination = "SPLIT";
    job.route = "IW2XYZ";
  }
};

// Private and acknowledge do not apply to a bulletin: both keys are answered with a beep of 250 Hz
// for 20 ms, and the flags stay 0. The report window stays open, which raises the count from 4 to
// 5.
TEST_F(ReportTest, BulletinReportAndItsButtons) {
  Script s;
  s.shot("report_bulletin");
  s.type("p").type("a");
  s.move(56, 11).pause(1);
  s.shot("report_bulletin_help");
  s.key(ui::kKeyEnter);
  s.start();
  EXPECT_EQ(quorb::show_report(job), 0);
  EXPECT_TRUE(s.finished());
  ASSERT_EQ(headless::tones().size(), 2u);  // a beep each, no change
  for (const auto& t : headless::tones()) EXPECT_EQ(std::make_pair(t.hz, t.ms), std::make_pair(250u, 20u));
  EXPECT_FALSE(job.private_flag);
  EXPECT_EQ(config.priv_enabled, 0);
  EXPECT_EQ(config.ack_enabled, 0);
  EXPECT_EQ(ui::open_window_count, 5);
}

// The two flags start out different, so the test sees one switched on and the other switched off.
// The private flag has to agree in the request and in the configuration.
TEST_F(ReportTest, PersonalReportTogglesPrivAndAck) {
  job.personal = true;
  job.message_type = "SP";
  job.single_part = true;
  job.selected_count = 2;
  config.ack_enabled = 1;
  Script s;
  s.shot("report_personal");
  s.type("p").type("a");
  s.shot("report_personal_toggled");
  s.key(ui::kKeyEnter);
  s.start();
  EXPECT_EQ(quorb::show_report(job), 0);
  EXPECT_TRUE(job.private_flag);
  EXPECT_EQ(config.priv_enabled, 1);
  EXPECT_EQ(config.ack_enabled, 0);
}

TEST_F(ReportTest, RestartClosesTheDialogWindowsDownToTheMenu) {
  // Taken before the extra window is opened, so that the later comparison shows whether everything
  // above the menu is gone.
  const auto menu = uitest::snapshot();
  ui::open_window(20, 5, 30, 7, "[Dest ]", 0x1F, 0);
  ++ui::open_window_count;
  Script s;
  s.key(ui::kKeyEsc);
  s.start();
  // The result 1 asks for a restart. The report and the destination window are both closed, which
  // brings the count back to 4 and the depth to 3.
  EXPECT_EQ(quorb::show_report(job), 1);
  EXPECT_EQ(uitest::snapshot(), menu);
  EXPECT_EQ(ui::open_window_count, 4);
  EXPECT_EQ(ui::window_depth, 3);
  ASSERT_EQ(headless::tones().size(), 2u);
  EXPECT_EQ(headless::tones()[0].hz, 200u);
  EXPECT_EQ(headless::tones()[0].ms, 15u);
}

}  // namespace
