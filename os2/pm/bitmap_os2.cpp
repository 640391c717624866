/*
 * Writes and reads 8-bit bitmaps and colour icons as byte vectors. The encoders append headers,
 * palette and pixel rows in file order, with offsets computed beforehand. The decoders share
 * ReadHeaders and ReadPalette and compare offsets and lengths with the bytes left before copying;
 * they fill the caller's object as they go, so its contents count only after Ok. Rows run
 * bottom-up in the file and in Image alike, so neither direction flips them.
 */
#include "os2/pm/bitmap_os2.h"

#include <algorithm>
#include <cstring>

namespace os2::pm::bitmap {
namespace {

// Pictures far larger than any side picture are refused so a corrupt header cannot make the
// decoder allocate gigabytes.
constexpr uint32_t MaxDimension = 8192;

// A zero count byte announces a code; the byte after it is 0, 1 or 2 for these three, or from 3 up
// the length of an absolute block.
constexpr uint8_t Escape = 0;
constexpr uint8_t EscapeEndOfLine = 0;
constexpr uint8_t EscapeEndOfBitmap = 1;
constexpr uint8_t EscapeDelta = 2;
constexpr uint32_t MaxRun = 255;
// An absolute block needs at least 3 bytes; shorter literal stretches go out as runs of 1 or 2.
constexpr uint32_t MinAbsolute = 3;

// Copies the object's bytes as they lie in memory, so the structs have to stay packed and the
// fields come out in the host's byte order.
template <typename T>
void Append(std::vector<uint8_t>& out, const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

BitmapInfoHeader2 InfoHeader(uint32_t cx, uint32_t cy, uint16_t bitCount, uint32_t compression, uint32_t imageBytes,
                             uint32_t colours) {
  BitmapInfoHeader2 info{};
  info.cbFix = sizeof info;
  info.cx = cx;
  info.cy = cy;
  info.cPlanes = 1;
  info.cBitCount = bitCount;
  info.ulCompression = compression;
  info.cbImage = imageBytes;
  info.cclrUsed = colours;
  info.cclrImportant = colours;
  return info;
}

BitmapFileHeader2 FileHeader(uint16_t type, uint32_t offBits, int16_t hotX = 0, int16_t hotY = 0) {
  BitmapFileHeader2 file{};
  file.usType = type;
  file.cbSize = sizeof(BitmapFileHeader2) + sizeof(BitmapInfoHeader2);
  file.xHotspot = hotX;
  file.yHotspot = hotY;
  file.offBits = offBits;
  return file;
}

constexpr std::size_t HeadersSize = sizeof(BitmapFileHeader2) + sizeof(BitmapInfoHeader2);

// The append order has to match offBits: with 256 colours the pixel data starts at 14 + 64 + 256 *
// 4 = 1102.
std::vector<uint8_t> WriteFile(const Image& image, uint32_t compression, const std::vector<uint8_t>& bits) {
  const uint32_t colours = static_cast<uint32_t>(image.palette.size());
  const auto offBits = static_cast<uint32_t>(HeadersSize + colours * sizeof(Rgb2));
  std::vector<uint8_t> out;
  out.reserve(offBits + bits.size());
  Append(out, FileHeader(BFT_BMAP, offBits));
  Append(out, InfoHeader(image.width, image.height, 8, compression, static_cast<uint32_t>(bits.size()), colours));
  for (const Rgb2& c : image.palette) Append(out, c);
  out.insert(out.end(), bits.begin(), bits.end());
  return out;
}

// Rounds a row up to whole 32-bit words: 5 pixels of 8 bits give (40 + 31) / 32 = 2 words, 8
// bytes; 32 pixels of 1 bit give 4 bytes.
std::size_t Stride(uint32_t width, uint32_t bitCount) {
  return ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4;
}

std::vector<uint8_t> PadRows8(const Image& image) {
  const std::size_t stride = Stride(image.width, 8);
  std::vector<uint8_t> bits(stride * image.height, 0);
  for (uint32_t y = 0; y < image.height; ++y)
    std::memcpy(&bits[y * stride], &image.pixels[static_cast<std::size_t>(y) * image.width], image.width);
  return bits;
}

// Reads a file header and its info header at `at`, checking the type and the fixed sizes.
DecodeStatus ReadHeaders(const uint8_t* data, std::size_t size, std::size_t at, uint16_t type, BitmapFileHeader2& file,
                         BitmapInfoHeader2& info) {
  // `at > size` is tested first, as size - at would wrap round otherwise.
  if (at > size || size - at < HeadersSize) return DecodeStatus::Truncated;
  std::memcpy(&file, data + at, sizeof file);
  std::memcpy(&info, data + at + sizeof file, sizeof info);
  if (file.usType != type || info.cbFix != sizeof info) return DecodeStatus::NotBitmap;
  if (info.cPlanes != 1) return DecodeStatus::Unsupported;
  // With both sides at most 8192 a picture has at most 67,108,864 pixels, so the size products in
  // the decoders stay within 32 bits.
  if (info.cx == 0 || info.cy == 0 || info.cx > MaxDimension || info.cy > MaxDimension)
    return DecodeStatus::BadDimensions;
  return DecodeStatus::Ok;
}

DecodeStatus ReadPalette(const uint8_t* data, std::size_t size, std::size_t at, const BitmapInfoHeader2& info,
                         std::vector<Rgb2>& palette) {
  // Callers check cBitCount before coming here, which keeps the shift in range: 8 gives 256
  // colours, 1 gives 2.
  uint32_t colours = info.cclrUsed == 0 ? (1u << info.cBitCount) : info.cclrUsed;
  if (colours > 256) return DecodeStatus::BadPalette;
  if (at > size || colours * sizeof(Rgb2) > size - at) return DecodeStatus::Truncated;
  palette.resize(colours);
  std::memcpy(palette.data(), data + at, colours * sizeof(Rgb2));
  return DecodeStatus::Ok;
}

// Length of the run of equal bytes starting at row[x], at most MaxRun.
uint32_t RunLength(const uint8_t* row, uint32_t x, uint32_t width) {
  uint32_t n = 1;
  while (x + n < width && n < MaxRun && row[x + n] == row[x]) ++n;
  return n;
}

// Writes n bytes that form no worthwhile run. Lengths 1 and 2 after an escape would read as end of
// bitmap and delta, so such leftovers become runs of one. For n = 257: a block of 255 with its two
// code bytes and a pad byte, then two runs, 262 bytes in all.
void EmitLiterals(std::vector<uint8_t>& out, const uint8_t* p, uint32_t n) {
  while (n > 0) {
    uint32_t chunk = std::min(n, MaxRun);
    if (chunk < MinAbsolute) {
      for (uint32_t i = 0; i < chunk; ++i) {
        out.push_back(1);
        out.push_back(p[i]);
      }
    } else {
      out.push_back(Escape);
      out.push_back(static_cast<uint8_t>(chunk));
      out.insert(out.end(), p, p + chunk);
      if (chunk & 1) out.push_back(0);  // absolute blocks end on a 16-bit boundary
    }
    p += chunk;
    n -= chunk;
  }
}

}  // namespace

// Scans each row for runs of 3 or more and leaves everything between them to EmitLiterals. The row
// 7 7 7 7 1 2 3 becomes 04 07 for the run and 00 03 01 02 03 00 for the rest, the last byte being
// padding. Runs do not cross rows.
std::vector<uint8_t> CompressRle8(const uint8_t* pixels, uint32_t width, uint32_t height) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<std::size_t>(y) * width;
    uint32_t x = 0;
    uint32_t literalStart = 0;
    while (x < width) {
      uint32_t run = RunLength(row, x, width);
      if (run >= MinAbsolute) {
        EmitLiterals(out, row + literalStart, x - literalStart);
        out.push_back(static_cast<uint8_t>(run));
        out.push_back(row[x]);
        x += run;
        literalStart = x;
      } else {
        // A run of 1 or 2 is left in the pending literal stretch, since literalStart stays where
        // it is.
        x += run;
      }
    }
    EmitLiterals(out, row + literalStart, width - literalStart);
    if (y + 1 < height) {
      out.push_back(Escape);
      out.push_back(EscapeEndOfLine);
    }
  }
  out.push_back(Escape);
  out.push_back(EscapeEndOfBitmap);
  return out;
}

// Replays the codes with a write position that keeps x <= width and y <= height, so the unsigned
// differences in the checks cannot wrap. Every run, block and delta is checked before it moves the
// position. Bytes after the end-of-bitmap code are ignored.
DecodeStatus ExpandRle8(const uint8_t* data, std::size_t size, uint32_t width, uint32_t height,
                        std::vector<uint8_t>& pixels) {
  pixels.assign(static_cast<std::size_t>(width) * height, 0);
  uint32_t x = 0;
  uint32_t y = 0;
  std::size_t i = 0;
  auto put = [&](uint8_t value) { pixels[static_cast<std::size_t>(y) * width + x++] = value; };
  while (i + 2 <= size) {
    uint8_t count = data[i];
    uint8_t value = data[i + 1];
    i += 2;
    if (count != Escape) {
      if (y >= height || count > width - x) return DecodeStatus::BadRunLength;
      for (uint8_t k = 0; k < count; ++k) put(value);
      continue;
    }
    switch (value) {
      case EscapeEndOfLine:
        x = 0;
        ++y;
        // y == height is let through, so an end of line after the last row is accepted; writing a
        // pixel there fails the y >= height test.
        if (y > height) return DecodeStatus::BadRunLength;
        break;
      case EscapeEndOfBitmap: return DecodeStatus::Ok;
      case EscapeDelta: {
        if (i + 2 > size) return DecodeStatus::Truncated;
        uint32_t dx = data[i];
        uint32_t dy = data[i + 1];
        i += 2;
        if (dx > width - x || dy > height - y) return DecodeStatus::BadRunLength;
        x += dx;
        y += dy;
        break;
      }
      default: {
        uint32_t n = value;
        // An odd block is followed by a pad byte, which must be present as well: 5 pixels take 6
        // bytes.
        std::size_t padded = n + (n & 1);
        if (padded > size - i) return DecodeStatus::Truncated;
        if (y >= height || n > width - x) return DecodeStatus::BadRunLength;
        for (uint32_t k = 0; k < n; ++k) put(data[i + k]);
        i += padded;
        break;
      }
    }
  }
  return DecodeStatus::MissingEnd;
}

std::vector<uint8_t> EncodeBitmapRle8(const Image& image) {
  return WriteFile(image, BCA_RLE8, CompressRle8(image.pixels.data(), image.width, image.height));
}

std::vector<uint8_t> EncodeBitmapUncompressed(const Image& image) {
  return WriteFile(image, BCA_UNCOMP, PadRows8(image));
}

DecodeStatus DecodeBitmap(const uint8_t* data, std::size_t size, Image& image) {
  BitmapFileHeader2 file;
  BitmapInfoHeader2 info;
  if (DecodeStatus s = ReadHeaders(data, size, 0, BFT_BMAP, file, info); s != DecodeStatus::Ok) return s;
  if (info.cBitCount != 8) return DecodeStatus::Unsupported;
  if (info.ulCompression != BCA_UNCOMP && info.ulCompression != BCA_RLE8) return DecodeStatus::Unsupported;
  if (DecodeStatus s = ReadPalette(data, size, HeadersSize, info, image.palette); s != DecodeStatus::Ok) return s;
  // The pixel data may start beyond the palette but not inside the headers or palette.
  if (file.offBits < HeadersSize + image.palette.size() * sizeof(Rgb2) || file.offBits > size)
    return DecodeStatus::Truncated;

  image.width = info.cx;
  image.height = info.cy;
  const uint8_t* bits = data + file.offBits;
  const std::size_t available = size - file.offBits;
  if (info.ulCompression == BCA_RLE8) {
    // cbImage 0 means the size is not stated, so all bytes up to the end of the input are offered.
    std::size_t length = info.cbImage == 0 ? available : info.cbImage;
    if (length > available) return DecodeStatus::Truncated;
    return ExpandRle8(bits, length, image.width, image.height, image.pixels);
  }
  const std::size_t stride = Stride(image.width, 8);
  if (stride * image.height > available) return DecodeStatus::Truncated;
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  for (uint32_t y = 0; y < image.height; ++y)
    std::memcpy(&image.pixels[static_cast<std::size_t>(y) * image.width], bits + y * stride, image.width);
  return DecodeStatus::Ok;
}

// Lays out both header blocks with their palettes, then the mask bits, then the colour bits. The
// side n is taken from the width alone, so the picture must be square and `opaque` must hold n * n
// entries.
std::vector<uint8_t> EncodeColourIcon(const Icon& icon) {
  const Image& colour = icon.colour;
  const uint32_t n = colour.width;
  const std::size_t maskStride = Stride(n, 1);
  std::vector<uint8_t> mask(maskStride * 2 * n, 0);  // XOR plane all 0
  // Row n + y puts the bit in the upper half, the AND plane, highest bit leftmost: x = 10 sets
  // 0x20 in byte 1.
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x)
      if (!icon.opaque[static_cast<std::size_t>(y) * n + x])
        mask[(n + y) * maskStride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));  // AND plane
  const std::vector<uint8_t> colourBits = PadRows8(colour);
  const Rgb2 monochrome[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  const auto colours = static_cast<uint32_t>(colour.palette.size());
  // Both offsets count from the start of the file. For n = 32 and 256 colours the mask begins at
  // 156 + 8 + 1024 = 1188 and, being 4 * 64 = 256 bytes long, puts the colour bits at 1444.
  const std::size_t maskBitsAt = 2 * HeadersSize + sizeof monochrome + colours * sizeof(Rgb2);
  const std::size_t colourBitsAt = maskBitsAt + mask.size();
  const auto hot = static_cast<int16_t>(n / 2);

  std::vector<uint8_t> out;
  Append(out, FileHeader(BFT_COLORICON, static_cast<uint32_t>(maskBitsAt), hot, hot));
  Append(out, InfoHeader(n, 2 * n, 1, BCA_UNCOMP, static_cast<uint32_t>(mask.size()), 2));
  for (const Rgb2& c : monochrome) Append(out, c);
  Append(out, FileHeader(BFT_COLORICON, static_cast<uint32_t>(colourBitsAt), hot, hot));
  Append(out, InfoHeader(n, n, 8, BCA_UNCOMP, static_cast<uint32_t>(colourBits.size()), colours));
  for (const Rgb2& c : colour.palette) Append(out, c);
  out.insert(out.end(), mask.begin(), mask.end());
  out.insert(out.end(), colourBits.begin(), colourBits.end());
  return out;
}

// Reads the mask's headers and palette first, because the palette's size tells where the colour
// headers begin. The mask palette's colours are otherwise unused.
DecodeStatus DecodeColourIcon(const uint8_t* data, std::size_t size, Icon& icon) {
  BitmapFileHeader2 maskFile, colourFile;
  BitmapInfoHeader2 maskInfo, colourInfo;
  std::vector<Rgb2> monochrome;
  if (DecodeStatus s = ReadHeaders(data, size, 0, BFT_COLORICON, maskFile, maskInfo); s != DecodeStatus::Ok) return s;
  if (maskInfo.cBitCount != 1 || maskInfo.ulCompression != BCA_UNCOMP) return DecodeStatus::Unsupported;
  if (DecodeStatus s = ReadPalette(data, size, HeadersSize, maskInfo, monochrome); s != DecodeStatus::Ok) return s;
  const std::size_t colourAt = HeadersSize + monochrome.size() * sizeof(Rgb2);
  if (DecodeStatus s = ReadHeaders(data, size, colourAt, BFT_COLORICON, colourFile, colourInfo); s != DecodeStatus::Ok)
    return s;
  if (colourInfo.cBitCount != 8 || colourInfo.ulCompression != BCA_UNCOMP) return DecodeStatus::Unsupported;
  const uint32_t n = colourInfo.cx;
  // The mask stacks two planes, so it is twice as tall as the picture; as its height is limited to
  // 8192 too, n cannot exceed 4096.
  if (colourInfo.cy != n || maskInfo.cx != n || maskInfo.cy != 2 * n) return DecodeStatus::BadDimensions;
  Image& colour = icon.colour;
  if (DecodeStatus s = ReadPalette(data, size, colourAt + HeadersSize, colourInfo, colour.palette);
      s != DecodeStatus::Ok)
    return s;

  const std::size_t maskStride = Stride(n, 1), colourStride = Stride(n, 8);
  if (maskFile.offBits > size || maskStride * 2 * n > size - maskFile.offBits) return DecodeStatus::Truncated;
  if (colourFile.offBits > size || colourStride * n > size - colourFile.offBits) return DecodeStatus::Truncated;
  colour.width = colour.height = n;
  colour.pixels.resize(static_cast<std::size_t>(n) * n);
  icon.opaque.resize(static_cast<std::size_t>(n) * n);
  // Skips the n rows of the XOR plane, which is not evaluated; a set AND bit makes the pixel
  // transparent.
  const uint8_t* andPlane = data + maskFile.offBits + maskStride * n;
  for (uint32_t y = 0; y < n; ++y) {
    std::memcpy(&colour.pixels[static_cast<std::size_t>(y) * n], data + colourFile.offBits + y * colourStride, n);
    for (uint32_t x = 0; x < n; ++x)
      icon.opaque[static_cast<std::size_t>(y) * n + x] = (andPlane[y * maskStride + x / 8] & (0x80 >> (x % 8))) ? 0 : 1;
  }
  return DecodeStatus::Ok;
}

}  // namespace os2::pm::bitmap
