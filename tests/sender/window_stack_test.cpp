// Desktop, windows with bevel, title and shadow, the stack that puts back
// what was under them, frames and centred texts.
#include "sender/ui/window_stack.h"

#include <array>

#include "platform/files/exit.h"
#include "platform/screen/conio.h"
#include "screen_script.h"
#include "sender/ui/alarms.h"
#include "sender/ui/draw.h"
#include "ui_fixture.h"

namespace {

using uitest::attr;
using uitest::attrs;
using uitest::bytes;
using uitest::ch;
using Attrs = std::vector<std::uint8_t>;

class WindowTest : public uitest::UiTest {};

TEST_F(WindowTest, DesktopIsACheckerboardOfThreeCellBlocks) {
  ui::paint_desktop(0xB2, 15);
  // Row r starts with the counter at 2 + 29 r; odd runs are 15, even 3.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      ASSERT_EQ(ch(c, r), 0xB2);
      ASSERT_EQ(attr(c, r), ((2 + 29 * r + c / 3) & 1) ? 15 : 3) << c << "," << r;
    }
  EXPECT_EQ(attrs(0, 0, 7), (Attrs{3, 3, 3, 15, 15, 15, 3}));
  EXPECT_EQ(attrs(75, 0, 5), (Attrs{15, 15, 15, 3, 3}));  // the last run cut at two
  EXPECT_EQ(attrs(0, 1, 4), (Attrs{15, 15, 15, 3}));
  EXPECT_EQ(ui::window_depth, 0);
  EXPECT_EQ(ui::video_segment, 0xB800);
  conio::text_info ti;
  conio::gettextinfo(&ti);
  EXPECT_EQ(ti.attribute, 15);
  EXPECT_EQ(ti.winright, 80);
  EXPECT_EQ(ti.winbottom, 25);
}

TEST_F(WindowTest, DesktopFillsATallScreen) {
  restart({.rows = 50, .mode = screen::C4350});
  ASSERT_EQ(screen::rows(), 50);
  ui::paint_desktop(0xB2, 15);
  for (int c = 0; c < 80; ++c) ASSERT_EQ(attr(c, 49), ((2 + 29 * 49 + c / 3) & 1) ? 15 : 3);
  EXPECT_EQ(ui::window_stack[0].bottom, 50);
}

TEST_F(WindowTest, DesktopInMonochromeModeUsesTheMonochromePage) {
  restart({.rows = 25, .mode = screen::MONO});
  ui::paint_desktop(0xB0, 7);
  EXPECT_EQ(ui::video_segment, 0xB000);
  EXPECT_EQ(ch(40, 12), 0xB0);
}

// The window of the warning box on the desktop: title centred in the top
// frame, raised bevel (light 0x4C top and left, dark 0x40 right and
// bottom), blank inside, and the shadow (attribute 8, characters kept) two
// columns right and one row below, not under its first two cells.
TEST_F(WindowTest, RaisedWindowWithTitleAndShadowOnTheDesktop) {
  ui::paint_desktop(0xB2, 15);
  ui::open_window(22, 10, 69, 18, "[ W A R N I N G ]", 0x4F, 3);
  screens::expect_screen("toolkit_raised_window");
  // The text window is the inside less the blank column beside each side frame.
  conio::text_info ti;
  conio::gettextinfo(&ti);
  EXPECT_EQ((std::vector<int>{ti.winleft, ti.wintop, ti.winright, ti.winbottom}), (std::vector<int>{24, 11, 67, 17}));
  EXPECT_EQ(ti.attribute, 0x4F);
  EXPECT_EQ(ui::window_depth, 1);
}

TEST_F(WindowTest, ShadowOnABlinkingCellBlinks) {
  for (int c = 0; c < 80; ++c) screen::put(c, 6, 'x', c % 2 ? 0x9E : 0x1E);
  ui::open_window(10, 2, 20, 6, "", 0x1F, 0);      // cells 9..19, rows 1..5; shadow row is cell row 6
  EXPECT_EQ(attrs(9, 6, 2), (Attrs{0x9E, 0x1E}));  // first two cells of the bottom row untouched
  EXPECT_EQ(attr(11, 6), 136);
  EXPECT_EQ(attr(12, 6), 8);
  EXPECT_EQ(attr(21, 6), 136);
  EXPECT_EQ(attr(22, 6), 0x1E);
  EXPECT_EQ(bytes(11, 6, 11), "xxxxxxxxxxx");
  // without the raised bit the whole frame and inside are in the colour
  EXPECT_EQ(attr(9, 1), 0x1F);
  EXPECT_EQ(attr(19, 5), 0x1F);
  EXPECT_EQ(attr(10, 2), 0x1F);
}

struct TitleCase {
  std::uint16_t flags;
  int first_column;  // window coordinates of the title's first character
};
class TitleTest : public uitest::UiTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleTest, TitleStandsWhereTheFlagsSay) {
  // Window 10..39 (w = 30), title of 5.
  ui::open_window(10, 3, 39, 8, "TITLE", 0x1F, GetParam().flags);
  EXPECT_EQ(bytes(GetParam().first_column - 1, 2, 5), "TITLE");
}
INSTANTIATE_TEST_SUITE_P(Flags, TitleTest,
                         ::testing::Values(TitleCase{0, 12},       // two cells after the corner
                                           TitleCase{2, 10 + 12},  // 30/2 - 5/2 - 1 = 12
                                           TitleCase{4, 34},       // ends in column right - 1 = 38
                                           TitleCase{6, 34}));     // right-aligned wins

struct FrameCase {
  std::uint16_t window_flags;
  std::uint16_t frame_flags;
  std::array<std::uint8_t, 6> set;  // TL TR BL BR vertical horizontal
};
class FrameSetTest : public uitest::UiTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameSetTest, WindowsAndFramesPickTheirCharacterSet) {
  const auto& s = GetParam().set;
  ui::open_window(5, 5, 15, 10, "", 0x1F, GetParam().window_flags);
  EXPECT_EQ((std::array<std::uint8_t, 6>{ch(4, 4), ch(14, 4), ch(4, 9), ch(14, 9), ch(4, 6), ch(8, 4)}), s);
  ui::draw_frame(40, 5, 50, 10, 0x1F, GetParam().frame_flags);
  EXPECT_EQ((std::array<std::uint8_t, 6>{ch(40, 5), ch(50, 5), ch(40, 10), ch(50, 10), ch(40, 7), ch(45, 5)}), s);
}
INSTANTIATE_TEST_SUITE_P(Sets, FrameSetTest,
                         ::testing::Values(FrameCase{0, 0, {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4}},
                                           FrameCase{8, 2, {0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD}},
                                           FrameCase{16, 4, {0xD6, 0xB7, 0xD3, 0xBD, 0xBA, 0xC4}},
                                           FrameCase{24, 6, {0xD6, 0xB7, 0xD3, 0xBD, 0xBA, 0xC4}},
                                           FrameCase{32, 8, {0xD5, 0xB8, 0xD4, 0xBE, 0xB3, 0xCD}},
                                           FrameCase{56, 14, {0xD5, 0xB8, 0xD4, 0xBE, 0xB3, 0xCD}}));

TEST_F(WindowTest, DrawFrameBevelAndTextWindow) {
  uitest::fill_pattern();
  ui::draw_frame(10, 5, 20, 9, 0x3E, 0);  // sunken: dark first
  EXPECT_EQ(attr(10, 5), 0x30);
  EXPECT_EQ(attr(15, 5), 0x30);
  EXPECT_EQ(attr(10, 7), 0x30);
  EXPECT_EQ(attr(10, 9), 0x30);
  EXPECT_EQ(attr(20, 5), 0x3B);
  EXPECT_EQ(attr(20, 7), 0x3B);
  EXPECT_EQ(attr(15, 9), 0x3B);
  EXPECT_EQ(attr(20, 9), 0x3B);
  // inside cleared in the colour: window (12,7)-(20,9) = cells 11..19, rows 6..8
  EXPECT_EQ(bytes(11, 6, 9), std::string(9, ' '));
  EXPECT_EQ(attr(19, 8), 0x3E);
  ui::draw_frame(30, 5, 40, 9, 0x3E, 1);  // raised
  EXPECT_EQ(attr(30, 5), 0x3B);
  EXPECT_EQ(attr(40, 9), 0x30);
  EXPECT_EQ(ui::window_depth, 0);
}

TEST_F(WindowTest, ClosingRestoresEveryCellAlsoAShadowOnAnotherWindow) {
  uitest::fill_pattern();
  conio::window(1, 1, 80, 25);
  conio::textattr(0x07);
  conio::gotoxy(7, 3);
  auto desk = uitest::snapshot();
  ui::open_window(10, 5, 40, 15, "A", 0x1F, 1);
  conio::cputs("text in A");
  conio::gotoxy(4, 2);
  auto with_a = uitest::snapshot();
  // B's right shadow falls on A and on the desktop; its bottom shadow on A.
  ui::open_window(30, 8, 39, 13, "B", 0x4F, 3 | 8);
  EXPECT_EQ(attr(39, 9), 8);  // shadow on A's inside
  ui::close_window();
  EXPECT_EQ(uitest::snapshot(), with_a);
  EXPECT_EQ(conio::wherex(), 4);
  EXPECT_EQ(conio::wherey(), 2);
  conio::text_info ti;
  conio::gettextinfo(&ti);
  EXPECT_EQ((std::vector<int>{ti.winleft, ti.wintop, ti.winright, ti.winbottom, ti.attribute}),
            (std::vector<int>{12, 6, 38, 14, 0x1F}));
  ui::close_window();
  EXPECT_EQ(uitest::snapshot(), desk);
  EXPECT_EQ(ui::window_depth, 0);
}

TEST_F(WindowTest, ClosingTheOnlyWindowGivesBackTheWholeScreenAndTheCursor) {
  ui::paint_desktop(0xB2, 15);
  conio::gotoxy(33, 21);
  ui::open_window(5, 2, 75, 4, "", 0x4F, 0);
  conio::cputs("title");
  ui::close_window();
  conio::text_info ti;
  conio::gettextinfo(&ti);
  EXPECT_EQ((std::vector<int>{ti.winleft, ti.wintop, ti.winright, ti.winbottom, ti.attribute}),
            (std::vector<int>{1, 1, 80, 25, 15}));
  EXPECT_EQ(conio::wherex(), 33);
  EXPECT_EQ(conio::wherey(), 21);
}

TEST_F(WindowTest, InnerFrameAndTheTextWindowAfterAWindowAboveItCloses) {
  ui::open_window(10, 5, 40, 15, "", 0x1F, 64);
  // inner frame: sunken single at cells (10,5)-(38,13)
  EXPECT_EQ(ch(10, 5), 0xDA);
  EXPECT_EQ(attr(10, 5), 0x10);
  EXPECT_EQ(ch(38, 13), 0xD9);
  EXPECT_EQ(attr(38, 13), 0x19);
  conio::text_info ti;
  conio::gettextinfo(&ti);
  EXPECT_EQ((std::vector<int>{ti.winleft, ti.wintop, ti.winright, ti.winbottom}), (std::vector<int>{12, 7, 38, 13}));
  ui::open_window(20, 8, 30, 12, "", 0x4F, 0);
  ui::close_window();
  conio::gettextinfo(&ti);
  EXPECT_EQ((std::vector<int>{ti.winleft, ti.wintop, ti.winright, ti.winbottom}), (std::vector<int>{12, 6, 38, 14}));
}

struct CenteredCase {
  const char* text;
  int width;
  int blanks_before;
  int total;
};
class CenteredTest : public uitest::UiTest, public ::testing::WithParamInterface<CenteredCase> {};

TEST_P(CenteredTest, TextIsPaddedToTheWidth) {
  const auto& p = GetParam();
  for (int c = 0; c < 80; ++c) screen::put(c, 21, '#', 0x07);
  ui::put_centered_text(40, 21, p.text, 0x4E, p.width);
  std::string expect = std::string(static_cast<std::size_t>(p.blanks_before), ' ') + p.text;
  expect.resize(static_cast<std::size_t>(p.total), ' ');
  EXPECT_EQ(bytes(40, 21, p.total), expect.substr(0, 40));
  EXPECT_EQ(ch(39, 21), '#');
  if (40 + p.total < 80) {
    EXPECT_EQ(ch(40 + p.total, 21), '#');
  }
  EXPECT_EQ(attr(40, 21), 0x4E);
}
INSTANTIATE_TEST_SUITE_P(Cases, CenteredTest,
                         ::testing::Values(CenteredCase{"Ok valid dir", 27, 8, 27}, CenteredCase{"TSTHWIN", 27, 11, 27},
                                           // (27 - 28) / 2 truncates to 0: one blank, nothing after
                                           CenteredCase{"1234567890123456789012345678", 27, 1, 29},
                                           CenteredCase{"", 4, 3, 4}));

TEST_F(WindowTest, LongCenteredTextIsCutAt79Characters) {
  ui::put_centered_text(0, 3, std::string(100, 'y'), 0x07, 10);
  EXPECT_EQ(ch(78, 3), 'y');
  EXPECT_EQ(ch(79, 3), ' ');
}

TEST_F(WindowTest, AlarmsSoundOnTheSpeaker) {
  ui::beep_alarm();
  std::vector<headless::Tone> expect;
  for (int i = 0; i < 5; ++i) expect.push_back({static_cast<std::uint64_t>(150 * i), 350, 50});
  EXPECT_EQ(headless::tones(), expect);
  ui::critical_error_beep();
  EXPECT_EQ(headless::tones().back(), (headless::Tone{750, 450, 50}));
}

TEST_F(WindowTest, OutOfMemoryStopsWithItsMessageAtTheCursor) {
  auto res = uitest::run_in_child([] {
    conio::window(1, 1, 80, 25);
    conio::gotoxy(5, 3);
    platform::add_exit_hook([] { uitest::report() = screen::row_text(2, 4, 22); });
    ui::fatal_out_of_memory();
  });
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.report, "Memoria insufficiente ");
}

TEST_F(WindowTest, ThirteenthWindowStopsInsteadOfOverrunningTheStack) {
  auto res = uitest::run_in_child([] {
    ui::paint_desktop(0xB2, 15);
    for (int i = 0; i < 12; ++i) ui::open_window(2 + i, 2 + i, 30 + i, 8 + i, "", 0x1F, 0);
    platform::add_exit_hook([] { uitest::report() = std::to_string(ui::window_depth); });
    ui::open_window(20, 20, 40, 22, "", 0x1F, 0);
  });
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.report, "12");
}

}  // namespace
