// The PC text screen as a cell array: 80 columns by 25, 43 or 50 rows, one
// byte of code page 437 and one attribute byte per cell. Everything the
// sender shows is written here; a backend puts it on a display.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/namespaces.h"

namespace platform::screen {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};

constexpr int kColumns = 80;

// Text modes as the console library numbers them.
enum TextMode : int { BW40 = 0, C40 = 1, BW80 = 2, C80 = 3, MONO = 7, C4350 = 64, LASTMODE = -1 };

int columns();
int rows();
int mode();
// Switches the mode: every cell becomes a light grey blank, the cursor goes
// home. `rows` is 25, 43 or 50.
void set_mode(int mode, int rows);

// Cell coordinates, 0-based. Reads outside give a blank; writes outside are
// dropped (the video page simply does not reach there).
Cell at(int col, int row);
void put(int col, int row, Cell c);
inline void put(int col, int row, std::uint8_t ch, std::uint8_t attr) { put(col, row, Cell{ch, attr}); }
void put_attr(int col, int row, std::uint8_t attr);

// The hardware cursor: cell position and BIOS shape (start and end scan
// line; a start line with bit 5 set hides it).
struct Cursor {
  int col = 0;
  int row = 0;
  std::uint8_t start = 6;
  std::uint8_t end = 7;
  bool visible() const { return (start & 0x20) == 0; }
};
const Cursor& cursor();
void set_cursor(int col, int row);
void set_cursor_shape(std::uint8_t start, std::uint8_t end);

// Rises on every change of a cell or of the cursor, so that a backend can
// tell cheaply whether anything is to be drawn.
std::uint64_t generation();

// The screen as UTF-8 text, one line per row ending in '\n'; cells holding 0
// show as blanks.
std::string dump_text();
// The attributes, one line per row: two hex digits per cell, no separators.
std::string dump_attrs();
// Part of one row as UTF-8 text.
std::string row_text(int row, int col = 0, int len = kColumns);

}  // namespace platform::screen
