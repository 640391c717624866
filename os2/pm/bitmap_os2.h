// The OS/2 2.x bitmap file format (BITMAPFILEHEADER2 + BITMAPINFOHEADER2 + colour table + bits),
// 8 bits per pixel, uncompressed or run-length compressed (BCA_RLE8).
//
// It is the window system's own picture format: programs register bitmap and pointer resources
// in it (a program may make them with the encoder from pictures it draws), and the rendering
// display driver decodes them for bitmap statics, icons and container records. The decoder
// takes outside bytes and checks every bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace os2::pm::bitmap {

#pragma pack(push, 1)
struct BitmapFileHeader2 {
  uint16_t usType;  // 'BM' = 0x4D42
  uint32_t cbSize;  // size of the headers (file header + info header), as OS/2 writes it
  int16_t xHotspot;
  int16_t yHotspot;
  uint32_t offBits;  // file offset of the pixel data
};
struct BitmapInfoHeader2 {
  uint32_t cbFix;  // 64
  uint32_t cx;
  uint32_t cy;
  uint16_t cPlanes;    // 1
  uint16_t cBitCount;  // 8
  uint32_t ulCompression;
  uint32_t cbImage;  // bytes of pixel data
  uint32_t cxResolution;
  uint32_t cyResolution;
  uint32_t cclrUsed;  // colour table entries; 0 means 1 << cBitCount
  uint32_t cclrImportant;
  uint16_t usUnits;
  uint16_t usReserved;
  uint16_t usRecording;  // 0: bottom-up rows
  uint16_t usRendering;
  uint32_t cSize1;
  uint32_t cSize2;
  uint32_t ulColorEncoding;  // 0: RGB colour table
  uint32_t ulIdentifier;
};
struct Rgb2 {
  uint8_t bBlue;
  uint8_t bGreen;
  uint8_t bRed;
  uint8_t fcOptions;
};
#pragma pack(pop)
static_assert(sizeof(BitmapFileHeader2) == 14);
static_assert(sizeof(BitmapInfoHeader2) == 64);
static_assert(sizeof(Rgb2) == 4);

inline constexpr uint16_t BFT_BMAP = 0x4D42;
inline constexpr uint16_t BFT_COLORICON = 0x4943;  // 'CI'
inline constexpr uint32_t BCA_UNCOMP = 0;
inline constexpr uint32_t BCA_RLE8 = 1;

// An 8-bit picture: rows from the bottom up, `width` bytes each (no padding), one palette
// index per pixel.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Rgb2> palette;    // at most 256 entries
  std::vector<uint8_t> pixels;  // width * height
};

// A colour icon: the picture and where it is drawn (1 = opaque), both size x size, bottom-up.
struct Icon {
  Image colour;
  std::vector<uint8_t> opaque;
};

enum class DecodeStatus {
  Ok,
  Truncated,      // a header, the colour table or the bits end before their size
  NotBitmap,      // usType is not 'BM' or cbFix is not 64
  Unsupported,    // not 8 bits per pixel, planes not 1, or a compression other than the two
  BadDimensions,  // zero or too large a width or height
  BadPalette,     // more than 256 colours
  BadRunLength,   // a run or an absolute block leaves its row or the picture, bad delta
  MissingEnd,     // the compressed data ends without the end-of-bitmap code
};

// Whole file: headers, 256-entry (or shorter) colour table, then RLE8 data.
std::vector<uint8_t> EncodeBitmapRle8(const Image& image);
// The same file with uncompressed rows padded to 4 bytes.
std::vector<uint8_t> EncodeBitmapUncompressed(const Image& image);

// The RLE8 data alone for `image`'s pixels (encoded runs, absolute blocks, end of line, end of
// bitmap).
std::vector<uint8_t> CompressRle8(const uint8_t* pixels, uint32_t width, uint32_t height);
// Expands RLE8 data into width x height pixels (pixels skipped by a delta or an early end of
// line stay 0).
DecodeStatus ExpandRle8(const uint8_t* data, std::size_t size, uint32_t width, uint32_t height,
                        std::vector<uint8_t>& pixels);

DecodeStatus DecodeBitmap(const uint8_t* data, std::size_t size, Image& image);

// The OS/2 colour icon layout: two file headers back to back ('CI'), the first for the
// 1-bit mask bitmap of double height (lower half the XOR plane, upper half the AND plane; AND 1
// leaves the screen, AND 0 XOR 0 shows the colour pixel), the second for the 8-bit colour
// bitmap, then the mask bits and the colour bits (uncompressed rows padded to 4 bytes). The
// hot spot is the centre.
std::vector<uint8_t> EncodeColourIcon(const Icon& icon);
DecodeStatus DecodeColourIcon(const uint8_t* data, std::size_t size, Icon& icon);

}  // namespace os2::pm::bitmap
