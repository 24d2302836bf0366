// The console library on the cell screen: the text window, line feeds that
// keep the column, wrap, scroll inside the window, rectangles.
#include "platform/screen/conio.h"

#include "platform/files/console.h"
#include "platform/screen/pc.h"
#include "ui_fixture.h"

namespace {

using uitest::attr;
using uitest::bytes;
using uitest::ch;

// Window, cursor and rectangle coordinates in conio count from 1, while screen::put, screen::at,
// screen::cursor, bytes, ch and attr count cells from 0. Every expected position below is shifted
// by one for that reason, and by the window's corner where a window is set.
class ConioTest : public uitest::UiTest {};

TEST_F(ConioTest, LineFeedKeepsColumnAndReturnGoesToWindowStart) {
  conio::window(11, 6, 30, 10);  // cells 10..29, rows 5..9
  conio::textattr(0x1E);
  conio::gotoxy(5, 2);
  // Column 5, row 2 of the window is cell (14, 6). "ab" fills cells 14 and 15, the line feed moves
  // to (16, 7), and the return goes to cell 10, so "EF" ends with the cursor at 12.
  conio::cputs("ab\ncd\rEF");
  EXPECT_EQ(bytes(14, 6, 2), "ab");
  EXPECT_EQ(bytes(16, 7, 2), "cd");  // one row down, in the column after "ab"
  EXPECT_EQ(bytes(10, 7, 2), "EF");  // \r: the window's first column
  EXPECT_EQ(attr(16, 7), 0x1E);
  // Window-relative: 12 - 10 + 1 = 3 across and 7 - 5 + 1 = 3 down.
  EXPECT_EQ(conio::wherex(), 3);
  EXPECT_EQ(conio::wherey(), 3);
  EXPECT_EQ(screen::cursor().col, 12);
  EXPECT_EQ(screen::cursor().row, 7);
}

TEST_F(ConioTest, TextWrapsAtTheRightEdgeAndScrollsOnTheLastRow) {
  conio::window(1, 1, 80, 25);
  conio::textattr(0x07);
  // Gives the whole screen a known blank 0x07 background, so that a write or scroll leaking out of
  // the small window would show.
  conio::clrscr();
  conio::window(3, 3, 7, 5);  // five wide, three high
  conio::textattr(0x2F);
  conio::clrscr();
  conio::cputs("12345678");
  EXPECT_EQ(bytes(2, 2, 5), "12345");
  EXPECT_EQ(bytes(2, 3, 3), "678");
  conio::cputs("\r\n");
  // The return and line feed left the cursor on the window's last row. "ABCDE" fills it and
  // scrolls "678" to the top, then "FGHIJ" fills it and scrolls "678" out, leaving an empty last
  // row with the cursor at its start.
  conio::cputs("ABCDEFGHIJ");  // each full row on the last line scrolls at once
  EXPECT_EQ(bytes(2, 2, 5), "ABCDE");
  EXPECT_EQ(bytes(2, 3, 5), "FGHIJ");
  EXPECT_EQ(bytes(2, 4, 5), "     ");
  EXPECT_EQ(conio::wherex(), 1);
  EXPECT_EQ(conio::wherey(), 3);
  conio::cputs("Z\n");
  EXPECT_EQ(bytes(2, 2, 5), "FGHIJ");
  EXPECT_EQ(bytes(2, 3, 5), "Z    ");
  EXPECT_EQ(conio::wherex(), 2);  // the line feed kept the column
  EXPECT_EQ(attr(6, 4), 0x2F);    // the new row in the text colour
  // nothing outside the window moved
  EXPECT_EQ(ch(1, 2), ' ');
  EXPECT_EQ(attr(7, 3), 0x07);
}

TEST_F(ConioTest, ClrscrFillsOnlyTheWindowInTheTextColour) {
  conio::window(1, 1, 80, 25);
  conio::textattr(0x07);
  conio::cputs("xxxxxxxxxxxxxx");
  // Covers cells 1 to 3 of rows 0 and 1, so the x at cell 0 and those from cell 4 on must survive
  // the clear.
  conio::window(2, 1, 4, 2);
  conio::textcolor(14);
  conio::textbackground(1);
  conio::clrscr();
  EXPECT_EQ(bytes(0, 0, 5), "x   x");
  // Background 1 in the high four bits and foreground 14 in the low four give 0x1E.
  EXPECT_EQ(attr(1, 1), 0x1E);
  EXPECT_EQ(attr(4, 1), 0x07);
  EXPECT_EQ(conio::wherex(), 1);
  EXPECT_EQ(screen::cursor().col, 1);
}

TEST_F(ConioTest, WindowOutsideTheScreenAndGotoxyOutsideTheWindowAreIgnored) {
  conio::window(5, 5, 20, 10);
  // Each of these three breaks one limit: left edge below 1, right edge beyond 80, right edge left
  // of the left edge. The window 5 to 20 must stay.
  conio::window(0, 1, 10, 10);
  conio::window(70, 1, 81, 10);
  conio::window(10, 10, 9, 12);
  conio::text_info ti;
  conio::gettextinfo(&ti);
  EXPECT_EQ(ti.winleft, 5);
  EXPECT_EQ(ti.winright, 20);
  conio::gotoxy(3, 4);
  // The window is 20 - 5 + 1 = 16 columns wide, so 17 is the first column outside and the cursor
  // stays at (3, 4).
  conio::gotoxy(17, 1);
  EXPECT_EQ(conio::wherex(), 3);
  EXPECT_EQ(conio::wherey(), 4);
}

TEST_F(ConioTest, GettextAndPuttextMoveRectanglesOfCells) {
  screen::put(9, 4, 'A', 0x11);
  screen::put(10, 4, 'B', 0x22);
  screen::put(9, 5, 'C', 0x33);
  screen::put(10, 5, 'D', 0x44);
  screen::Cell buf[4];
  // The buffer is filled row by row: A, B, C, D. Index 2 is therefore the start of the second row.
  ASSERT_EQ(conio::gettext(10, 5, 11, 6, buf), 1);
  EXPECT_EQ(buf[1], (screen::Cell{'B', 0x22}));
  EXPECT_EQ(buf[2], (screen::Cell{'C', 0x33}));
  ASSERT_EQ(conio::puttext(79, 24, 80, 25, buf), 1);
  EXPECT_EQ(screen::at(79, 23), (screen::Cell{'B', 0x22}));
  EXPECT_EQ(screen::at(78, 24), (screen::Cell{'C', 0x33}));
  EXPECT_EQ(screen::at(79, 24), (screen::Cell{'D', 0x44}));
  // One column or row off the screen makes the call return 0; nothing is clipped to fit.
  EXPECT_EQ(conio::puttext(80, 24, 81, 25, buf), 0);
  EXPECT_EQ(conio::gettext(1, 0, 2, 1, buf), 0);
}

TEST_F(ConioTest, CursorShapes) {
  conio::setcursortype(conio::NOCURSOR);
  EXPECT_FALSE(screen::cursor().visible());
  conio::setcursortype(conio::NORMALCURSOR);
  EXPECT_TRUE(screen::cursor().visible());
  EXPECT_EQ(screen::cursor().start, 6);
  EXPECT_EQ(screen::cursor().end, 7);
}

TEST_F(ConioTest, TallModeTakesWhatTheDisplayHolds) {
  // 45 rows can hold 43 but not 50, so the tall mode settles for 43, and the text window grows
  // with it.
  restart({.rows = 25, .mode = screen::C80, .mouse = true, .max_rows = 45});
  conio::textmode(screen::C4350);
  EXPECT_EQ(screen::rows(), 43);
  EXPECT_EQ(screen::mode(), screen::C4350);
  conio::text_info ti;
  conio::gettextinfo(&ti);
  EXPECT_EQ(ti.winbottom, 43);
  // 30 rows hold neither tall size, so the request leaves both row count and mode unchanged.
  restart({.rows = 25, .mode = screen::C80, .mouse = true, .max_rows = 30});
  conio::textmode(screen::C4350);
  EXPECT_EQ(screen::rows(), 25);
  EXPECT_EQ(screen::mode(), screen::C80);
  restart({.rows = 25, .mode = screen::C80, .mouse = true, .max_rows = 60});
  conio::textmode(screen::C4350);
  EXPECT_EQ(screen::rows(), 50);
  conio::textmode(screen::LASTMODE);
  EXPECT_EQ(screen::rows(), 25);
}

TEST_F(ConioTest, GetchSplitsExtendedKeys) {
  // The high byte is the scan code and the low byte the character. A low byte of 0xE0 counts as
  // extended just like 0, so both keys take two getch calls: 0 first, then the scan code.
  headless::key(0x48E0);  // grey Up
  headless::key(0x3B00);  // F1
  headless::key(0x1E61);  // a
  EXPECT_EQ(conio::getch(), 0);
  EXPECT_EQ(conio::getch(), 0x48);
  EXPECT_EQ(conio::getch(), 0);
  EXPECT_EQ(conio::getch(), 0x3B);
  EXPECT_EQ(conio::getch(), 'a');
}

TEST_F(ConioTest, ScreenDumpsShowGlyphsAndAttributes) {
  screen::put(0, 0, 0xC9, 0x4F);
  screen::put(1, 0, 0xDB, 0x07);
  screen::put(2, 0, 0, 0x07);
  std::string text = screen::dump_text();
  // The cell holding byte 0 prints as a blank and is one of the 78 that complete the 80 columns.
  EXPECT_EQ(text.substr(0, text.find('\n')), "\u2554\u2588" + std::string(78, ' '));
  std::string at = screen::dump_attrs();
  EXPECT_EQ(at.substr(0, 6), "4F0707");
}

TEST_F(ConioTest, ConsoleScreenOutputLandsInTheTextWindow) {
  conio::capture_console_screen();
  conio::window(21, 11, 40, 14);
  conio::textattr(0x4F);
  console::screen("\aPart 1\r");
  console::screen("Part 2\r\n");
  conio::release_console_screen();
  // The seventh cell must be blank: had the bell taken a cell, the "1" of the first line would
  // still stand there.
  EXPECT_EQ(bytes(20, 10, 7), "Part 2 ");  // the progress line overwrote itself
  EXPECT_EQ(attr(20, 10), 0x4F);
  EXPECT_EQ(conio::wherey(), 2);
  ASSERT_EQ(headless::tones().size(), 1u);  // the bell of an error message
}

// Under the cell screen the terminal belongs to the screen: text the codec
// writes to standard output lands in the window instead of scrolling it.
TEST_F(ConioTest, StandardOutputLandsInTheTextWindowWhileCaptured) {
  conio::capture_console_screen();
  conio::window(21, 11, 60, 14);
  testing::internal::CaptureStdout();
  console::outf("Encoding: %s\r", "logbook.cor");
  // Flushed before the capture is read, so that text still buffered for standard output would
  // count as leaked.
  console::flush();
  const std::string leaked = testing::internal::GetCapturedStdout();
  conio::release_console_screen();
  EXPECT_EQ(leaked, "");
  EXPECT_EQ(bytes(20, 10, 21), "Encoding: logbook.cor");
  EXPECT_EQ(conio::wherex(), 1);
  // After the release the same console calls must reach standard output again.
  testing::internal::CaptureStdout();
  console::out("after");
  console::flush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "after");
}

}  // namespace
