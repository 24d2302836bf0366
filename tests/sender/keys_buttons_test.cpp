// The key reader's normalisation, the mouse driver as the toolkit sees it,
// and buttons: drawing, registration, presses by key and by click, hover.
#include <initializer_list>

#include "platform/screen/pc.h"
#include "sender/ui/buttons.h"
#include "sender/ui/keys.h"
#include "sender/ui/mouse.h"
#include "sender/ui/window_stack.h"
#include "ui_fixture.h"

namespace {

using uitest::attr;
using uitest::attrs;
using uitest::bytes;
using uitest::ch;
using Attrs = std::vector<std::uint8_t>;

// Checks how raw key codes and mouse events turn into normalised keys, cell positions and button
// presses. Scripted mouse events reach the driver when the program looks at the keyboard, so tests
// that read the mouse directly call pc::key_waiting() first. mouse_service(0) has to come before
// the other mouse calls, as it resets the driver and records whether one is present. Drawing a
// button also registers it in ui::button_list, which poll_buttons and button_under_mouse search
// for the ids the caller accepts.
struct KeyCase {
  std::uint16_t read;
  std::uint16_t returned;
};
class ReadKeyTest : public uitest::UiTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ReadKeyTest, Normalises) {
  headless::key(GetParam().read);
  EXPECT_EQ(ui::read_key(), GetParam().returned);
  EXPECT_EQ(ui::read_key(), 0);  // nothing waiting
}

std::vector<KeyCase> key_cases() {
  std::vector<KeyCase> v;
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  const std::uint16_t scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                   0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) {
    auto code = static_cast<std::uint16_t>(scans[i] << 8 | letters[i]);
    v.push_back({code, static_cast<std::uint16_t>(code - 0x20)});
  }
  for (std::uint16_t k : std::initializer_list<std::uint16_t>{0x1C00, 0x4700, 0x4800, 0x4900, 0x4B00, 0x4D00, 0x4F00,
                                                              0x5000, 0x5100, 0x5200, 0x5300})
    v.push_back({k, static_cast<std::uint16_t>(k + 0xE0)});
  v.push_back({0xE00D, 0x1C0D});
  // unchanged: upper-case letters, Esc, grey keys, Alt+E, F1, a letter
  // typed with scan code 0 (Alt + numpad), digits
  for (std::uint16_t k : std::initializer_list<std::uint16_t>{0x1E41, 0x314E, 0x011B, 0x48E0, 0x1200, 0x3B00, 0x0061,
                                                              0x0231, 0x1C0D, 0x0E08})
    v.push_back({k, k});
  return v;
}
INSTANTIATE_TEST_SUITE_P(Table, ReadKeyTest, ::testing::ValuesIn(key_cases()));

// The high byte is the scan code and the low byte the character: '1' is 0x02 and 0x31, giving
// 0x0231. Letters keep their case here; making them upper case is left to read_key.
TEST(TypedKeys, CharactersCarryTheScanCodesOfTheirKeys) {
  EXPECT_EQ(pc::key_of_char('a'), 0x1E61);
  EXPECT_EQ(pc::key_of_char('N'), 0x314E);
  EXPECT_EQ(pc::key_of_char('1'), 0x0231);
  EXPECT_EQ(pc::key_of_char('?'), 0x353F);
  EXPECT_EQ(pc::key_of_char('@'), 0x0340);
  EXPECT_EQ(pc::key_of_char(' '), 0x3920);
  EXPECT_EQ(pc::key_of_char('\r'), 0x1C0D);
  EXPECT_EQ(pc::key_of_char(0x1B), 0x011B);
  EXPECT_EQ(pc::key_of_char(0x82), 0x0082);  // é: no key of its own
}

class MouseTest : public uitest::UiTest {};

// A press is used up by the call that reports it. The next call returns 0 and also clears the cell
// to 0,0, which is a real screen position too, so callers must go by the return value.
TEST_F(MouseTest, ClickCellReportsEachPressOnce) {
  ui::mouse_service(0);
  EXPECT_EQ(ui::mouse.present, 1);
  headless::click(35, 10);
  pc::key_waiting();  // the program looks at the keyboard: the press arrives
  EXPECT_EQ(ui::mouse_click_cell(), 1);
  EXPECT_EQ(ui::mouse.click_row, 10);
  EXPECT_EQ(ui::mouse.click_column, 35);
  EXPECT_EQ(ui::mouse_click_cell(), 0);
  EXPECT_EQ(ui::mouse.click_row, 0);
  EXPECT_EQ(ui::mouse.click_column, 0);
}

// Positions are in pixels, eight to a cell: column 12 gives 96 and row 7 gives 56. Button 1, the
// right one, is reported as bit value 2.
TEST_F(MouseTest, PositionAndButtonsInPixels) {
  ui::mouse_service(0);
  headless::press(12, 7, 1);
  pc::key_waiting();
  ui::mouse_service(3);
  EXPECT_EQ(ui::mouse.buttons, 2);
  EXPECT_EQ(ui::mouse.row_pixel, 56);
  EXPECT_EQ(ui::mouse.column_pixel, 96);
  // The row comes first here, unlike the column-first order of headless::press.
  ui::mouse_move_to(80, 280);
  ui::mouse_service(3);
  EXPECT_EQ(ui::mouse.row_pixel, 80);
  EXPECT_EQ(ui::mouse.column_pixel, 280);
  // Service 5 takes the button to ask about from this field and overwrites the position with that
  // of the press. The row is therefore 56 again, although the pointer has moved to 80.
  ui::mouse.buttons = 2;
  ui::mouse_service(5);
  EXPECT_EQ(ui::mouse.press_count, 1);
  EXPECT_EQ(ui::mouse.row_pixel, 56);
}

// The driver keeps a counter and shows the pointer only at 0. Reset leaves -1, the first show
// gives 0 and a second stays at 0. Two hides then give -2, so one show reaches only -1 and a
// second is needed. Each hide must therefore be paired with its own show.
TEST_F(MouseTest, DriverCountsShowsAndHides) {
  pc::MouseDriver& d = pc::backend().mouse;
  ui::mouse_service(0);
  EXPECT_FALSE(d.visible());  // hidden after reset
  ui::mouse_show();
  EXPECT_TRUE(d.visible());
  ui::mouse_show();  // a show while visible does nothing
  ui::mouse_hide();
  EXPECT_FALSE(d.visible());
  ui::mouse_hide();
  ui::mouse_show();
  EXPECT_FALSE(d.visible());
  ui::mouse_show();
  EXPECT_TRUE(d.visible());
}

TEST_F(MouseTest, WithoutADriverNothingIsPressed) {
  restart({.rows = 25, .mode = screen::C80, .mouse = false});
  ui::mouse_service(0);
  EXPECT_EQ(ui::mouse.present, 0);
  headless::click(3, 3);
  // Two looks at the keyboard give both halves of the click, press and release, the chance to
  // arrive.
  pc::key_waiting();
  pc::key_waiting();
  EXPECT_EQ(ui::mouse_click_cell(), 0);
  ui::mouse_service(3);
  EXPECT_EQ(ui::mouse.buttons, 0);
}

class ButtonTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ui::mouse_service(0);
    conio::textattr(0x4F);  // the button shadow takes this background: 0x48
  }
};

TEST_F(ButtonTest, FlatButtonWithShadowAndHotLetter) {
  // The 2 picks the second character of the caption, counted from 1, so the E in cell 41 gets the
  // hot colour 0x3E.
  ui::draw_button(40, 10, " Exit ", 0x3F, 0, 2, 0x3E, ui::kKeyEnter, 'q');
  EXPECT_EQ(bytes(40, 10, 7), " Exit \xDC");
  EXPECT_EQ(attrs(40, 10, 7), (Attrs{0x3F, 0x3E, 0x3F, 0x3F, 0x3F, 0x3F, 0x48}));
  // The lower shadow is shifted one cell right: the caption fills cells 40 to 45, the shadow 41 to
  // 46.
  EXPECT_EQ(bytes(40, 11, 8), std::string(" ") + std::string(6, '\xDF') + " ");
  EXPECT_EQ(attrs(41, 11, 6), Attrs(6, 0x48));
  ASSERT_NE(ui::button_list, nullptr);
  EXPECT_STREQ(ui::button_list->text, " Exit ");
  EXPECT_EQ(ui::button_list->column, 40);
  EXPECT_EQ(ui::button_list->key, ui::kKeyEnter);
}

TEST_F(ButtonTest, FramedButtonTakesTheBevel) {
  // Flag 2 adds a frame. The row given is that of the caption, so the frame starts one row above,
  // while the column is that of the frame's left edge. A hot colour of 0 leaves the letter in the
  // caption's colour.
  ui::draw_button(10, 5, "OK", 0x1F, 2, 1, 0, ui::kKeyEnter, 'o');
  EXPECT_EQ(bytes(10, 4, 4), "\xDA\xC4\xC4\xBF");
  EXPECT_EQ(bytes(10, 5, 4), "\xB3OK\xB3");
  EXPECT_EQ(bytes(10, 6, 4), "\xC0\xC4\xC4\xD9");
  // Top and left edges are light and right and bottom dark, which makes the button look raised;
  // the top right corner counts as dark, the bottom left as light.
  EXPECT_EQ(attrs(10, 4, 4), (Attrs{0x19, 0x19, 0x19, 0x10}));
  EXPECT_EQ(attrs(10, 5, 4), (Attrs{0x19, 0x1F, 0x1F, 0x10}));
  EXPECT_EQ(attrs(10, 6, 4), (Attrs{0x19, 0x10, 0x10, 0x10}));
  // Flag 4 changes the frame to double lines.
  ui::draw_button(20, 5, "OK", 0x1F, 2 | 4, 1, 0, ui::kKeyEnter, 'p');
  EXPECT_EQ(bytes(20, 4, 4), "\xC9\xCD\xCD\xBB");
}

TEST_F(ButtonTest, PressAnimationShowsThePushedLookThenTheNormalOne) {
  ui::draw_button(40, 10, " Exit ", 0x3F, 0, 2, 0x3E, ui::kKeyEnter, 'q');
  auto normal = uitest::snapshot();
  std::string pushed_text, pushed_shadow;
  Attrs pushed_attrs;
  // The pushed look exists only during the delay, so it has to be copied here; by the time
  // draw_button returns, the normal look is back.
  headless::on_delay([&](unsigned ms) {
    EXPECT_EQ(ms, 200u);
    pushed_text = bytes(40, 10, 7);
    pushed_attrs = attrs(40, 10, 7);
    pushed_shadow = bytes(41, 11, 6);
  });
  ui::draw_button(40, 10, " Exit ", 0x3F, 1, 2, 0x3E, ui::kKeyEnter, 'q');
  EXPECT_EQ(pushed_text, std::string(1, '\0') + " Exit ");
  // The caption has moved one cell right, onto the side shadow, with its foreground turned black:
  // 0x3F becomes 0x30, and the hot letter loses its own colour.
  EXPECT_EQ(pushed_attrs, (Attrs{0x48, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30}));
  EXPECT_EQ(pushed_shadow, std::string(6, '\0'));
  EXPECT_EQ(headless::now_ms(), 200u);
  // the normal look again, except the cell the pushed caption left behind
  auto after = uitest::snapshot();
  EXPECT_EQ(bytes(40, 10, 7), " Exit \xDC");
  EXPECT_EQ(bytes(41, 11, 6), std::string(6, '\xDF'));
  EXPECT_EQ(after, normal);
  // The animation flag is not kept in the record, so it applies to that one call.
  EXPECT_EQ(ui::button_list->flags, 0);
}

// The id identifies a button. Drawing 'a' again updates its record in place, so the list stays at
// two entries and the old key no longer works. Keys are normalised before the comparison, so a
// button must be registered with the upper-case code: 0x2E63 arrives as 0x2E43 and matches.
TEST_F(ButtonTest, DrawingTwiceKeepsOneRecordWithTheNewKey) {
  ui::draw_button(10, 10, " A ", 0x1F, 0, 0, 0, 0x1E41, 'a');
  ui::draw_button(20, 10, " B ", 0x1F, 0, 0, 0, 0x3042, 'b');
  ui::draw_button(12, 12, " A2 ", 0x2F, 0, 0, 0, 0x2E43, 'a');
  int n = 0;
  for (auto* b = ui::button_list; b; b = b->next) ++n;
  EXPECT_EQ(n, 2);
  EXPECT_EQ(ui::button_list->id, 'a');  // keeps its place in the list
  EXPECT_EQ(ui::button_list->column, 12);
  EXPECT_STREQ(ui::button_list->text, " A2 ");
  headless::key(0x1E61);  // the old key: consumed, presses nothing
  EXPECT_EQ(ui::poll_buttons("ab"), 0);
  headless::key(0x2E63);  // c, typed in lower case
  EXPECT_EQ(ui::poll_buttons("ab"), 'a');
}

TEST_F(ButtonTest, KeysPressOnlyAcceptedButtonsFirstRegisteredWins) {
  ui::draw_button(10, 10, " Yes ", 0x1F, 0, 0, 0, 0x1559, 'y');
  ui::draw_button(20, 10, " Ok ", 0x1F, 0, 0, 0, ui::kKeyEnter, 'o');
  ui::draw_button(30, 10, " Go ", 0x1F, 0, 0, 0, ui::kKeyEnter, 'g');
  headless::key(0x1579);  // y
  // The key belongs to a registered button, but 'y' is not among the accepted ids, so the key is
  // consumed without a result.
  EXPECT_EQ(ui::poll_buttons("og"), 0);
  headless::key(0xE00D);  // keypad Enter
  // Both buttons have Enter as their key. The order of registration decides, not that of the
  // accepted ids, so 'o' wins although "go" names 'g' first.
  EXPECT_EQ(ui::poll_buttons("go"), 'o');
  headless::key(ui::kKeyEnter);
  EXPECT_EQ(ui::poll_buttons("g"), 'g');
  EXPECT_EQ(ui::poll_buttons("yog"), 0);  // nothing waiting
}

TEST_F(ButtonTest, ClicksHitTheCaptionOfAFlatButtonAndTheFrameOfAFramedOne) {
  ui::draw_button(40, 10, " Exit ", 0x3F, 0, 2, 0, ui::kKeyEnter, 'q');  // cells 40..45
  ui::draw_button(10, 5, "OK", 0x1F, 2, 1, 0, 0x184F, 'k');              // frame 10..13, rows 4..6
  struct Probe {
    int col, row;
    char expect;
  };
  for (Probe p : {Probe{40, 10, 'q'},
                  {45, 10, 'q'},
                  {46, 10, 0},
                  {39, 10, 0},
                  {42, 11, 0},
                  {10, 4, 'k'},
                  {13, 6, 'k'},
                  {14, 5, 0},
                  {11, 7, 0}}) {
    headless::press(p.col, p.row);
    EXPECT_EQ(ui::poll_buttons("qk"), p.expect) << p.col << "," << p.row;
    headless::release(p.col, p.row);
    pc::key_waiting();
  }
}

// The help window is closed before poll_buttons returns, so the caller acts on the screen as it
// was before help opened. The flag is set by hand because the test opens the window directly.
TEST_F(ButtonTest, PressClosesTheHelpWindowFirst) {
  ui::paint_desktop(0xB2, 15);
  ui::draw_button(40, 10, " Send ", 0x1F, 0, 2, 0, 0x1F53, 's');
  auto before_help = uitest::snapshot();
  ui::open_window(19, 18, 40, 20, "", 0x4F, 0);
  ui::help_window_open = 1;
  headless::key(0x1F73);
  EXPECT_EQ(ui::poll_buttons("s"), 's');
  EXPECT_EQ(ui::help_window_open, 0);
  EXPECT_EQ(ui::window_depth, 0);
  EXPECT_EQ(uitest::snapshot(), before_help);
}

TEST_F(ButtonTest, ButtonUnderMouseFollowsThePointerWithoutAClick) {
  ui::draw_button(40, 10, " Exit ", 0x3F, 0, 2, 0, ui::kKeyEnter, 'q');
  ui::draw_button(10, 5, "OK", 0x1F, 2, 1, 0, 0x184F, 'k');
  headless::move(43, 10);
  pc::key_waiting();
  EXPECT_EQ(ui::button_under_mouse("qk"), 'q');
  // The pointer is still on 'q', but a button whose id is not accepted is passed over.
  EXPECT_EQ(ui::button_under_mouse("k"), 0);
  headless::move(12, 4);
  pc::key_waiting();
  EXPECT_EQ(ui::button_under_mouse("qk"), 'k');
  headless::move(0, 0);
  pc::key_waiting();
  EXPECT_EQ(ui::button_under_mouse("qk"), 0);
}

}  // namespace
