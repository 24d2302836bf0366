// The PC console library on the cell screen: a text window in 1-based
// window coordinates, a text attribute, a cursor, and output where '\n'
// moves one row down in the same column, '\r' goes back to the window's
// first column, text wraps at the right edge and a line feed on the last
// row scrolls the window up.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files/namespaces.h"
#include "platform/screen/screen.h"

namespace platform::conio {

enum CursorType : int { NOCURSOR = 0, SOLIDCURSOR = 1, NORMALCURSOR = 2 };

struct text_info {
  std::uint8_t winleft, wintop, winright, winbottom;
  std::uint8_t attribute, normattr;
  std::uint8_t currmode;
  std::uint8_t screenheight, screenwidth;
  std::uint8_t curx, cury;  // relative to the window, 1-based
};

// Switches the text mode (C80, MONO, C4350 for 43/50 lines as the display
// allows, LASTMODE for the one before); the window becomes the whole screen.
void textmode(int mode);
void gettextinfo(text_info* info);

// Ignored when the rectangle does not fit the screen; the cursor goes home.
void window(int left, int top, int right, int bottom);
void textcolor(int colour);       // foreground and blink bit
void textbackground(int colour);  // background 0..7
void textattr(int attr);
int gettextattr();

void clrscr();
void clreol();
// Ignored when outside the window.
void gotoxy(int x, int y);
int wherex();
int wherey();
void setcursortype(int type);

int putch(int c);
void cputs(std::string_view text);
int cprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Rectangles in screen coordinates (1-based), row by row; 0 when the
// rectangle leaves the screen.
int gettext(int left, int top, int right, int bottom, screen::Cell* buf);
int puttext(int left, int top, int right, int bottom, const screen::Cell* buf);

// Character input: an extended key arrives as 0 and then its scan code.
int kbhit();
int getch();

// Routes the console's output into the current text window: its "screen"
// output, as direct console output of the PC did, and its standard output,
// which on the PC was the same screen and here must not reach the terminal
// that the cell screen owns. release_console_screen() gives both back.
void capture_console_screen();
void release_console_screen();

}  // namespace platform::conio
