// The rendering driver's fonts: two faces of one free family, drawn with FreeType. Every font
// name a program asks for ("9.WarpSans", "9.WarpSans Bold", ...) maps to the regular face, or
// to the bold face when its name says "Bold".
//
// Texts are bytes of code page 850 (the code page of the emulated system); each byte goes to
// its Unicode character (cp850.h) before the face is asked for the glyph.
//
// The face is Liberation Sans Narrow (Debian fonts-liberation) at 12 pixels, with FreeType's
// light hinting and grey levels of coverage: the same pixels on every run. It was chosen by
// measuring the pages' texts against the controls they are laid out in (dialog units of 1.5 px
// across, 2 px up); os2/pm/README.md has the figures. The metrics the layout uses are fixed here, not read from the face, so that a
// face given in system.ini cannot move what a page looks like apart from the glyphs.
//
// Where the files are: the first of RegularFaceFiles / BoldFaceFiles that loads, or instead the
// one file that system.ini's [display] font= (boldfont=) names. When no file of a face loads, stderr says so
// once and its characters are drawn as hollow boxes of a fixed advance; nothing else changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os2::pm::font {

inline constexpr const char* RegularFaceFiles[] = {
    "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf",
};
inline constexpr const char* BoldFaceFiles[] = {
    "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf",
};
inline constexpr int PixelSize = 12;  // the em, in pixels

// A line: Ascent rows above the baseline, Descent below. Every ASCII glyph lies inside (capitals
// are 9 rows, accents on small letters reach 11); accents on capitals (code page 850's upper
// half) reach a row higher and the box-drawing characters a row lower, into the next line's room.
// Lines of 15 pixels would hold them too, but then two more texts of the pages no longer fit.
inline constexpr int Ascent = 11;
inline constexpr int Descent = 3;
inline constexpr int LineHeight = Ascent + Descent;  // from one line's top to the next

// One character as drawn: a picture of `rows` x `width` pixels whose first column lies `left`
// pixels right of the pen and whose first row `top` rows above the baseline.
struct Glyph {
  int left = 0, top = 0, width = 0, rows = 0;
  int advance = 0;           // pixels from this character's pen position to the next one's
  std::vector<uint8_t> ink;  // rows * width, row 0 on top; how much of each pixel is covered, 0 to 255
  uint8_t coverage(int x, int row) const { return ink[static_cast<size_t>(row * width + x)]; }
};

const Glyph& GlyphFor(unsigned char c, bool bold);
// True when the face has no glyph for the character (or did not load): it is drawn as a box.
bool IsBox(unsigned char c, bool bold);

int Advance(unsigned char c, bool bold);
int TextWidth(std::string_view text, bool bold);

// Breaks `text` into the lines a control of `width` pixels shows: at line ends (LF, CR LF or a
// lone CR) and, with `wrap`, before a word that would reach past the width (blanks at a break
// are dropped). A single word wider than the control stays on its line, cut off when drawn.
std::vector<std::string> BreakLines(std::string_view text, int width, bool bold, bool wrap);

}  // namespace os2::pm::font
