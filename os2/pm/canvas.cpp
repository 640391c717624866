/*
 * Draws into a framebuffer whose rows run top first, while callers count y upwards, so row height
 * - 1 - y holds line y. Lines, frames and bevels end in fill, text in blend and pictures in plot,
 * and these three apply the clip box. That box starts as the whole framebuffer and guards only
 * narrow it, which keeps pixel indices in range; nested guards must end in reverse order.
 */
#include "os2/pm/canvas.h"

#include <algorithm>

#include "os2/pm/font.h"

namespace os2::pm {

// Boxes that do not meet give reversed edges, not zeros: x ranges 0..4 and 6..9 become 6..4, which
// empty() reports as empty.
Box Box::intersect(const Box& o) const {
  return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

Canvas::Canvas(Framebuffer& fb) : fb_(fb), clip_{0, 0, fb.width, fb.height} {}

Canvas::ClipGuard::ClipGuard(Canvas& c, const Box& box) : canvas_(c), saved_(c.clip_) {
  c.clip_ = c.clip_.intersect(box);
}

Canvas::ClipGuard::~ClipGuard() { canvas_.clip_ = saved_; }

void Canvas::plot(long x, long y, uint32_t rgb) {
  if (x < clip_.x0 || x >= clip_.x1 || y < clip_.y0 || y >= clip_.y1) return;
  fb_.pixels[static_cast<size_t>((fb_.height - 1 - y) * fb_.width + x)] = rgb;
}

void Canvas::blend(long x, long y, uint32_t rgb, uint8_t alpha) {
  if (x < clip_.x0 || x >= clip_.x1 || y < clip_.y0 || y >= clip_.y1) return;
  uint32_t& pixel = fb_.pixels[static_cast<size_t>((fb_.height - 1 - y) * fb_.width + x)];
  uint32_t mixed = 0;
  // Adding 127 rounds to nearest: 200 over 100 at alpha 128 is (25600 + 12700 + 127) / 255 = 150.
  // Alpha 0 and 255 give back exactly the old and the new value.
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t over = (rgb >> shift) & 0xFF, under = (pixel >> shift) & 0xFF;
    mixed |= ((over * alpha + under * (255u - alpha) + 127u) / 255u) << shift;
  }
  pixel = mixed;
}

void Canvas::fill(const Box& box, uint32_t rgb) {
  const Box b = box.intersect(clip_);
  for (long y = b.y0; y < b.y1; ++y) {
    uint32_t* row = &fb_.pixels[static_cast<size_t>((fb_.height - 1 - y) * fb_.width)];
    // The max turns a reversed x range into an empty one; std::fill needs its end not to precede
    // its start.
    std::fill(row + b.x0, row + std::max(b.x0, b.x1), rgb);
  }
}

void Canvas::hline(long x0, long x1, long y, uint32_t rgb) { fill({x0, y, x1, y + 1}, rgb); }
void Canvas::vline(long x, long y0, long y1, uint32_t rgb) { fill({x, y0, x + 1, y1}, rgb); }

void Canvas::frame(const Box& box, uint32_t rgb) { bevel(box, rgb, rgb, 1); }

void Canvas::bevel(const Box& box, uint32_t topLeft, uint32_t bottomRight, int width) {
  for (int i = 0; i < width; ++i) {
    const Box b = box.inset(i);
    if (b.empty()) return;
    // The strokes leave the top-right and bottom-left corner pixels in the topLeft colour.
    hline(b.x0, b.x1, b.y1 - 1, topLeft);
    vline(b.x0, b.y0, b.y1, topLeft);
    hline(b.x0 + 1, b.x1, b.y0, bottomRight);
    vline(b.x1 - 1, b.y0, b.y1 - 1, bottomRight);
  }
}

void Canvas::text(long x, long baseline, std::string_view s, uint32_t rgb, bool bold) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (x >= clip_.x1) return;
    const font::Glyph& g = font::GlyphFor(c, bold);
    // Glyph rows run downwards from the top: with baseline 20 and top 9, row 0 lands on y 28 and
    // row 8 on y 20.
    for (int row = 0; row < g.rows; ++row)
      for (int col = 0; col < g.width; ++col)
        if (const uint8_t cover = g.coverage(col, row)) blend(x + g.left + col, baseline + g.top - 1 - row, rgb, cover);
    x += g.advance;
  }
}

void Canvas::picture(long x, long y, const os2::pm::bitmap::Image& image, const std::vector<uint8_t>& opaque, long cx,
                     long cy) {
  if (image.width == 0 || image.height == 0 || cx <= 0 || cy <= 0) return;
  // A mask of any other size, empty included, is ignored and the picture is drawn whole.
  const bool masked = opaque.size() == image.pixels.size();
  for (long dy = 0; dy < cy; ++dy) {
    // Nearest-pixel scaling, rounded down: 32 rows drawn in 16 take source row 10 for dy 5.
    const size_t sy = static_cast<size_t>(dy * static_cast<long>(image.height) / cy);
    for (long dx = 0; dx < cx; ++dx) {
      const size_t sx = static_cast<size_t>(dx * static_cast<long>(image.width) / cx);
      const size_t i = sy * image.width + sx;
      if (i >= image.pixels.size() || (masked && !opaque[i])) continue;
      const uint8_t index = image.pixels[i];
      if (index >= image.palette.size()) continue;
      const os2::pm::bitmap::Rgb2& c = image.palette[index];
      plot(x + dx, y + dy, (uint32_t{c.bRed} << 16) | (uint32_t{c.bGreen} << 8) | c.bBlue);
    }
  }
}

}  // namespace os2::pm
