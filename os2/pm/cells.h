// The character-cell renderer: the window model drawn as a grid of character cells with
// attributes, for the terminal driver (terminal_display.cpp). Pure: it reads the window model
// under the lock and touches no terminal, so tests compare its lines with tables.
//
// The mapping: a fixed cell of 8 x 18 pixels. A wizard page (395 x 224 dialog units, 593 x 448
// pixels) is then 74 x 25 cells and fits an 80 x 25 terminal; the 1024 x 768 screen is a grid
// of 128 x 43 cells. A control of one line (push button, check box, radio button, entry field,
// drop-down list, slider) sits on the row of its vertical centre; other boxes cover the cells
// their rounded edges enclose. Which part of the grid a terminal shows is ViewOrigin's choice:
// the whole screen centred when the terminal is at least as large, else the active window
// centred (kept on the screen where it can be).
//
// What is drawn: the visible top-level windows in the order they were last raised, the
// active modal window on top of them all. Frames: a double border with the title in the top
// row (the active window's title reversed); message boxes their sign. Controls: push buttons
// as "< OK >" (the default one bold), check boxes "[x]", radio buttons "(*)", static texts
// word-wrapped in cells (a text that needs more rows than its box runs on into rows below
// that no other control uses; what still does not fit ends in "»"), group boxes as single
// lines with their title, entry fields, drop-down lists "text [v]", list boxes and
// containers with their items or records (the selection reversed), the MLE with its scroll
// bar, sliders as "[#####.....]" (the ribbon as "#"), the focus reversed and the caret placed.
// All text is in code page 850, as the window system keeps it (cp850.h converts it for a UTF-8
// terminal).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os2::pm::cells {

inline constexpr long CellWidth = 8;    // pixels across one cell
inline constexpr long CellHeight = 18;  // pixels up one cell

// What a cell belongs to; the terminal gives each its colours.
enum class Role : uint8_t { Desktop, Face, Title, ActiveTitle, Field, Selection };

enum Attr : uint8_t {
  AttrNone = 0,
  AttrBold = 1,
  AttrReverse = 2,  // the focus
  AttrDim = 4,      // disabled
};

struct Cell {
  uint8_t ch = ' ';  // code page 850
  uint8_t attr = AttrNone;
  Role role = Role::Desktop;
  bool operator==(const Cell&) const = default;
};

// Cells [col0, col1) x [row0, row1), rows counted from the top of the screen.
struct Rect {
  long col0 = 0, row0 = 0, col1 = 0, row1 = 0;
  bool empty() const { return col1 <= col0 || row1 <= row0; }
  long width() const { return col1 - col0; }
  long height() const { return row1 - row0; }
};

struct Grid {
  long cols = 0, rows = 0;
  std::vector<Cell> cells;  // rows top first
  long caretCol = -1, caretRow = -1;  // the focus entry field's caret (-1: none shown)
  Rect active;                        // the active window's cells (empty: none)

  Grid() = default;
  Grid(long c, long r) : cols(c), rows(r), cells(static_cast<size_t>(c * r)) {}
  const Cell& at(long col, long row) const { return cells[static_cast<size_t>(row * cols + col)]; }
  Cell& at(long col, long row) { return cells[static_cast<size_t>(row * cols + col)]; }
  // The characters of cells [col0, col1) of a row, in code page 850.
  std::string text(long row, long col0 = 0, long col1 = -1) const;
};

// The screen (ScreenWidth() x ScreenHeight() pixels) as cells. Takes the window system's lock
// for the time it reads the model; call it with the lock not held.
Grid RenderCells();

// The cell a terminal of termCols x termRows shows in its top-left corner (may be negative:
// the grid is then centred inside the terminal).
struct Origin {
  long col = 0, row = 0;
};
Origin ViewOrigin(const Grid& grid, long termCols, long termRows);

}  // namespace os2::pm::cells
