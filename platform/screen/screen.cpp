/*
 * Keeps a single text screen in memory, with its mode, cells and cursor, and lets callers read and
 * change it. All functions share the one state behind st(), and writers raise a generation counter
 * when something changes. The text and attribute dumps read through at(), so they get the same
 * bounds check as other readers.
 */
#include "platform/screen/screen.h"

#include <vector>

#include "platform/files/cp437.h"

namespace platform::screen {
namespace {

// cells must hold kColumns * rows entries, because inside() checks only against rows before at()
// and put() index the vector.
struct State {
  int mode = C80;
  int rows = 25;
  std::vector<Cell> cells = std::vector<Cell>(kColumns * 25);
  Cursor cursor;
  std::uint64_t generation = 0;
};

State& st() {
  static State s;
  return s;
}

bool inside(int col, int row) { return col >= 0 && col < kColumns && row >= 0 && row < st().rows; }

}  // namespace

int columns() { return kColumns; }
int rows() { return st().rows; }
int mode() { return st().mode; }

void set_mode(int mode, int rows) {
  State& s = st();
  s.mode = mode;
  s.rows = rows;
  s.cells.assign(static_cast<std::size_t>(kColumns * rows), Cell{});
  s.cursor.col = 0;
  s.cursor.row = 0;
  ++s.generation;
}

Cell at(int col, int row) {
  if (!inside(col, row)) return Cell{};
  // Rows lie one after another: column 5 of row 2 is index 2 * 80 + 5 = 165.
  return st().cells[static_cast<std::size_t>(row * kColumns + col)];
}

void put(int col, int row, Cell c) {
  if (!inside(col, row)) return;
  Cell& cell = st().cells[static_cast<std::size_t>(row * kColumns + col)];
  // Writing an equal cell leaves the generation alone, so a backend sees nothing to draw.
  if (cell == c) return;
  cell = c;
  ++st().generation;
}

void put_attr(int col, int row, std::uint8_t attr) { put(col, row, Cell{at(col, row).ch, attr}); }

const Cursor& cursor() { return st().cursor; }

void set_cursor(int col, int row) {
  Cursor& c = st().cursor;
  if (c.col == col && c.row == row) return;
  c.col = col;
  c.row = row;
  ++st().generation;
}

void set_cursor_shape(std::uint8_t start, std::uint8_t end) {
  Cursor& c = st().cursor;
  if (c.start == start && c.end == end) return;
  c.start = start;
  c.end = end;
  ++st().generation;
}

std::uint64_t generation() { return st().generation; }

std::string row_text(int row, int col, int len) {
  std::string out;
  // Stops at the right edge: col 78 with len 5 gives 2 characters.
  for (int c = col; c < col + len && c < kColumns; ++c) {
    cp437::append_utf8(out, cp437::to_unicode(at(c, row).ch));
  }
  return out;
}

std::string dump_text() {
  std::string out;
  for (int r = 0; r < rows(); ++r) {
    out += row_text(r);
    out += '\n';
  }
  return out;
}

std::string dump_attrs() {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int r = 0; r < rows(); ++r) {
    for (int c = 0; c < kColumns; ++c) {
      std::uint8_t a = at(c, r).attr;
      // High nibble first: attribute 0x1F gives "1F".
      out += kHex[a >> 4];
      out += kHex[a & 15];
    }
    out += '\n';
  }
  return out;
}

}  // namespace platform::screen
