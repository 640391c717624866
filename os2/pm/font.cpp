#include "os2/pm/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <atomic>
#include <mutex>
#include <cstdio>
#include <string>

#include "os2/emu/system.h"
#include "os2/pm/cp850.h"

namespace os2::pm::font {

namespace {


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

// A face renders each character the first time a text needs it: a start that measures one
// page's texts pays for the few dozen characters they use, not for the whole code page. The
// FreeType face stays open for the life of the process (other threads may draw while it exits).
class Face {
 public:
  Face(FT_Library library, const char* iniKey, const char* const* files, size_t count, const char* what)
      : missing_(BoxGlyph()) {
    std::string tried;
    face_ = library ? OpenFace(library, iniKey, files, count, tried) : nullptr;
    if (!face_)
      std::fprintf(stderr, "os2/pm: cannot load the %s font (tried %s); its characters are drawn as boxes\n", what,
                   tried.empty() ? "no file: FreeType did not start" : tried.c_str());
  }

  const Glyph& glyph(unsigned char c) {
    Load(c);
    return glyphs_[c];
  }
  bool box(unsigned char c) {
    Load(c);
    return box_[c];
  }

 private:
  // Rendering a glyph is independent of which were rendered before, so the order in which
  // texts ask for them never changes a pixel.
  void Load(unsigned char c) {
    if (ready_[c].load(std::memory_order_acquire)) return;
    std::lock_guard lock(mutex_);
    if (ready_[c].load(std::memory_order_relaxed)) return;
    const bool control = c < 0x20 || c == 0x7F;
    box_[c] = control || !face_ || !RenderGlyph(face_, Cp850ToUnicode(c), glyphs_[c]);
    if (box_[c]) glyphs_[c] = IsBlankCharacter(c) ? BlankGlyph() : missing_;
    ready_[c].store(true, std::memory_order_release);
  }

  const Glyph missing_;
  FT_Face face_ = nullptr;
  std::mutex mutex_;  // FreeType's face is not to be used by two threads at once
  std::array<std::atomic<bool>, 256> ready_{};
  std::array<Glyph, 256> glyphs_;
  std::array<bool, 256> box_{};
};

struct Faces {
  Face regular, bold;
  static FT_Library Start() {
    FT_Library library = nullptr;
    return FT_Init_FreeType(&library) == 0 ? library : nullptr;
  }
  explicit Faces(FT_Library library)
      : regular(library, "font", RegularFaceFiles, std::size(RegularFaceFiles), "regular"),
        bold(library, "boldfont", BoldFaceFiles, std::size(BoldFaceFiles), "bold") {}
};

// The faces open at the first text; they are never destroyed, since other threads may draw
// while the process exits.
Face& TheFace(bool bold) {
  static Faces* faces = new Faces(Faces::Start());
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


const Glyph& GlyphFor(unsigned char c, bool bold) { return TheFace(bold).glyph(c); }
bool IsBox(unsigned char c, bool bold) { return TheFace(bold).box(c); }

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
