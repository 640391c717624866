// PNG files of the framebuffer, written with libpng into memory: 8-bit RGB, no interlace,
// libpng's own choice of row filters, the strongest deflate level (screens are flat areas, and
// the files go into the documentation).
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>

#include "os2/pm/render.h"

namespace os2::pm {

namespace {

void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// The picture's rows as RGB bytes, top row first.
std::vector<uint8_t> RgbRows(const Framebuffer& fb) {
  std::vector<uint8_t> rgb(static_cast<size_t>(fb.width * fb.height) * 3);
  uint8_t* o = rgb.data();
  for (uint32_t pixel : fb.pixels) {
    *o++ = static_cast<uint8_t>(pixel >> 16);
    *o++ = static_cast<uint8_t>(pixel >> 8);
    *o++ = static_cast<uint8_t>(pixel);
  }
  return rgb;
}

}  // namespace

std::vector<uint8_t> EncodePng(const Framebuffer& fb) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> rgb = RgbRows(fb);
  std::vector<png_bytep> rows(static_cast<size_t>(fb.height));
  for (long y = 0; y < fb.height; ++y) rows[static_cast<size_t>(y)] = rgb.data() + y * fb.width * 3;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports a failure by a jump back here; writing to memory fails only for lack of it.
  if (!info || setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, Append, NoFlush);
  png_set_compression_level(png, Z_BEST_COMPRESSION);
  png_set_IHDR(png, info, static_cast<png_uint_32>(fb.width), static_cast<png_uint_32>(fb.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace os2::pm
