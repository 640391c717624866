// PNG files of the framebuffer: signature, IHDR, one IDAT with the zlib stream of the
// filtered rows, IEND; each chunk with its CRC-32.
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "os2/pm/render.h"

namespace os2::pm {

namespace {

constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t ColourTypeRgb = 2;
constexpr uint8_t FilterNone = 0, FilterSub = 1, FilterUp = 2;

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + typeAt, static_cast<uInt>(4 + data.size()));
  PutBe32(out, static_cast<uint32_t>(crc));
}

int Magnitude(uint8_t filtered) { return filtered < 128 ? filtered : 256 - filtered; }

// Each row as its filter byte and the filtered RGB bytes. The filter is chosen per row among
// None, Sub and Up by the smallest sum of the filtered bytes taken as signed values (the usual
// guess at what packs best; screens are mostly flat areas and vertical edges, which Sub and Up
// turn into zeros). Plain pointer loops: this runs over every byte of the screen.
std::vector<uint8_t> FilteredRows(const Framebuffer& fb) {
  const size_t stride = static_cast<size_t>(fb.width) * 3;
  std::vector<uint8_t> out((stride + 1) * static_cast<size_t>(fb.height));
  std::vector<uint8_t> rows(2 * stride, 0);
  uint8_t* previous = rows.data();
  uint8_t* current = rows.data() + stride;
  uint8_t* o = out.data();
  const uint32_t* pixel = fb.pixels.data();
  for (long y = 0; y < fb.height; ++y) {
    for (size_t i = 0; i < stride; i += 3, ++pixel) {
      current[i] = static_cast<uint8_t>(*pixel >> 16);
      current[i + 1] = static_cast<uint8_t>(*pixel >> 8);
      current[i + 2] = static_cast<uint8_t>(*pixel);
    }
    long none = 0, sub = 0, up = 0;
    for (size_t i = 0; i < stride; ++i) {
      none += Magnitude(current[i]);
      sub += Magnitude(static_cast<uint8_t>(current[i] - (i >= 3 ? current[i - 3] : 0)));
      up += Magnitude(static_cast<uint8_t>(current[i] - previous[i]));
    }
    const uint8_t filter = (sub < none && sub <= up) ? FilterSub : (up < none ? FilterUp : FilterNone);
    *o++ = filter;
    for (size_t i = 0; i < stride; ++i) {
      const uint8_t before = filter == FilterSub ? (i >= 3 ? current[i - 3] : 0) : filter == FilterUp ? previous[i] : 0;
      *o++ = static_cast<uint8_t>(current[i] - before);
    }
    std::swap(previous, current);
  }
  return out;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
    std::abort();  // only for lack of memory: the buffer is compressBound's size
  out.resize(size);
  return out;
}

}  // namespace

std::vector<uint8_t> EncodePng(const Framebuffer& fb) {
  std::vector<uint8_t> out(Signature, Signature + sizeof Signature);
  std::vector<uint8_t> header;
  PutBe32(header, static_cast<uint32_t>(fb.width));
  PutBe32(header, static_cast<uint32_t>(fb.height));
  header.insert(header.end(), {8, ColourTypeRgb, 0, 0, 0});  // depth, colour type, deflate, filters, no interlace
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", Deflate(FilteredRows(fb)));
  PutChunk(out, "IEND", {});
  return out;
}

}  // namespace os2::pm
