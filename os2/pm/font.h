// The rendering driver's one font: a small proportional bitmap font drawn for this project
// (font.cpp holds it as pictures of '#' and '.'), covering printable ASCII; every other byte
// shows as a hollow box. Every font name a program asks for ("9.WarpSans", "9.WarpSans Bold",
// ...) is drawn with it; a bold face strikes each glyph twice, one pixel apart, and so is one
// pixel wider per character.
//
// Its metrics match the dialog units of the window system (1.5 px across, 2 px up) well
// enough that the texts of the installer's pages fit their controls: capitals are 8 pixels
// high, small letters 6, descenders 2, the average advance is about 5 pixels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os2::pm::font {

inline constexpr int GlyphRows = 11;   // row 0 on top; accents and tall brackets reach it
inline constexpr int BaselineRow = 8;  // the last row of a capital letter
inline constexpr int LineHeight = 12;  // from one line's top to the next

struct Glyph {
  int width = 0;                  // inked columns; the advance adds one blank column
  uint16_t rows[GlyphRows] = {};  // bit (width - 1 - x) set: column x is inked
  bool ink(int x, int row) const { return (rows[row] >> (width - 1 - x)) & 1; }
};

const Glyph& GlyphFor(unsigned char c);

// Pixels from one character's start to the next one's.
int Advance(unsigned char c, bool bold);
int TextWidth(std::string_view text, bool bold);

// Breaks `text` into the lines a control of `width` pixels shows: at line ends (LF, CR LF or a
// lone CR) and, with `wrap`, before a word that would reach past the width (blanks at a break
// are dropped). A single word wider than the control stays on its line, cut off when drawn.
std::vector<std::string> BreakLines(std::string_view text, int width, bool bold, bool wrap);

}  // namespace os2::pm::font
