#include "os2/pm/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdio>
#include <string>

#include "os2/emu/system.h"

namespace os2::pm::font {

namespace {

// Code page 850 from 0x80 to 0xFF (IBM's multilingual Latin-1 code page).
constexpr char32_t Cp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// What a character without a glyph shows: a hollow box on the baseline, about a capital's size.
constexpr uint8_t FullInk = 255;
constexpr int BoxWidth = 5, BoxRows = 9, BoxAdvance = 7, BlankAdvance = 4;

Glyph BoxGlyph() {
  Glyph g;
  g.left = 1;
  g.top = BoxRows;
  g.width = BoxWidth;
  g.rows = BoxRows;
  g.advance = BoxAdvance;
  g.ink.assign(static_cast<size_t>(BoxWidth * BoxRows), 0);
  for (int row = 0; row < BoxRows; ++row)
    for (int x = 0; x < BoxWidth; ++x)
      if (row == 0 || row == BoxRows - 1 || x == 0 || x == BoxWidth - 1)
        g.ink[static_cast<size_t>(row * BoxWidth + x)] = FullInk;
  return g;
}

// The narrow face's stems are thinner than a pixel at this size and would show grey; coverage
// c becomes 1 - (1 - c)^2, which leaves empty and full pixels as they are and darkens the rest.
uint8_t Darkened(unsigned c) { return static_cast<uint8_t>(255u - ((255u - c) * (255u - c) + 127u) / 255u); }

// Without a face, blanks stay blank so that the boxes still show the texts' words.
bool IsBlankCharacter(unsigned char c) { return c == ' ' || c == 0xFF; }  // 0xFF: no-break space

Glyph BlankGlyph() {
  Glyph g;
  g.advance = BlankAdvance;
  return g;
}

// The glyph of one character from a face set to PixelSize: FreeType's light hinting (lines
// snapped to whole rows, shapes kept across) and 256 levels of coverage. No state of the run
// enters, so the same FreeType gives the same pixels every time.
bool RenderGlyph(FT_Face face, char32_t code, Glyph& g) {
  const FT_UInt index = FT_Get_Char_Index(face, code);
  if (index == 0) return false;
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return false;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = static_cast<int>(bm.width);
  g.rows = static_cast<int>(bm.rows);
  g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  g.ink.assign(static_cast<size_t>(g.width * g.rows), 0);
  for (int row = 0; row < g.rows; ++row) {
    const unsigned char* line = bm.buffer + row * bm.pitch;
    for (int x = 0; x < g.width; ++x)
      g.ink[static_cast<size_t>(row * g.width + x)] = Darkened(line[x]);
  }
  return true;
}

// The file system.ini names for the face, else the first of the built-in list that loads.
FT_Face OpenFace(FT_Library library, const char* iniKey, const char* const* files, size_t count, std::string& tried) {
  std::vector<std::string> candidates(files, files + count);
  if (os2::emu::HaveSystem()) {
    std::string named = os2::emu::SystemIniValue("display", iniKey);
    if (!named.empty()) candidates = {named};
  }
  for (const std::string& file : candidates) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), 0, &face) == 0) {
      if (FT_Set_Pixel_Sizes(face, 0, PixelSize) == 0) return face;
      FT_Done_Face(face);
    }
    tried += tried.empty() ? file : ", " + file;
  }
  return nullptr;
}

struct Face {
  std::array<Glyph, 256> glyphs;
  std::array<bool, 256> box{};

  Face(FT_Library library, const char* iniKey, const char* const* files, size_t count, const char* what) {
    const Glyph missing = BoxGlyph();
    std::string tried;
    FT_Face face = library ? OpenFace(library, iniKey, files, count, tried) : nullptr;
    if (!face)
      std::fprintf(stderr, "os2/pm: cannot load the %s font (tried %s); its characters are drawn as boxes\n", what,
                   tried.empty() ? "no file: FreeType did not start" : tried.c_str());
    for (int c = 0; c < 256; ++c) {
      const auto byte = static_cast<unsigned char>(c);
      const bool control = c < 0x20 || c == 0x7F;
      box[byte] = control || !face || !RenderGlyph(face, Cp850ToUnicode(byte), glyphs[byte]);
      if (box[byte]) glyphs[byte] = IsBlankCharacter(byte) ? BlankGlyph() : missing;
    }
    if (face) FT_Done_Face(face);
  }
};

struct Faces {
  Face regular, bold;
  static FT_Library Start() {
    FT_Library library = nullptr;
    return FT_Init_FreeType(&library) == 0 ? library : nullptr;
  }
  explicit Faces(FT_Library library)
      : regular(library, "font", RegularFaceFiles, std::size(RegularFaceFiles), "regular"),
        bold(library, "boldfont", BoldFaceFiles, std::size(BoldFaceFiles), "bold") {
    if (library) FT_Done_FreeType(library);
  }
};

// Every glyph is rendered once, at the first text; the tables are never destroyed, since other
// threads may draw while the process exits.
const Face& TheFace(bool bold) {
  static const Faces* faces = new Faces(Faces::Start());
  return bold ? faces->bold : faces->regular;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Appends the lines of one paragraph (no line ends inside).
void BreakParagraph(std::string_view text, int width, bool bold, bool wrap, std::vector<std::string>& out) {
  if (!wrap) {
    out.emplace_back(text);
    return;
  }
  std::string line;
  int lineWidth = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t wordEnd = i;
    while (wordEnd < text.size() && !IsBlank(text[wordEnd])) ++wordEnd;
    size_t blanksEnd = wordEnd;
    while (blanksEnd < text.size() && IsBlank(text[blanksEnd])) ++blanksEnd;
    std::string_view word = text.substr(i, wordEnd - i);
    std::string_view blanks = text.substr(wordEnd, blanksEnd - wordEnd);
    const int wordWidth = TextWidth(word, bold);
    if (!line.empty() && lineWidth + wordWidth > width) {
      while (!line.empty() && IsBlank(line.back())) line.pop_back();
      out.push_back(line);
      line.clear();
      lineWidth = 0;
    }
    line += word;
    line += blanks;
    lineWidth += wordWidth + TextWidth(blanks, bold);
    i = blanksEnd;
  }
  while (!line.empty() && IsBlank(line.back())) line.pop_back();
  out.push_back(line);
}

}  // namespace

char32_t Cp850ToUnicode(unsigned char c) { return c < 0x80 ? c : Cp850High[c - 0x80]; }

const Glyph& GlyphFor(unsigned char c, bool bold) { return TheFace(bold).glyphs[c]; }
bool IsBox(unsigned char c, bool bold) { return TheFace(bold).box[c]; }

int Advance(unsigned char c, bool bold) { return GlyphFor(c, bold).advance; }

int TextWidth(std::string_view text, bool bold) {
  int width = 0;
  for (char c : text) width += Advance(static_cast<unsigned char>(c), bold);
  return width;
}

std::vector<std::string> BreakLines(std::string_view text, int width, bool bold, bool wrap) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    BreakParagraph(text.substr(start, i - start), width, bold, wrap, lines);
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return lines;
}

}  // namespace os2::pm::font
