// The input field: first key replaces, End and Right keep, classes, case,
// insert mode, deleting, cancelling, accepting, mouse.
#include "sender/ui/input_field.h"

#include "platform/screen/pc.h"
#include "sender/ui/keys.h"
#include "sender/ui/mouse.h"
#include "ui_fixture.h"

namespace {

using uitest::attrs;
using uitest::bytes;
using Attrs = std::vector<std::uint8_t>;
using Keys = std::vector<std::uint16_t>;

// Runs ui::edit_field against scripted input and checks the returned text, the beeps, the screen
// cells and the cursor. The table cases queue their keys before the call, because edit_field keeps
// control until a key or click ends the edit. Two of the screen tests instead look at the field
// midway: their on_idle hook runs once the queued input is used up, makes its checks, and then
// queues the key that lets edit_field return.
constexpr int FX = 21, FY = 8;  // window coordinates: cells 20.. of row 7

// Gives each character its full key code, scan code in the high byte, so 'a' becomes 0x1E61. The
// cast stops characters from 0x80 up turning negative where char is signed.
Keys typed(const char* s) {
  Keys k;
  for (; *s; ++s) k.push_back(pc::key_of_char(static_cast<unsigned char>(*s)));
  return k;
}
// Lets a case read in the order the keys are pressed, as in kEnd + typed("d") + kEnter. The left
// side is taken by value, so the shared key constants are not changed.
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const Keys kEnter{ui::kKeyEnter}, kEsc{ui::kKeyEsc}, kUp{ui::kKeyUp}, kDown{ui::kKeyDown}, kEnd{ui::kKeyEnd},
    kHome{ui::kKeyHome}, kLeft{ui::kKeyLeft}, kRight{ui::kKeyRight}, kIns{ui::kKeyIns}, kDel{ui::kKeyDel},
    kBack{0x0E08}, kF1{0x3B00};

struct FieldCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters and
  // digits.
  const char* name;
  std::string text;
  int width;
  // Bits that can be combined: 1 upper-cases, 4 lower-cases, 8 takes digits only, and 16 takes
  // letters, '?' and '@' but refuses digits, blanks and dots. With 5 both case bits are set and
  // lower case wins.
  std::uint16_t flags;
  // Must end with a key that finishes the edit: Enter accepts, while Esc, Up and Down leave the
  // text as it was.
  Keys keys;
  std::string result;
  int beeps;
  bool up;
};

class FieldTest : public uitest::UiTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldTest, Edits) {
  const FieldCase& c = GetParam();
  for (auto k : c.keys) headless::key(k);
  std::string text = c.text;
  ui::edit_field(FX, FY, c.width, text, c.flags, 0x4F);
  EXPECT_EQ(text, c.result);
  int beeps = 0;
  // A refused character or a move past either end gives one tone, so counting the tones counts the
  // refusals.
  for (const auto& t : headless::tones()) {
    EXPECT_EQ(t.hz, 250u);
    EXPECT_EQ(t.ms, 20u);
    ++beeps;
  }
  EXPECT_EQ(beeps, c.beeps);
  EXPECT_EQ(ui::field_up_pressed, c.up ? 1 : 0);
  // Shows that the edit ended on the last key of the case; a field that returned early would leave
  // keys in the queue.
  EXPECT_EQ(headless::steps_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldTest,
    ::testing::Values(
        FieldCase{"FirstKeyReplaces", "ABC", 10, 1, typed("x") + kEnter, "X", 0, false},
        FieldCase{"EndThenTypeAppends", "ABC", 10, 1, kEnd + typed("d") + kEnter, "ABCD", 0, false},
        FieldCase{"RightThenTypeOverwrites", "HELLO", 10, 0, kRight + typed("a") + kEnter, "HaLLO", 0, false},
        FieldCase{"InsertMode", "HELLO", 10, 0, kRight + kIns + typed("X") + kEnter, "HXELLO", 0, false},
        FieldCase{"InsertPushesTheLastCellOut", "ABCD", 4, 0, kRight + kIns + typed("X") + kEnter, "AXBC", 0, false},
        FieldCase{"DigitsOnlyBeepsAndFirstLetterStillClears", "123", 10, 8, typed("a") + kEnter, "", 1, false},
        FieldCase{"DigitsOnlyKeepsDigits", "", 10, 8, typed("1a2b3") + kEnter, "123", 2, false},
        FieldCase{"CallsignClass", "", 10, 16, typed("Ab?@1 .z") + kEnter, "Ab?@z", 3, false},
        FieldCase{"LowerCase", "", 10, 4, typed("AbC") + kEnter, "abc", 0, false},
        FieldCase{"LowerAppliedAfterUpper", "", 10, 5, typed("AbC") + kEnter, "abc", 0, false},
        FieldCase{"EscLeavesTheText", "ABC", 10, 0, typed("xyz") + kEsc, "ABC", 0, false},
        FieldCase{"UpLeavesTheTextAndIsNoted", "ABC", 10, 0, typed("xyz") + kUp, "ABC", 0, true},
        FieldCase{"DownLeavesTheText", "ABC", 10, 0, kDel + kDown, "ABC", 0, false},
        FieldCase{"CancelKeepsTrailingBlanksOfTheEntry", "AB  ", 10, 0, kEsc, "AB  ", 0, false},
        FieldCase{"AcceptUnchanged", "ABC", 10, 0, kEnter, "ABC", 0, false},
        FieldCase{"LeadingBlanksSkippedInnerBlanksKept", "  AB  CD", 10, 0, kEnter, "AB  CD", 0, false},
        FieldCase{"AllBlanksGiveEmpty", "    ", 10, 0, kEnter, "", 0, false},
        FieldCase{"LongTextIsCut", "ABCDEFGHIJKL", 5, 0, kEnter, "ABCDE", 0, false},
        FieldCase{"DelAtTheStart", "HELLO", 10, 0, kDel + kEnter, "ELLO", 0, false},
        FieldCase{"DelInTheMiddleAtFullWidth", "ABCDE", 5, 0, kRight + kRight + kDel + kEnter, "ABDE", 0, false},
        FieldCase{"Backspace", "HELLO", 10, 0, kEnd + kBack + kBack + kEnter, "HEL", 0, false},
        FieldCase{"BackspaceAtTheStartDoesNothing", "HI", 10, 0, kBack + kEnter, "HI", 0, false},
        FieldCase{"LeftAtTheStartBeeps", "HI", 10, 0, kLeft + kEnter, "HI", 1, false},
        FieldCase{"RightAtTheEndBeeps", "ABC", 3, 0, kRight + kRight + kRight + typed("Z") + kEnter, "ABZ", 1, false},
        FieldCase{"EndStopsBeforeTheLastCell", "ABCDE", 5, 0, kEnd + typed("Z") + kEnter, "ABCDZ", 0, false},
        FieldCase{"HomeAfterEnd", "ABC", 10, 0, kEnd + kHome + typed("Z") + kEnter, "ZBC", 0, false},
        FieldCase{"EmptyCellsEndTheText", "ABCDEF", 10, 0, typed("X") + kRight + typed("Y") + kEnter, "X", 0, false},
        FieldCase{"OtherKeysIgnored", "AB", 10, 0, kF1 + Keys{0x1E01, 0x00B0} + kEnter, "AB", 0, false},
        FieldCase{"HighCharactersTyped", "", 10, 0, Keys{0x0082, 0x00AF} + kEnter, "\x82\xAF", 0, false}),
    [](const auto& test) { return std::string(test.param.name); });

class FieldScreenTest : public uitest::UiTest {
 protected:
  // Gives the caller a window, colour and cursor position of its own, so the tests can tell
  // whether edit_field puts them back. The field's position does not depend on this window:
  // relative to it, 21,8 would be cell 29 of row 11, not cell 20 of row 7.
  void SetUp() override {
    UiTest::SetUp();
    ui::mouse_service(0);
    conio::window(10, 5, 60, 15);
    conio::textattr(0x1E);
    conio::gotoxy(3, 2);
  }
};

TEST_F(FieldScreenTest, ShowsTheCellsWhileEditingAndRedrawsInTheCallersColour) {
  // Fills the row with a marker so that a write past the field shows: width 5 covers cells 20 to
  // 24, and cell 25 must still hold '#'.
  for (int c = 0; c < 80; ++c) screen::put(c, 7, '#', 0x07);
  std::string text = "AB";
  headless::key(ui::kKeyEnd);
  bool looked = false;
  headless::on_idle([&] {
    // The hook can run more than once; without this flag it would repeat its checks and queue the
    // closing keys again.
    if (looked) return;
    looked = true;
    EXPECT_EQ(bytes(20, 7, 6), "AB   #");  // width 5: the spare cell is not shown
    EXPECT_EQ(attrs(20, 7, 5), Attrs(5, 0x4F));
    EXPECT_EQ(screen::cursor().col, 22);  // after End: just after the text
    EXPECT_EQ(screen::cursor().row, 7);
    EXPECT_TRUE(screen::cursor().visible());
    // Insert mode is switched on just before accepting, so the cursor check after the call tests a
    // real change back to the normal shape.
    headless::key(ui::kKeyIns);
    headless::key(ui::kKeyEnter);
  });
  ui::edit_field(FX, FY, 5, text, 0, 0x4F);
  EXPECT_EQ(text, "AB");
  EXPECT_EQ(bytes(20, 7, 6), "AB   #");
  EXPECT_EQ(attrs(20, 7, 5), Attrs(5, 0x1E));
  conio::text_info ti;
  conio::gettextinfo(&ti);
  EXPECT_EQ((std::vector<int>{ti.winleft, ti.wintop, ti.winright, ti.winbottom}), (std::vector<int>{10, 5, 60, 15}));
  EXPECT_EQ(conio::wherex(), 3);
  EXPECT_EQ(conio::wherey(), 2);
  EXPECT_EQ(screen::cursor().start, 6);  // insert mode's big cursor is gone
}

TEST_F(FieldScreenTest, InsertModeHasABigCursor) {
  std::string text = "AB";
  headless::key(ui::kKeyIns);
  headless::on_idle([&] {
    EXPECT_EQ(screen::cursor().start, 5);
    EXPECT_EQ(screen::cursor().end, 14);
    headless::key(ui::kKeyEsc);
  });
  ui::edit_field(FX, FY, 5, text, 0, 0x4F);
}

// The click lies far outside the field and still accepts. A click is queued as a press and a
// release; the press ends the edit, which leaves the release and both z keys unread.
TEST_F(FieldScreenTest, LeftClickAnywhereAccepts) {
  std::string text = "OLD";
  headless::type("new");
  headless::click(70, 20);
  headless::type("zz");  // never read
  ui::edit_field(FX, FY, 10, text, 0, 0x4F);
  EXPECT_EQ(text, "new");
  EXPECT_EQ(headless::steps_left(), 3u);  // the release and the two keys
}

// The last argument of click selects the right button. Unlike a left click it does not end the
// edit, so Enter is still needed to accept the emptied field.
TEST_F(FieldScreenTest, RightClickEmptiesTheField) {
  std::string text = "OLD TEXT";
  headless::click(70, 20, 1);
  headless::key(ui::kKeyEnter);
  ui::edit_field(FX, FY, 10, text, 0, 0x4F);
  EXPECT_EQ(text, "");
}

}  // namespace
