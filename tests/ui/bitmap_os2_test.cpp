// The OS/2 2.x bitmap and colour icon formats of the program's pictures and icons.
#include "os2/pm/bitmap_os2.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ui/resources/art.h"
#include "ui/resources/encoded_art.h"

namespace {

using namespace os2::pm::bitmap;

// The pixels are one byte each in row order with the bottom row first, so {5, 5, 5, 5, 1, 2, 3, 3}
// at 4 x 2 has the fives at the foot. Nothing checks that the vector holds width * height bytes;
// the caller must see to it.
Image SmallImage(uint32_t width, uint32_t height, std::vector<uint8_t> pixels) {
  Image image;
  image.width = width;
  image.height = height;
  image.palette.assign(4, Rgb2{1, 2, 3, 0});
  image.pixels = std::move(pixels);
  return image;
}

// Copies the value out with memcpy because the offset need not be aligned for T: the info header
// starts at byte 14. T must be trivially copyable, and at + sizeof(T) must not pass the end of the
// vector, since no bound is checked.
template <typename T>
T ReadAt(const std::vector<uint8_t>& bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

TEST(Rle8, EncodesRunsAbsoluteBlocksAndLineEnds) {
  // Bottom row: one run of four; top row: four different-ish bytes, too short for runs.
  std::vector<uint8_t> rle = CompressRle8(std::vector<uint8_t>{5, 5, 5, 5, 1, 2, 3, 3}.data(), 4, 2);
  // 4,5 is the run and 0,0 ends the line. 0,4 opens an absolute block of four bytes, in which the
  // pair 3,3 stays literal. The last row ends with 0,1, the end of the bitmap, and has no 0,0 of
  // its own.
  EXPECT_EQ(rle, (std::vector<uint8_t>{4, 5, 0, 0, 0, 4, 1, 2, 3, 3, 0, 1}));
  // An odd absolute block is padded to a 16-bit boundary; a literal pair goes out as two runs.
  rle = CompressRle8(std::vector<uint8_t>{7, 8, 9, 6, 6, 6, 1, 2}.data(), 8, 1);
  // 7,8,9 take a zero pad byte after them, then 3,6 is the run. The final 1,2 cannot be an
  // absolute block of two, because 0,2 is the delta code; hence the runs 1,1 and 1,2.
  EXPECT_EQ(rle, (std::vector<uint8_t>{0, 3, 7, 8, 9, 0, 3, 6, 1, 1, 1, 2, 0, 1}));
}

TEST(Rle8, LongRunsAreSplitAt255) {
  std::vector<uint8_t> row(300, 9);
  std::vector<uint8_t> rle = CompressRle8(row.data(), 300, 1);
  // A run's count is a single byte, so 300 equal pixels become 255 + 45.
  EXPECT_EQ(rle, (std::vector<uint8_t>{255, 9, 45, 9, 0, 1}));
}

TEST(Rle8, ExpandsDeltaAndEarlyLineEnd) {
  // 4 x 3: row 0 "1 1" then end of line, delta (2, 1) to row 2 column 2, run of two 7s.
  const uint8_t data[] = {2, 1, 0, 0, 0, 2, 2, 1, 2, 7, 0, 1};
  std::vector<uint8_t> pixels;
  ASSERT_EQ(ExpandRle8(data, sizeof data, 4, 3, pixels), DecodeStatus::Ok);
  // The run lands at index 2 * 4 + 2 = 10. Pixels that the line end and the delta skip must read
  // as 0, although no code in the stream writes them.
  EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 7, 7}));
}

struct BadStream {
  const char* what;
  std::vector<uint8_t> data;
  DecodeStatus expected;
};

TEST(Rle8, RefusesStreamsThatLeaveThePicture) {
  // Each stream is expanded as a 4 x 2 picture. Two line ends put the position on row 2, past rows
  // 0 and 1, so even a run of one pixel is refused there. The last case fills both rows completely
  // and still fails, because the closing 0,1 is required.
  const BadStream cases[] = {
      {"run longer than the row", {5, 1, 0, 1}, DecodeStatus::BadRunLength},
      {"absolute block longer than the row", {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}, DecodeStatus::BadRunLength},
      {"absolute block cut off", {0, 3, 1, 2}, DecodeStatus::Truncated},
      {"delta beyond the right edge", {0, 2, 5, 0, 0, 1}, DecodeStatus::BadRunLength},
      {"delta beyond the top", {0, 2, 0, 3, 0, 1}, DecodeStatus::BadRunLength},
      {"delta without its bytes", {0, 2, 1}, DecodeStatus::Truncated},
      {"pixels after the last line", {0, 0, 0, 0, 1, 1, 0, 1}, DecodeStatus::BadRunLength},
      {"no end-of-bitmap code", {4, 1, 0, 0, 4, 1}, DecodeStatus::MissingEnd},
  };
  for (const BadStream& c : cases) {
    std::vector<uint8_t> pixels;
    EXPECT_EQ(ExpandRle8(c.data.data(), c.data.size(), 4, 2, pixels), c.expected) << c.what;
  }
}

TEST(BitmapFile, HeadersOfACompressedPicture) {
  const Image image = art::SidePicture(316);
  const std::vector<uint8_t> file = EncodeBitmapRle8(image);
  const auto header = ReadAt<BitmapFileHeader2>(file, 0);
  const auto info = ReadAt<BitmapInfoHeader2>(file, sizeof header);
  // The unary plus makes a temporary copy of the field. The test macros take their arguments by
  // reference, which cannot be bound to a member of a packed structure.
  EXPECT_EQ(+header.usType, 0x4D42);
  EXPECT_EQ(+header.offBits, 14u + 64u + 256u * 4u);
  EXPECT_EQ(+info.cbFix, 64u);
  EXPECT_EQ(+info.cx, 100u);
  EXPECT_EQ(+info.cy, 275u);
  EXPECT_EQ(+info.cPlanes, 1);
  EXPECT_EQ(+info.cBitCount, 8);
  EXPECT_EQ(+info.ulCompression, BCA_RLE8);
  // cbImage counts the compressed data alone, without the two headers and the colour table that
  // lie before offBits.
  EXPECT_EQ(+info.cbImage, file.size() - header.offBits);
  EXPECT_EQ(+info.cclrUsed, 256u);
}

TEST(BitmapFile, EveryPagePictureSurvivesBothEncodings) {
  for (uint32_t id = 316; id <= 323; ++id) {
    const Image image = art::SidePicture(id);
    ASSERT_EQ(image.pixels.size(), 100u * 275u);
    const std::vector<uint8_t> rle = EncodeBitmapRle8(image);
    const std::vector<uint8_t> plain = EncodeBitmapUncompressed(image);
    EXPECT_LT(rle.size(), plain.size() / 2) << id;  // the art is drawn to compress well
    for (const auto* file : {&rle, &plain}) {
      Image back;
      ASSERT_EQ(DecodeBitmap(file->data(), file->size(), back), DecodeStatus::Ok) << id;
      EXPECT_EQ(back.width, 100u);
      EXPECT_EQ(back.height, 275u);
      EXPECT_EQ(back.pixels, image.pixels) << id;
      // The sizes must agree before the memcmp below, which would otherwise read past the end of
      // the shorter palette.
      ASSERT_EQ(back.palette.size(), image.palette.size());
      EXPECT_EQ(std::memcmp(back.palette.data(), image.palette.data(), image.palette.size() * 4), 0);
    }
  }
}

// The program carries its pictures encoded at build time: what a dialog loads is the drawing.
TEST(BitmapFile, TheProgramsResourcesAreItsDrawings) {
  for (uint32_t id = IDB_PICTURE_FIRST; id <= IDB_PICTURE_LAST; ++id) {
    // The table is indexed by distance from the first id, so its entries must follow the ids in
    // order and without gaps.
    const encoded_art::File& file = encoded_art::Pictures[id - IDB_PICTURE_FIRST];
    Image back;
    ASSERT_EQ(DecodeBitmap(file.data, file.size, back), DecodeStatus::Ok) << id;
    EXPECT_EQ(back.pixels, art::SidePicture(id).pixels) << id;
  }
  // The icons are compared as whole files, not as decoded pixels. A change to the drawing or to
  // the encoder's output therefore fails here until the embedded bytes are generated again.
  const std::vector<uint8_t> icon = EncodeColourIcon(art::WindowIcon(encoded_art::WindowIconSize));
  EXPECT_EQ(std::vector<uint8_t>(encoded_art::WindowIcon.data, encoded_art::WindowIcon.data + encoded_art::WindowIcon.size),
            icon);
  const std::vector<uint8_t> folder = EncodeColourIcon(art::FolderIcon(encoded_art::FolderIconSize));
  EXPECT_EQ(std::vector<uint8_t>(encoded_art::FolderLarge.data, encoded_art::FolderLarge.data + encoded_art::FolderLarge.size),
            folder);
}

TEST(BitmapFile, PicturesDifferFromPageToPage) {
  EXPECT_NE(art::SidePicture(316).pixels, art::SidePicture(317).pixels);
  // Drawing the same page twice must give the same pixels; the comparison with the embedded
  // pictures depends on that.
  EXPECT_EQ(art::SidePicture(320).pixels, art::SidePicture(320).pixels);
}

struct Corruption {
  const char* what;
  std::size_t offset;  // byte changed in the file of a 4 x 2 picture
  std::vector<uint8_t> bytes;
  DecodeStatus expected;
};

TEST(BitmapFile, CorruptHeadersAreRefused) {
  const std::vector<uint8_t> good = EncodeBitmapRle8(SmallImage(4, 2, {5, 5, 5, 5, 1, 2, 3, 3}));
  constexpr std::size_t info = 14;
  // Values are little-endian, and a patch replaces only the bytes listed. Byte 10 of the info
  // header is the third byte of the height, so 0xFF there makes 2 rows into 16711682. 0x2C, 0x01
  // is 300, above the 256 colours of an 8-bit picture. The image size becomes 255 where 12 bytes
  // follow. Width 3 leaves the headers valid, and the first run of 4 is what fails.
  const Corruption cases[] = {
      {"type", 0, {'X'}, DecodeStatus::NotBitmap},
      {"cbFix", info + 0, {12}, DecodeStatus::NotBitmap},
      {"planes", info + 12, {2}, DecodeStatus::Unsupported},
      {"4 bits per pixel", info + 14, {4}, DecodeStatus::Unsupported},
      {"RLE4", info + 16, {2}, DecodeStatus::Unsupported},
      {"zero width", info + 4, {0}, DecodeStatus::BadDimensions},
      {"huge height", info + 10, {0xFF}, DecodeStatus::BadDimensions},
      {"300 colours", info + 32, {0x2C, 0x01}, DecodeStatus::BadPalette},
      {"bits beyond the file", 10, {0xFF, 0xFF}, DecodeStatus::Truncated},
      {"image size beyond the file", info + 20, {0xFF}, DecodeStatus::Truncated},
      {"wider than the runs", info + 4, {3}, DecodeStatus::BadRunLength},
  };
  Image image;
  // The unchanged file has to decode first, so that each refusal below is due to the patched
  // bytes.
  ASSERT_EQ(DecodeBitmap(good.data(), good.size(), image), DecodeStatus::Ok);
  for (const Corruption& c : cases) {
    std::vector<uint8_t> bad = good;
    std::memcpy(bad.data() + c.offset, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(DecodeBitmap(bad.data(), bad.size(), image), c.expected) << c.what;
  }
  // The cuts fall inside the file header, after two entries of the colour table, and one byte
  // before the end, within the end-of-bitmap code. Which error is reported is left open.
  for (std::size_t cut : {std::size_t{10}, std::size_t{14 + 64 + 8}, good.size() - 1}) {
    EXPECT_NE(DecodeBitmap(good.data(), cut, image), DecodeStatus::Ok) << cut;
  }
}

TEST(ColourIcon, MaskAndColoursSurvive) {
  // A mask row of 32 pixels fills its 32 bits exactly, while one of 20 pixels needs 12 bits of
  // padding, so both row layouts are covered.
  for (const Icon& icon : {art::WindowIcon(32), art::FolderIcon(20)}) {
    const std::vector<uint8_t> file = EncodeColourIcon(icon);
    EXPECT_EQ(ReadAt<uint16_t>(file, 0), 0x4943);
    EXPECT_EQ(ReadAt<uint16_t>(file, 14 + 64 + 8), 0x4943);  // second header behind the mask's table
    Icon back;
    ASSERT_EQ(DecodeColourIcon(file.data(), file.size(), back), DecodeStatus::Ok);
    EXPECT_EQ(back.colour.pixels, icon.colour.pixels);
    EXPECT_EQ(back.opaque, icon.opaque);
  }
}

TEST(ColourIcon, TransparentPixelsSetTheAndPlane) {
  const Icon folder = art::FolderIcon(20);
  ASSERT_EQ(folder.opaque[0], 0);  // the lower-left corner lies below the folder's body
  const std::vector<uint8_t> file = EncodeColourIcon(folder);
  const auto mask = ReadAt<BitmapFileHeader2>(file, 0);
  const std::size_t stride = 4;                               // 20 one-bit pixels in a 32-bit row
  // The mask bitmap stacks two planes of 20 rows, so the AND plane starts 20 * 4 = 80 bytes after
  // the XOR plane. The top bit of a byte is its leftmost pixel. XOR 0 with AND 1 leaves the screen
  // unchanged, which is how a transparent pixel is stored.
  EXPECT_EQ(file[+mask.offBits] & 0x80, 0);                   // XOR plane, row 0
  EXPECT_EQ(file[+mask.offBits + 20 * stride] & 0x80, 0x80);  // AND plane, row 0
  std::vector<uint8_t> cut(file.begin(), file.end() - 1);
  Icon back;
  EXPECT_EQ(DecodeColourIcon(cut.data(), cut.size(), back), DecodeStatus::Truncated);
}

}  // namespace
