// The rendering driver: the PNG files it writes, what a rendered dialog shows where its
// controls are, and the answer script's "shot" step and OS2_SHOTS.
#include <png.h>
#include <zlib.h>

#include <iconv.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "os2/emu/transcript.h"
#include "os2/pm/bitmap_os2.h"
#include "os2/pm/cp850.h"
#include "os2/pm/font.h"
#include "os2/pm/render.h"
#include "tests/pm/pm_fixture.h"

using pmtest::LinesWith;

namespace {

// ---- reading PNG files back, independently of the writer -----------------------------------------

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  // Each byte is widened to 32 bits before its shift, so a top byte of 0x80 or more does not land
  // in the sign bit of an int. The caller must have checked that four bytes exist at this offset.
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// CRC-32 as the PNG format defines it, bit by bit.
uint32_t Crc32(const uint8_t* p, size_t n) {
  // The register starts as all ones and is inverted at the end; leaving out either step would give
  // values that no PNG chunk carries.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is applied exactly when the bit shifted out is 1. The polynomial is in its reflected form,
    // which fits the shift to the right.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The checksum result is stored instead of ending the parse, so a test can look at a damaged chunk
// as well as an intact one.
struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
  bool crcOk = false;
};

// Walks the chunk list without looking at the signature or at the order of chunks. A length that
// runs past the end of the data ends the walk, and the chunks found up to there are returned.
std::vector<Chunk> Chunks(const std::vector<uint8_t>& png) {
  std::vector<Chunk> out;
  // The first chunk follows the 8-byte signature.
  size_t at = 8;
  // Twelve bytes are the least a chunk can take: length, type and CRC of four bytes each around
  // empty data, as IEND has.
  while (at + 12 <= png.size()) {
    const uint32_t length = Be32(png, at);
    // The loop condition guarantees that the subtraction cannot go below zero, so a huge length is
    // caught here before it is used to form iterators.
    if (length > png.size() - at - 12) break;
    Chunk c;
    c.type.assign(png.begin() + at + 4, png.begin() + at + 8);
    c.data.assign(png.begin() + at + 8, png.begin() + at + 8 + length);
    // The CRC covers the type and the data but not the length field, hence the start at offset 4
    // and the count of 4 + length.
    c.crcOk = Crc32(png.data() + at + 4, 4 + length) == Be32(png, at + 8 + length);
    out.push_back(std::move(c));
    at += 12 + length;
  }
  return out;
}

// Picks whichever of left (a), above (b) and above-left (c) is nearest to a + b - c. For a = 10, b
// = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and b is returned. Ties must go
// to a first and then b, as the PNG format fixes it, or the rebuilt bytes would differ from the
// encoder's.
uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The picture of an 8-bit RGB PNG (every filter type undone); empty when it is not one.
os2::pm::Framebuffer DecodePng(const std::vector<uint8_t>& png) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length is tested first, because memcmp would otherwise read past the end of a shorter
  // file. An empty vector, as ReadFile returns for a file it cannot open, stops here too.
  if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) return {};
  std::vector<Chunk> chunks = Chunks(png);
  if (chunks.empty() || chunks.front().type != "IHDR" || chunks.front().data.size() != 13) return {};
  const std::vector<uint8_t>& h = chunks.front().data;
  const long width = Be32(h, 0), height = Be32(h, 4);
  // Accepts bit depth 8, colour type 2 (RGB), the standard compression and filter methods, and no
  // interlacing. The row arithmetic below holds for just this layout.
  if (h[8] != 8 || h[9] != 2 || h[10] != 0 || h[11] != 0 || h[12] != 0) return {};
  // A PNG may split its one zlib stream over several IDAT chunks at any byte, so the pieces are
  // joined before inflating. The CRC flags are not consulted here; the tests check them
  // separately.
  std::vector<uint8_t> stream;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT") stream.insert(stream.end(), c.data.begin(), c.data.end());
  const size_t stride = static_cast<size_t>(width) * 3;
  // Each row is stored as one filter byte followed by its pixels: a 5 x 4 picture takes (15 + 1) *
  // 4 = 64 bytes.
  std::vector<uint8_t> raw((stride + 1) * static_cast<size_t>(height));
  uLongf size = static_cast<uLongf>(raw.size());
  // uncompress replaces size with the number of bytes it wrote, so the second test rejects a
  // stream that inflates to less than the header promises.
  if (uncompress(raw.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK || size != raw.size())
    return {};
  os2::pm::Framebuffer fb(width, height, 0);
  // The row above the first one counts as zeros, which is why previous starts out cleared.
  std::vector<uint8_t> previous(stride, 0), row(stride);
  for (long y = 0; y < height; ++y) {
    const uint8_t* in = &raw[static_cast<size_t>(y) * (stride + 1)];
    for (size_t i = 0; i < stride; ++i) {
      // The neighbours are taken from rebuilt bytes, not from the filtered input, and lie three
      // bytes back so that red is predicted from red, green from green and blue from blue. Left of
      // the first pixel they count as 0.
      const int a = i >= 3 ? row[i - 3] : 0, b = previous[i], c = i >= 3 ? previous[i - 3] : 0;
      const uint8_t x = in[1 + i];
      switch (in[0]) {
        case 0: row[i] = x; break;
        case 1: row[i] = static_cast<uint8_t>(x + a); break;
        case 2: row[i] = static_cast<uint8_t>(x + b); break;
        // The sum is formed as an int, so it does not wrap before halving: 200 and 100 average to
        // 150. The addition to x is then cut to a byte, as in the other filters.
        case 3: row[i] = static_cast<uint8_t>(x + (a + b) / 2); break;
        case 4: row[i] = static_cast<uint8_t>(x + Paeth(a, b, c)); break;
        default: return {};
      }
    }
    for (long x = 0; x < width; ++x)
      fb.pixels[static_cast<size_t>(y * width + x)] =
          (uint32_t{row[x * 3]} << 16) | (uint32_t{row[x * 3 + 1]} << 8) | row[x * 3 + 2];
    // Must come after the whole row is rebuilt, since b and c of the next row are read from it.
    previous = row;
  }
  return fb;
}

// The same picture as libpng reads it.
os2::pm::Framebuffer ReadWithLibpng(const std::vector<uint8_t>& png) {
  png_image image{};
  // libpng's simplified interface refuses an image whose version field is not set before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  // The format has to be chosen between the two read calls: the first fills in the width and
  // height, and the buffer size below depends on both them and the format.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without gaps, top row first, which is what the plain index
  // in the loop below relies on.
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  os2::pm::Framebuffer fb(static_cast<long>(image.width), static_cast<long>(image.height), 0);
  for (size_t i = 0; i < fb.pixels.size(); ++i)
    fb.pixels[i] = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  return fb;
}

// A file that cannot be opened yields an empty vector and no error of its own; the caller notices
// when the picture fails to decode.
std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Png, ChunksCrcsHeaderAndPixelsReadBack) {
  // Rows that make the writer pick different filters: a gradient, a flat row, a repeat.
  os2::pm::Framebuffer fb(5, 4, 0);
  // The gradient stays free of carries between channels: its last pixel is 5 * 0x102030 =
  // 0x50A0F0. Row 2 copies row 0, so the row directly above it is the flat one.
  for (long x = 0; x < 5; ++x) {
    fb.pixels[x] = static_cast<uint32_t>(0x102030 * (x + 1));
    fb.pixels[5 + x] = 0xCCCCCC;
    fb.pixels[10 + x] = fb.pixels[x];
    fb.pixels[15 + x] = static_cast<uint32_t>(x % 2 ? 0xFF0000 : 0x00FF7F);
  }
  const std::vector<uint8_t> png = os2::pm::EncodePng(fb);
  std::vector<Chunk> chunks = Chunks(png);
  // Stops the test on a wrong count, because the lines below index the three chunks directly.
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[2].type, "IEND");
  for (const Chunk& c : chunks) EXPECT_TRUE(c.crcOk) << c.type;
  // Width 5 and height 4 as big-endian words, then depth 8, colour type 2 and three zero method
  // bytes, the values DecodePng insists on.
  EXPECT_EQ(chunks[0].data, (std::vector<uint8_t>{0, 0, 0, 5, 0, 0, 0, 4, 8, 2, 0, 0, 0}));
  EXPECT_TRUE(chunks[2].data.empty());
  const os2::pm::Framebuffer back = DecodePng(png);
  EXPECT_EQ(back.width, 5);
  EXPECT_EQ(back.height, 4);
  EXPECT_EQ(back.pixels, fb.pixels);

  // A second opinion from libpng, so that a misreading of the format shared by the writer and the
  // decoder above would still show.
  EXPECT_EQ(ReadWithLibpng(png).pixels, fb.pixels);

  // One changed byte of the stream no longer matches its chunk's CRC.
  std::vector<uint8_t> corrupt = png;
  // The offset adds up the signature (8), IHDR's length and type (8), its data (13) and CRC (4),
  // and IDAT's length and type (8); the final 2 picks the third data byte. Lengths and types stay
  // as they were, so the chunk is still found at index 1.
  corrupt[8 + 8 + 13 + 4 + 8 + 2] ^= 0x01;  // inside IDAT's data
  EXPECT_FALSE(Chunks(corrupt)[1].crcOk);
}

// ---- the font ---------------------------------------------------------------------------------

namespace font = os2::pm::font;

// Compares size, placement and coverage bytes. The advance is not part of it, so two glyphs with
// equal ink but different spacing count as the same.
bool SameInk(const font::Glyph& a, const font::Glyph& b) {
  return a.width == b.width && a.rows == b.rows && a.left == b.left && a.top == b.top && a.ink == b.ink;
}

// The glyph's ink in whole pixels' worth of coverage.
long InkCount(const font::Glyph& g) {
  long sum = 0;
  for (uint8_t c : g.ink) sum += c;
  // Coverage runs from 0 to 255 per pixel and the division drops the rest: four pixels at 128 sum
  // to 512 and count as 2, while a total below 255 counts as 0.
  return sum / 255;
}

// Code 0x01 stands in for a character without a glyph and supplies the reference box. The
// characters are held against both IsBox and the box's actual ink, so a wrong answer from IsBox
// alone would not hide a missing glyph.
TEST(Font, EveryPrintableCharacterHasAGlyphOfItsOwn) {
  const font::Glyph& box = font::GlyphFor(0x01, false);
  ASSERT_TRUE(font::IsBox(0x01, false));
  for (bool bold : {false, true}) {
    for (int c = 0x21; c <= 0x7E; ++c) {
      const auto ch = static_cast<unsigned char>(c);
      const font::Glyph& g = font::GlyphFor(ch, bold);
      EXPECT_FALSE(font::IsBox(ch, bold)) << static_cast<char>(c);
      EXPECT_GT(InkCount(g), 0) << static_cast<char>(c);
      EXPECT_FALSE(SameInk(g, box)) << static_cast<char>(c) << " shows the box of a missing glyph";
      // Every glyph lies within the line: Ascent rows above the baseline, Descent below.
      EXPECT_LE(g.top, font::Ascent) << static_cast<char>(c);
      // top counts rows above the baseline, so what remains of rows lies below it.
      EXPECT_LE(g.rows - g.top, font::Descent) << static_cast<char>(c);
    }
  }
  EXPECT_GT(font::Advance(' ', false), 0);
  // A blank must move the pen although it inks nothing; line breaking and text widths depend on
  // that advance.
  EXPECT_EQ(InkCount(font::GlyphFor(' ', false)), 0);
  EXPECT_GT(font::TextWidth("Korvath Gleamwright", true), font::TextWidth("Korvath Gleamwright", false));
  EXPECT_GT(InkCount(font::GlyphFor('M', true)), InkCount(font::GlyphFor('M', false)));
  // A text's width is the plain sum of its advances, with no kerning between pairs. The widths
  // computed in the line-breaking test rely on this.
  EXPECT_EQ(font::TextWidth("Mi", false), font::Advance('M', false) + font::Advance('i', false));
}

// The table against the C library's own conversion of code page 850, byte by byte.
TEST(Font, CodePage850MapsAsTheCLibraryConvertsIt) {
  // Naming the byte order keeps iconv from putting a byte order mark in front, so one input
  // character fills exactly the four bytes of out.
  iconv_t cd = iconv_open("UTF-32LE", "CP850");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "the C library has no CP850 converter";
  for (int c = 0x80; c <= 0xFF; ++c) {
    char in = static_cast<char>(c);
    uint8_t out[4] = {};
    // iconv moves both pointers and lowers both counts as it converts, so they are set up afresh
    // for each character.
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(out);
    size_t inLeft = 1, outLeft = 4;
    ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << c;
    // The bytes are put together by hand in little-endian order, which gives the same value
    // whatever the byte order of the host.
    const char32_t expected = out[0] | (out[1] << 8) | (out[2] << 16) | (char32_t{out[3]} << 24);
    EXPECT_EQ(os2::pm::Cp850ToUnicode(static_cast<unsigned char>(c)), expected) << std::hex << c;
  }
  iconv_close(cd);
  // And a few a reader of the code page knows by heart.
  EXPECT_EQ(os2::pm::Cp850ToUnicode(0x81), U'\u00FC');  // u umlaut
  EXPECT_EQ(os2::pm::Cp850ToUnicode(0xE1), U'\u00DF');  // sharp s
  EXPECT_EQ(os2::pm::Cp850ToUnicode(0xD5), U'\u0131');  // dotless i, where code page 437 has a box piece
  EXPECT_EQ(os2::pm::Cp850ToUnicode('A'), U'A');
}

TEST(Font, CodePage850LettersAreDrawnNotBoxed) {
  const font::Glyph& box = font::GlyphFor(0x01, false);
  // 0xB5 and 0xD3 are accented capitals in code page 850 but line-drawing pieces in code page 437,
  // so the list also covers places where the two pages disagree.
  for (unsigned char c : {0x80, 0x81, 0x82, 0x8E, 0x94, 0x99, 0x9A, 0xA4, 0xE1, 0xB5, 0xD3}) {
    EXPECT_FALSE(font::IsBox(c, false)) << std::hex << int{c};
    EXPECT_FALSE(SameInk(font::GlyphFor(c, false), box)) << std::hex << int{c};
  }
  // An accented letter is its base letter and more ink: e acute (0x82) against e.
  EXPECT_GT(InkCount(font::GlyphFor(0x82, false)), InkCount(font::GlyphFor('e', false)));
  // The accent sits above the letter, so the glyph has to reach higher over the baseline, not just
  // hold more ink.
  EXPECT_GT(font::GlyphFor(0x82, false).top, font::GlyphFor('e', false).top);
}

// One line-breaking case: the text, the width in pixels, whether words may wrap, and the lines
// expected. Without wrap the width has no effect and line ends alone break the text.
struct BreakCase {
  const char* text;
  int width;
  bool wrap;
  std::vector<std::string> lines;
};

TEST(Font, LinesBreakAtLineEndsAndWords) {
  // Widths are measured from the font, so the cases stay exact if the glyph metrics change.
  const int word = os2::pm::font::TextWidth("word", false), blank = os2::pm::font::Advance(' ', false);
  // Two words and a blank fit a width of exactly 2 * word + blank; one pixel less puts each word
  // on its own line. A carriage return followed by a line feed makes one break, not two, and an
  // empty text still gives one empty line.
  const BreakCase cases[] = {
      {"one\r\ntwo\rthree\nfour", 1000, true, {"one", "two", "three", "four"}},
      {"word word word", 2 * word + blank, true, {"word word", "word"}},
      {"word word word", 2 * word + blank - 1, true, {"word", "word", "word"}},
      {"word  word", word, true, {"word", "word"}},  // blanks at a break are dropped
      {"word word word", word, false, {"word word word"}},
      {"unbreakable", 5, true, {"unbreakable"}},  // a word wider than the box keeps its line
      {"", 100, true, {""}},
  };
  for (const BreakCase& c : cases)
    EXPECT_EQ(os2::pm::font::BreakLines(c.text, c.width, false, c.wrap), c.lines) << c.text << " / " << c.width;
}

// ---- a rendered dialog ------------------------------------------------------------------------

constexpr ULONG RenderDialog = 730, CoverDialog = 731, PictureResource = 732;
// The Shots scripts name these by number in their text ("expect 730", "click 1", "check 13"), and
// 730 is also part of a file name there. Renumbering here means changing those strings as well.
constexpr ULONG Default = 1, Disabled = 2, RadioOn = 10, RadioOff = 11, CheckOn = 12, CheckOff = 13;
constexpr ULONG Wrapped = 20, CentredText = 21, GroupBox = 22, BitmapControl = 23, EntryField = 24, SliderControl = 25,
                ContainerControl = 26, TooLong = 27;
// Written as 0xRRGGBB, like framebuffer pixels. PictureFile holds the same colour in its palette,
// and the two must be changed together.
constexpr uint32_t PictureColour = 0x12AB34;
// Five increments 55 pixels apart span four gaps, 4 * 55 = 220 pixels, the shaft length the slider
// test computes with.
const SLDCDATA Scales = {sizeof(SLDCDATA), 5, 55, 5, 5};
// Has to need at least three lines in the Wrapped control, since the wrapping test looks for ink
// on three.
constexpr char LongText[] = "Every word of this text goes on a line of its own or shares one";

// Positions are dialog units from the dialog's lower left corner, and the tests work out to 1.5 x
// 2 pixels per unit, so the 50 x 12 button becomes 75 x 24. WS_GROUP on the group box and on the
// first check box encloses the two radio buttons in one group. The space right of the Wrapped text
// must stay empty, because a test checks a 20-pixel strip there for stray ink.
const DLGITEMTEMPLATE RenderItems[] = {
    {WC_BUTTON, Default, "OK", 10, 5, 50, 12, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT, nullptr, 0,
     nullptr},
    {WC_BUTTON, Disabled, "Back", 70, 5, 50, 12, WS_VISIBLE | WS_DISABLED | BS_PUSHBUTTON, nullptr, 0, nullptr},
    {WC_STATIC, GroupBox, "Group", 5, 15, 190, 32, WS_VISIBLE | WS_GROUP | SS_GROUPBOX, nullptr, 0, nullptr},
    {WC_BUTTON, RadioOn, "Alpha", 10, 30, 80, 10, WS_VISIBLE | BS_AUTORADIOBUTTON, nullptr, 0, nullptr},
    {WC_BUTTON, RadioOff, "Beta", 10, 18, 80, 10, WS_VISIBLE | BS_AUTORADIOBUTTON, nullptr, 0, nullptr},
    {WC_BUTTON, CheckOn, "Agree", 100, 30, 80, 10, WS_VISIBLE | WS_GROUP | BS_AUTOCHECKBOX, nullptr, 0, nullptr},
    {WC_BUTTON, CheckOff, "Later", 100, 18, 80, 10, WS_VISIBLE | BS_AUTOCHECKBOX, nullptr, 0, nullptr},
    {WC_STATIC, Wrapped, LongText, 10, 100, 60, 30, WS_VISIBLE | SS_TEXT | DT_LEFT | DT_TOP | DT_WORDBREAK, nullptr, 0,
     nullptr},
    {WC_STATIC, CentredText, "Mid", 120, 100, 100, 10, WS_VISIBLE | SS_TEXT | DT_CENTER | DT_VCENTER, "9.WarpSans Bold",
     0, nullptr},
    {WC_STATIC, BitmapControl, nullptr, 200, 60, 20, 20, WS_VISIBLE | SS_BITMAP, nullptr, PictureResource, nullptr},
    {WC_ENTRYFIELD, EntryField, "c:\\gwq", 100, 60, 80, 8, WS_VISIBLE | ES_MARGIN, nullptr, 0, nullptr},
    {WC_SLIDER, SliderControl, nullptr, 10, 150, 188, 9, WS_VISIBLE | SLS_READONLY | SLS_RIBBONSTRIP, nullptr, 0,
     &Scales},
    {WC_CONTAINER, ContainerControl, nullptr, 200, 100, 80, 40, WS_VISIBLE | CCS_READONLY, nullptr, 0, nullptr},
    {WC_STATIC, TooLong, "A text far too long for the little box it has", 10, 60, 40, 8,
     WS_VISIBLE | SS_TEXT | DT_LEFT | DT_TOP | DT_WORDBREAK, nullptr, 0, nullptr},
};
const DLGTEMPLATE RenderTemplate = {
    RenderDialog, "Render test",         100, 50, 300, 200, FS_DLGBORDER, FCF_TITLEBAR, "9.WarpSans",
    RenderItems,  std::size(RenderItems)};
// In pixels this is about 525 to 675 across and 300 to 420 up, against 150 to 600 and 100 to 500
// for the render dialog. It therefore overlaps the dialog's right edge while leaving the dialog's
// own title bar uncovered, as the stacking test requires.
const DLGTEMPLATE CoverTemplate = {CoverDialog,  "Cover",      350,          150,     100, 60,
                                   FS_DLGBORDER, FCF_TITLEBAR, "9.WarpSans", nullptr, 0};

// An 8 x 8 picture of one colour, in the OS/2 bitmap format.
const std::vector<uint8_t>& PictureFile() {
  // Built on the first call and kept for the life of the program. The registrar below calls this
  // during static initialisation and is handed a pointer into the vector, so the storage has to
  // exist by then and must not move afterwards.
  static const std::vector<uint8_t> file = [] {
    os2::pm::bitmap::Image image;
    image.width = image.height = 8;
    // Palette entries are in blue, green, red order, so 0x34, 0xAB, 0x12 is the colour 0x12AB34.
    // The pixels all use index 1.
    image.palette = {{0, 0, 0, 0}, {0x34, 0xAB, 0x12, 0}};
    image.pixels.assign(64, 1);
    return os2::pm::bitmap::EncodeBitmapRle8(image);
  }();
  return file;
}
// Constructed at namespace scope, so both templates and the picture are registered before a test
// loads the dialog by its number.
const os2::pm::resources::Registrar RenderRegistrar({&RenderTemplate, &CoverTemplate},
                                                    {{PictureResource, PictureFile().data(), PictureFile().size()}});

// Leaves everything to the default dialog procedure, which ends the dialog on a button's command
// and returns the button's id as the result; the Shots tests expect 1 after "click 1".
MRESULT DismissingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefDlgProc(hwnd, msg, mp1, mp2); }

// A box in screen coordinates (y up), x0 <= x < x1, y0 <= y < y1.
struct ScreenBox {
  // The upper bounds are exclusive: x1 - x0 is the width, x1 - 1 the last column inside, and x1
  // itself already outside.
  long x0, y0, x1, y1;
};

// Loads the dialog without running a modal loop, so a test can send messages, render, and render
// again in between. One radio button and one check box are set beforehand to give both states a
// control to show.
class Render : public pmtest::PmTest {
 protected:
  void SetUp() override {
    PmTest::SetUp();
    dialog_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DismissingProc, NULLHANDLE, RenderDialog, nullptr);
    ASSERT_NE(dialog_, 0u);
    WinShowWindow(dialog_, TRUE);
    WinSendDlgItemMsg(dialog_, RadioOn, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    WinSendDlgItemMsg(dialog_, CheckOn, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
  }
  void TearDown() override {
    // The dialog goes first, while the base fixture's environment is still up.
    WinDestroyWindow(dialog_);
    PmTest::TearDown();
  }

  // A window's position is relative to its parent, so one parent offset is added: a control at 15,
  // 10 in a dialog at 150, 100 starts at 165, 110. For a top-level window the offset stays zero.
  // Only one level is followed, so this holds for top-level windows and their direct children.
  ScreenBox BoxOf(HWND window) const {
    SWP me{}, parent{};
    WinQueryWindowPos(window, &me);
    HWND up = WinQueryWindow(window, QW_PARENT);
    if (up != HWND_DESKTOP) WinQueryWindowPos(up, &parent);
    return {parent.x + me.x, parent.y + me.y, parent.x + me.x + me.cx, parent.y + me.y + me.cy};
  }
  ScreenBox Control(ULONG id) const { return BoxOf(WinWindowFromID(dialog_, id)); }

  // Turns a y counted from the bottom into an image row counted from the top: on a screen 768
  // high, y = 0 is row 767.
  static uint32_t At(const os2::pm::Framebuffer& fb, long x, long y) { return fb.at(x, fb.height - 1 - y); }
  static long Count(const os2::pm::Framebuffer& fb, const ScreenBox& b, uint32_t rgb) {
    long n = 0;
    for (long y = b.y0; y < b.y1; ++y)
      for (long x = b.x0; x < b.x1; ++x) n += At(fb, x, y) == rgb;
    return n;
  }
  // Text is drawn with grey levels at its edges: a pixel is ink where it is at least three
  // quarters of the way from the paper's colour to the text's in every channel (so that edges
  // of other colours, a field's dark bevel, say, are not taken for text).
  static bool IsInk(uint32_t pixel, uint32_t ink, uint32_t paper) {
    for (int shift = 0; shift <= 16; shift += 8) {
      const int p = (pixel >> shift) & 0xFF, i = (ink >> shift) & 0xFF, b = (paper >> shift) & 0xFF;
      // With ink 0 and paper 204 a channel value of 50 passes (150 < 154) and 51 does not (153 =
      // 153). Ink and paper must differ in all three channels: where they agree, both distances
      // are equal and no pixel could pass.
      if (3 * std::abs(p - i) >= std::abs(p - b)) return false;
    }
    return true;
  }
  static long Inked(const os2::pm::Framebuffer& fb, const ScreenBox& b, uint32_t ink, uint32_t paper) {
    long n = 0;
    for (long y = b.y0; y < b.y1; ++y)
      for (long x = b.x0; x < b.x1; ++x) n += IsInk(At(fb, x, y), ink, paper);
    return n;
  }
  // The centre of a radio button's circle or check box's square.
  static std::pair<long, long> MarkCentre(const ScreenBox& b) {
    // The mark sits at the control's left edge and is centred in its height, with the spare pixels
    // halved first and half the mark added after. The rounding has to match the renderer's, or the
    // single-pixel checks of a radio button's dot could miss it.
    return {b.x0 + os2::pm::CheckMarkSize / 2,
            b.y0 + (b.y1 - b.y0 - os2::pm::CheckMarkSize) / 2 + os2::pm::CheckMarkSize / 2};
  }

  HWND dialog_ = 0;
};

TEST_F(Render, DesktopFrameAndTitleBar) {
  const os2::pm::Framebuffer fb = os2::pm::RenderScreen();
  ASSERT_EQ(fb.width, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN));
  ASSERT_EQ(fb.height, WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN));
  const ScreenBox d = BoxOf(dialog_);
  EXPECT_EQ(At(fb, d.x0 - 1, d.y0 + 10), os2::pm::colour::Desktop);
  // x1 is exclusive, so this is the first column to the right of the dialog.
  EXPECT_EQ(At(fb, d.x1, d.y1 - 10), os2::pm::colour::Desktop);
  // The image's rows run top down: the dialog's top edge is nearer the image's first row.
  EXPECT_NE(fb.at(d.x0 + 10, fb.height - d.y1 + 1), os2::pm::colour::Desktop);
  // The dialog's top pixel row lies at image row height - y1. For a top edge of 500 on a 768-high
  // screen that is row 268, so 269 is inside and 267 is desktop.
  EXPECT_EQ(fb.at(d.x0 + 10, fb.height - d.y1 - 1), os2::pm::colour::Desktop);
  // The title bar: a band of the active colour below the 3-pixel border, text in the middle.
  const ScreenBox title = BoxOf(WinWindowFromID(dialog_, FID_TITLEBAR));
  EXPECT_EQ(title.y1, d.y1 - 3);
  EXPECT_EQ(title.y1 - title.y0, WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR));
  // Column x0 + 4 lies left of the centred caption, so it must show the plain band over the full
  // height.
  for (long y = title.y0; y < title.y1; ++y) EXPECT_EQ(At(fb, title.x0 + 4, y), os2::pm::colour::ActiveTitle) << y;
  EXPECT_GT(Inked(fb, title, os2::pm::colour::ActiveTitleText, os2::pm::colour::ActiveTitle), 20);
  // Below the title bar, the dialog's background.
  EXPECT_EQ(At(fb, d.x0 + 4, title.y0 - 2), os2::pm::colour::Face);
}

TEST_F(Render, PushButtonsShowDefaultBevelAndDisabledText) {
  const os2::pm::Framebuffer fb = os2::pm::RenderScreen();
  const ScreenBox ok = Control(Default);
  const long midY = (ok.y0 + ok.y1) / 2;
  EXPECT_EQ(At(fb, ok.x0, midY), os2::pm::colour::Black);      // the default button's frame
  EXPECT_EQ(At(fb, ok.x0 + 1, midY), os2::pm::colour::Light);  // then the lit edge
  EXPECT_EQ(At(fb, ok.x1 - 2, midY), os2::pm::colour::Dark);   // and the shaded one
  EXPECT_EQ(At(fb, ok.x0 + 4, ok.y0 + 4), os2::pm::colour::Face);
  // Three pixels are cut from every side so that the black default frame and the bevel are not
  // counted as text.
  const ScreenBox okFace{ok.x0 + 3, ok.y0 + 3, ok.x1 - 3, ok.y1 - 3};
  EXPECT_GT(Inked(fb, okFace, os2::pm::colour::Text, os2::pm::colour::Face), 10);
  // The text is centred: as much face left of its first ink as right of its last.
  long first = okFace.x1, last = okFace.x0;
  // first and last start at opposite ends of the face and close in on the ink from there.
  for (long x = okFace.x0; x < okFace.x1; ++x)
    for (long y = okFace.y0; y < okFace.y1; ++y)
      if (IsInk(At(fb, x, y), os2::pm::colour::Text, os2::pm::colour::Face)) first = std::min(first, x), last = std::max(last, x);
  // The last column inside is x1 - 1. Two pixels of difference are allowed for rounding and for
  // blank columns at the sides of the letters.
  EXPECT_LE(std::abs((first - ok.x0) - (ok.x1 - 1 - last)), 2);

  const ScreenBox back = Control(Disabled);
  EXPECT_EQ(At(fb, back.x0, (back.y0 + back.y1) / 2), os2::pm::colour::Light);  // no default frame
  const ScreenBox backFace{back.x0 + 3, back.y0 + 3, back.x1 - 3, back.y1 - 3};
  // A disabled button's text changes colour entirely, so no pixel may come near the normal text
  // colour while the shadow colour must be present.
  EXPECT_EQ(Inked(fb, backFace, os2::pm::colour::Text, os2::pm::colour::Face), 0);
  EXPECT_GT(Inked(fb, backFace, os2::pm::colour::Shadow, os2::pm::colour::Face), 10);
}

TEST_F(Render, RadioButtonsAndCheckBoxesShowTheirState) {
  const os2::pm::Framebuffer fb = os2::pm::RenderScreen();
  auto [onX, onY] = MarkCentre(Control(RadioOn));
  auto [offX, offY] = MarkCentre(Control(RadioOff));
  EXPECT_EQ(At(fb, onX, onY), os2::pm::colour::Black);
  EXPECT_EQ(At(fb, offX, offY), os2::pm::colour::Field);
  // Counts black in the 8 x 8 pixels around the mark's centre. A tick need not pass through the
  // centre itself, so one pixel would not be enough here.
  const auto tick = [&](ULONG id) {
    auto [x, y] = MarkCentre(Control(id));
    return Count(fb, {x - 4, y - 4, x + 4, y + 4}, os2::pm::colour::Black);
  };
  EXPECT_GT(tick(CheckOn), 8);
  EXPECT_EQ(tick(CheckOff), 0);

  // Checking the other radio button of the group moves the dot.
  WinSendDlgItemMsg(dialog_, RadioOn, BM_SETCHECK, MPFROMSHORT(0), MPVOID);
  // Both buttons are set by message, one cleared and one checked, so the test does not depend on
  // the group clearing the other button by itself.
  WinSendDlgItemMsg(dialog_, RadioOff, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
  const os2::pm::Framebuffer after = os2::pm::RenderScreen();
  EXPECT_EQ(At(after, onX, onY), os2::pm::colour::Field);
  EXPECT_EQ(At(after, offX, offY), os2::pm::colour::Black);
}

TEST_F(Render, TextsStayInsideTheirControlsAndWrap) {
  const os2::pm::Framebuffer fb = os2::pm::RenderScreen();
  const ScreenBox wrapped = Control(Wrapped);
  const long lineHeight = os2::pm::font::LineHeight;
  // Ink on each of the first lines, none right of the control (nothing else is drawn there).
  for (long line = 0; line < 3; ++line)
    EXPECT_GT(Inked(fb, {wrapped.x0, wrapped.y1 - (line + 1) * lineHeight, wrapped.x1, wrapped.y1 - line * lineHeight},
                    os2::pm::colour::Text, os2::pm::colour::Face),
              20)
        << line;
  EXPECT_EQ(Inked(fb, {wrapped.x1, wrapped.y0, wrapped.x1 + 20, wrapped.y1}, os2::pm::colour::Text, os2::pm::colour::Face), 0);

  // Centred both ways; the bold face inks more than the same text in the normal face.
  const ScreenBox mid = Control(CentredText);
  // y grows upwards, so top collects the largest y and bottom the smallest; each starts at the
  // opposite edge of the box.
  long first = mid.x1, last = mid.x0, top = mid.y0, bottom = mid.y1;
  for (long y = mid.y0; y < mid.y1; ++y)
    for (long x = mid.x0; x < mid.x1; ++x)
      if (IsInk(At(fb, x, y), os2::pm::colour::Text, os2::pm::colour::Face))
        first = std::min(first, x), last = std::max(last, x), top = std::max(top, y), bottom = std::min(bottom, y);
  // Fails if there was no ink at all, in which case first would still be at the right edge and the
  // centring sums below would mean nothing.
  ASSERT_LT(first, last);
  EXPECT_LE(std::abs((first - mid.x0) - (mid.x1 - 1 - last)), 2);
  // The vertical allowance is larger because "Mid" has no descenders: the space kept below the
  // baseline stays blank and the ink sits above the middle.
  EXPECT_LE(std::abs((bottom - mid.y0) - (mid.y1 - 1 - top)), 4);
  const long boldInk = Inked(fb, mid, os2::pm::colour::Text, os2::pm::colour::Face);
  const char normal[] = "9.WarpSans";
  // The size includes the terminating zero, which belongs to the value of a string parameter. The
  // font set here takes the place of the bold one from the template.
  WinSetPresParam(WinWindowFromID(dialog_, CentredText), PP_FONTNAMESIZE, sizeof normal, const_cast<char*>(normal));
  EXPECT_LT(Inked(os2::pm::RenderScreen(), mid, os2::pm::colour::Text, os2::pm::colour::Face), boldInk);

  // A hidden control is not drawn.
  WinShowWindow(WinWindowFromID(dialog_, Wrapped), FALSE);
  // The rectangle was taken before the control was hidden, so the same area is counted again.
  EXPECT_EQ(Inked(os2::pm::RenderScreen(), wrapped, os2::pm::colour::Text, os2::pm::colour::Face), 0);
}

// A text whose box reaches under the title bar (as the question dialog's template puts it) is
// laid out below the title bar: its first line shows.
TEST_F(Render, ATextUnderTheTitleBarStartsBelowIt) {
  SWP dialog{};
  WinQueryWindowPos(dialog_, &dialog);
  const ScreenBox title = BoxOf(WinWindowFromID(dialog_, FID_TITLEBAR));
  // With a height of 30 and its bottom at cy - 30, the text's box ends exactly at the dialog's top
  // edge, behind the border and the title bar. Id 40 is not used by the template.
  HWND text = WinCreateWindow(dialog_, WC_STATIC, "Top line", WS_VISIBLE | SS_TEXT | DT_LEFT | DT_TOP, 10,
                              dialog.cy - 30, 200, 30, dialog_, HWND_BOTTOM, 40, nullptr, nullptr);
  ASSERT_NE(text, 0u);
  const ScreenBox box = BoxOf(text);
  ASSERT_GT(box.y1, title.y0);  // the box's top is under the title bar
  const os2::pm::Framebuffer fb = os2::pm::RenderScreen();
  // The strip is one line high and touches the title bar from below, so the text must start right
  // there and not merely appear somewhere in its box.
  EXPECT_GT(Inked(fb, {box.x0, title.y0 - os2::pm::font::LineHeight, box.x1, title.y0}, os2::pm::colour::Text,
                  os2::pm::colour::Face),
            10);
  WinDestroyWindow(text);
}

TEST_F(Render, GroupBoxBitmapEntryFieldSliderAndContainer) {
  HWND container = WinWindowFromID(dialog_, ContainerControl);
  const ScreenBox field = Control(ContainerControl);
  const ScreenBox records{field.x0 + 2, field.y0 + 2, field.x1 - 2, field.y1 - 2};  // inside the sunken edge
  // The empty container is checked first, so that ink found after the insertion can only come from
  // the record.
  EXPECT_EQ(Inked(os2::pm::RenderScreen(), records, os2::pm::colour::Text, os2::pm::colour::Field), 0);
  auto* record =
      static_cast<PRECORDCORE>(PVOIDFROMMR(WinSendMsg(container, CM_ALLOCRECORD, MPFROMLONG(0), MPFROMSHORT(1))));
  ASSERT_NE(record, nullptr);
  // The record stores pointers to this buffer, so it has to outlive the rendering below.
  char name[] = "Record";
  // Icon, text and name all point at the same string, so the result does not depend on which of
  // them the container's view displays.
  record->pszIcon = record->pszText = record->pszName = name;
  // Appends the single record at the top level: no parent record, placed after the existing ones,
  // with a repaint requested.
  RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMA_TOP, 1};
  WinSendMsg(container, CM_INSERTRECORD, MPFROMP(record), MPFROMP(&ri));
  WinSendDlgItemMsg(dialog_, SliderControl, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                    MPFROMLONG(2));

  const os2::pm::Framebuffer fb = os2::pm::RenderScreen();
  EXPECT_GT(Inked(fb, records, os2::pm::colour::Text, os2::pm::colour::Field), 10);

  const ScreenBox group = Control(GroupBox);
  EXPECT_EQ(At(fb, group.x0, (group.y0 + group.y1) / 2), os2::pm::colour::Shadow);  // etched edge
  EXPECT_EQ(At(fb, group.x0 + 1, (group.y0 + group.y1) / 2), os2::pm::colour::Light);
  // Limited to the first 40 pixels of the top line, where the title stands, so the radio button
  // texts inside the group are not counted.
  EXPECT_GT(Inked(fb, {group.x0, group.y1 - os2::pm::font::LineHeight, group.x0 + 40, group.y1}, os2::pm::colour::Text, os2::pm::colour::Face), 10);  // its title

  const ScreenBox bitmap = Control(BitmapControl);
  EXPECT_EQ(At(fb, bitmap.x0, bitmap.y1 - 1), PictureColour);  // top-left corner of the picture
  // The picture is drawn unscaled from the control's top left corner, so its 8 x 8 pixels end at
  // x0 + 7 and y1 - 8. The next pixel on the diagonal is still inside the larger control but must
  // not have the picture's colour.
  EXPECT_EQ(At(fb, bitmap.x0 + 7, bitmap.y1 - 8), PictureColour);
  EXPECT_NE(At(fb, bitmap.x0 + 8, bitmap.y1 - 9), PictureColour);

  const ScreenBox entry = Control(EntryField);
  EXPECT_EQ(At(fb, entry.x0, entry.y0 + 3), os2::pm::colour::Shadow);  // sunken edge
  EXPECT_EQ(At(fb, entry.x1 - 3, (entry.y0 + entry.y1) / 2), os2::pm::colour::Field);
  EXPECT_GT(Inked(fb, entry, os2::pm::colour::Text, os2::pm::colour::Field), 10);

  // The shaft (220 pixels, centred) is filled from its start to the arm at 2 x 55 pixels.
  const ScreenBox slider = Control(SliderControl);
  // The control is 188 units or 282 pixels wide, which leaves (282 - 220) / 2 = 31 pixels on
  // either side of the shaft. Offsets 50 and 100 lie before the arm at 110, and 170 lies beyond
  // it.
  const long start = slider.x0 + (slider.x1 - slider.x0 - 220) / 2, midY = (slider.y0 + slider.y1) / 2;
  EXPECT_EQ(At(fb, start + 50, midY), os2::pm::colour::Ribbon);
  EXPECT_EQ(At(fb, start + 100, midY), os2::pm::colour::Ribbon);
  EXPECT_EQ(At(fb, start + 170, midY), os2::pm::colour::Field);
  EXPECT_EQ(At(fb, start + 110, midY), os2::pm::colour::Face);  // the arm
}

TEST_F(Render, TheLastRaisedWindowIsOnTopAndActive) {
  HWND cover = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DismissingProc, NULLHANDLE, CoverDialog, nullptr);
  ASSERT_NE(cover, 0u);
  // Neither SWP_MOVE nor SWP_SIZE is given, so the four zeros are ignored and the cover keeps the
  // place and size from its template.
  WinSetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
  // The cover reaches past the dialog's right edge; its left part lies over the dialog.
  const ScreenBox dialog = BoxOf(dialog_);
  const ScreenBox under = BoxOf(WinWindowFromID(dialog_, FID_TITLEBAR));
  const ScreenBox coverTitle = BoxOf(WinWindowFromID(cover, FID_TITLEBAR));
  // These three checks secure the layout the pixel tests need: the cover's title bar starts over
  // the dialog, ends beyond it, and lies below the dialog's top edge. If a template changes, the
  // test stops here instead of failing on colours.
  ASSERT_LT(coverTitle.x0 + 4, dialog.x1);
  ASSERT_GT(coverTitle.x1 - 4, dialog.x1);
  ASSERT_LT(coverTitle.y1, dialog.y1);
  os2::pm::Framebuffer fb = os2::pm::RenderScreen();
  EXPECT_EQ(At(fb, coverTitle.x0 + 4, coverTitle.y0 + 4), os2::pm::colour::ActiveTitle);
  EXPECT_EQ(At(fb, coverTitle.x1 - 4, coverTitle.y0 + 4), os2::pm::colour::ActiveTitle);
  EXPECT_EQ(At(fb, under.x0 + 4, under.y0 + 4), os2::pm::colour::InactiveTitle);

  // Raising the dialog again brings it back over the cover's left part.
  WinSetWindowPos(dialog_, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
  // The raise passed SWP_ZORDER without SWP_ACTIVATE, yet the title colours are expected to swap:
  // the topmost dialog is the one drawn as active.
  fb = os2::pm::RenderScreen();
  EXPECT_EQ(At(fb, under.x0 + 4, under.y0 + 4), os2::pm::colour::ActiveTitle);
  // The dialog has no control at this point, so its plain background shows where the cover's title
  // was.
  EXPECT_EQ(At(fb, coverTitle.x0 + 4, coverTitle.y0 + 4), os2::pm::colour::Face);
  EXPECT_EQ(At(fb, coverTitle.x1 - 4, coverTitle.y0 + 4), os2::pm::colour::InactiveTitle);
  WinDestroyWindow(cover);
}

TEST_F(Render, AWholeScreenSurvivesThePngRoundTrip) {
  const os2::pm::Framebuffer fb = os2::pm::RenderScreen();
  const std::vector<uint8_t> png = os2::pm::EncodePng(fb);
  const os2::pm::Framebuffer back = DecodePng(png);
  ASSERT_EQ(back.width, fb.width);
  ASSERT_EQ(back.height, fb.height);
  // Compared inside EXPECT_TRUE, so a mismatch does not print two lists of 1024 x 768 pixels.
  EXPECT_TRUE(back.pixels == fb.pixels);
  const os2::pm::Framebuffer libpng = ReadWithLibpng(png);
  ASSERT_EQ(libpng.width, fb.width);
  EXPECT_TRUE(libpng.pixels == fb.pixels);
}

// ---- the script driver's shots ----------------------------------------------------------------

class Shots : public pmtest::PmTest {
 protected:
  void SetUp() override {
    PmTest::SetUp();
    // The process id keeps test processes running side by side in one directory apart; a leftover
    // directory with the same id is cleared before use.
    dir_ = std::filesystem::current_path() / ("pm-shots-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // The variable belongs to the whole process, so it is removed here; otherwise later dialogs in
  // the same run would go on saving pictures.
  void TearDown() override {
    ::unsetenv("OS2_SHOTS");
    std::filesystem::remove_all(dir_);
    PmTest::TearDown();
  }
  // The script has to be in place before WinDlgBox, which does not return until the dialog is
  // dismissed. The result is the id of the button that ended it.
  ULONG Run(const std::string& script) {
    os2::pm::UseScriptText(script, "shots.answers");
    return WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, DismissingProc, NULLHANDLE, RenderDialog, nullptr);
  }
  std::filesystem::path dir_;
};

TEST_F(Shots, ShotStepSavesTheScreenAndRecordsIt) {
  const std::string file = (dir_ / "page.png").string();
  EXPECT_EQ(Run("expect 730\nshot " + file + "\nclick 1\n"), 1u);
  const os2::pm::Framebuffer shot = DecodePng(ReadFile(file));
  ASSERT_EQ(shot.width, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN));
  ASSERT_EQ(shot.height, WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN));
  // The dialog (at 150, 100 on the screen, 450 x 400) was on it with its active title bar.
  EXPECT_EQ(shot.at(160, shot.height - (100 + 400 - 3 - 2)), os2::pm::colour::ActiveTitle);
  // Row 768 - 200 is y = 199, level with the dialog, and x = 140 is ten pixels left of its edge at
  // 150.
  EXPECT_EQ(shot.at(140, shot.height - 200), os2::pm::colour::Desktop);

  auto lines = TranscriptLines();
  auto events = LinesWith(lines, R"("event":"shot")");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], R"({"event":"shot","file":")" + file + R"(","width":1024,"height":768})");
  auto step = LinesWith(lines, R"("text":"shot )");
  ASSERT_EQ(step.size(), 1u);
  // The step is written to the transcript before it is carried out, so its line must come ahead of
  // the event reporting the outcome.
  EXPECT_LT(std::find(lines.begin(), lines.end(), step[0]), std::find(lines.begin(), lines.end(), events[0]));
}

TEST_F(Shots, AShotThatCannotBeWrittenIsRecordedAndTheScriptGoesOn) {
  const std::string file = (dir_ / "missing" / "page.png").string();
  // The directory "missing" is never created, so the write has to fail. The result 1 shows that
  // the click after it was still carried out.
  EXPECT_EQ(Run("shot " + file + "\nclick 1\n"), 1u);
  EXPECT_FALSE(std::filesystem::exists(file));
  auto events = LinesWith(TranscriptLines(), R"("event":"shot")");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], R"({"event":"shot","file":")" + file + R"(","error":"cannot write )" + file + R"("})");
}

TEST_F(Shots, Os2ShotsSavesEachDialogWhenItFirstWaits) {
  // The directory is not created here; the driver has to make it, or the listing below would
  // throw.
  const std::filesystem::path shots = dir_ / "auto";
  ::setenv("OS2_SHOTS", shots.c_str(), 1);
  // The dialog waits three times (before each step); only the first wait is pictured.
  EXPECT_EQ(Run("check 13\nuncheck 13\nclick 1\n"), 1u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(shots))
    names.push_back(entry.path().filename().string());
  // Comparing the whole list also proves that the second and third waits left no picture behind.
  EXPECT_EQ(names, std::vector<std::string>{"001-730.png"});
  const os2::pm::Framebuffer shot = DecodePng(ReadFile(shots / "001-730.png"));
  EXPECT_EQ(shot.width, 1024);
}

// The transcript marks a control whose text the picture cuts off, and only such a control.
TEST_F(Shots, AControlWhoseTextDoesNotFitIsMarkedClipped) {
  EXPECT_EQ(Run("click 1\n"), 1u);
  auto dialogs = LinesWith(TranscriptLines(), R"("event":"dialog")");
  ASSERT_FALSE(dialogs.empty());
  const std::string& event = dialogs[0];
  // Cuts one control's entry out of the event line, from its id to the next closing brace. The
  // comma after the number matters: without it, looking for id 1 would also match 10 or 12.
  const auto control = [&](ULONG id) {
    const size_t at = event.find("{\"id\":" + std::to_string(id) + ",");
    return at == std::string::npos ? std::string() : event.substr(at, event.find('}', at) - at);
  };
  EXPECT_NE(control(TooLong).find(R"("clipped":true)"), std::string::npos) << control(TooLong);
  for (ULONG id : {Default, Disabled, RadioOn, CheckOn, Wrapped, CentredText, GroupBox})
    EXPECT_EQ(control(id).find("clipped"), std::string::npos) << control(id);
}

// Message boxes are sized to their text: wider with a longer line up to a limit, then wrapped
// and taller; the buttons centred below, the icon left of the text.
class MessageBoxes : public Shots {
 protected:
  // The frame is measured from the picture, because the box and its window are gone by the time
  // WinMessageBox returns.
  struct Shown {
    ScreenBox frame;
    os2::pm::Framebuffer shot;
    std::string event;
  };
  Shown Show(const std::string& text, ULONG style) {
    const std::string file = (dir_ / "box.png").string();
    os2::pm::UseScriptText("shot " + file + "\nanswer ok\n", "box.answers");
    // The old transcript is deleted and the file set again, so the event read below belongs to
    // this box and not to an earlier call in the same test.
    std::filesystem::remove(transcript_);
    os2::emu::SetTranscriptFile(transcript_);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text.c_str(), "Caption", 0, style), static_cast<ULONG>(MBID_OK));
    Shown shown;
    shown.shot = DecodePng(ReadFile(file));
    const os2::pm::Framebuffer& fb = shown.shot;
    ScreenBox& f = shown.frame;
    // Starts inside out, so the first pixel that is not desktop sets all four edges. x + 1 and y +
    // 1 keep the upper bounds exclusive. The message box must be the only thing on the screen for
    // this to measure it.
    f = {fb.width, fb.height, -1, -1};
    for (long y = 0; y < fb.height; ++y)
      for (long x = 0; x < fb.width; ++x)
        if (At(fb, x, y) != os2::pm::colour::Desktop)
          f = {std::min(f.x0, x), std::min(f.y0, y), std::max(f.x1, x + 1), std::max(f.y1, y + 1)};
    auto boxes = LinesWith(TranscriptLines(), R"("event":"msgbox")");
    if (!boxes.empty()) shown.event = boxes.back();
    return shown;
  }
  static uint32_t At(const os2::pm::Framebuffer& fb, long x, long y) { return fb.at(x, fb.height - 1 - y); }
};

TEST_F(MessageBoxes, SizeFollowsTheTextThenWraps) {
  const std::string sentence = "This sentence makes the message box wider. ";
  const Shown small = Show("Short.", MB_OK | MB_INFORMATION);
  const Shown wider = Show(sentence, MB_OK | MB_INFORMATION);
  std::string longText;
  // Eight copies of the 43-character sentence pass the width limit, and the doubled text after it
  // shows that from there on only the height grows.
  for (int i = 0; i < 8; ++i) longText += sentence;
  const Shown wrapped = Show(longText, MB_OK | MB_INFORMATION);
  const Shown longer = Show(longText + longText, MB_OK | MB_INFORMATION);
  const auto width = [](const Shown& s) { return s.frame.x1 - s.frame.x0; };
  const auto height = [](const Shown& s) { return s.frame.y1 - s.frame.y0; };
  ASSERT_GT(width(small), 0);
  EXPECT_GT(width(wider), width(small));
  EXPECT_GT(width(wrapped), width(wider));
  EXPECT_EQ(width(longer), width(wrapped));  // the limit
  // Both texts fit on one line, so the height must not change with the width.
  EXPECT_EQ(height(small), height(wider));
  EXPECT_GT(height(longer), height(wrapped));
  EXPECT_GT(height(wrapped), height(wider));
  for (const Shown* s : {&small, &wider, &wrapped, &longer}) {
    EXPECT_EQ(s->event.find("clipped"), std::string::npos) << s->event;
    // Centred on the screen.
    EXPECT_LE(std::abs(s->frame.x0 - (s->shot.width - s->frame.x1)), 1);
    // The OK button (the default: a black frame) centred in the box.
    long left = s->frame.x1, right = s->frame.x0;
    // The band from 4 to 40 pixels above the lower edge holds the button; the inset leaves out the
    // box's own border. Black text on the button lies within its frame and so does not move the
    // outer limits.
    for (long y = s->frame.y0 + 4; y < s->frame.y0 + 40; ++y)
      for (long x = s->frame.x0 + 4; x < s->frame.x1 - 4; ++x)
        if (At(s->shot, x, y) == os2::pm::colour::Black) left = std::min(left, x), right = std::max(right, x);
    ASSERT_LT(left, right);
    EXPECT_LE(std::abs((left - s->frame.x0) - (s->frame.x1 - 1 - right)), 1);
    // The information sign's disc at the left, level with the top of the text.
    long disc = 0;
    // Counts one exact colour in the 56 x 80 pixels at the upper left; a sign placed in the middle
    // of a tall box would fall outside for the longer texts.
    for (long y = s->frame.y1 - 80; y < s->frame.y1; ++y)
      for (long x = s->frame.x0; x < s->frame.x0 + 56; ++x) disc += At(s->shot, x, y) == 0x0040C0;
    EXPECT_GT(disc, 200);
  }
}

TEST_F(MessageBoxes, AWordWiderThanTheLimitIsMarkedClipped) {
  // Two hundred letters without a blank offer no place to break, so the word keeps its line and
  // runs past the widest box allowed.
  const Shown box = Show("Unbreakable:" + std::string(200, 'W'), MB_OK);
  EXPECT_NE(box.event.find(R"("clipped":true)"), std::string::npos) << box.event;
}

}  // namespace
