// Drawing into a framebuffer in the window system's coordinates: pixels counted from the
// screen's lower-left corner, y upwards. The framebuffer itself keeps its rows top first, as an
// image file does. Everything drawn is clipped to the canvas's current clip box.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "os2/pm/bitmap_os2.h"
#include "os2/pm/render.h"

namespace os2::pm {

// A box of pixels: x0 <= x < x1, y0 <= y < y1 (screen coordinates, y up).
struct Box {
  long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  long width() const { return x1 - x0; }
  long height() const { return y1 - y0; }
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  Box intersect(const Box& o) const;
  Box inset(long d) const { return {x0 + d, y0 + d, x1 - d, y1 - d}; }
};

class Canvas {
 public:
  explicit Canvas(Framebuffer& fb);

  // Narrows the clip box for the life of the returned guard.
  class ClipGuard {
   public:
    ClipGuard(Canvas& c, const Box& box);
    ~ClipGuard();
    ClipGuard(const ClipGuard&) = delete;
    ClipGuard& operator=(const ClipGuard&) = delete;

   private:
    Canvas& canvas_;
    Box saved_;
  };
  const Box& clip() const { return clip_; }

  void plot(long x, long y, uint32_t rgb);
  // `alpha` of 255 parts of rgb over what the pixel shows (integers only: the same every run).
  void blend(long x, long y, uint32_t rgb, uint8_t alpha);
  void fill(const Box& box, uint32_t rgb);
  void frame(const Box& box, uint32_t rgb);  // one pixel inside the box's edge
  // `width` rings: `topLeft` along the top and left edges, `bottomRight` along the others.
  void bevel(const Box& box, uint32_t topLeft, uint32_t bottomRight, int width = 1);
  void hline(long x0, long x1, long y, uint32_t rgb);
  void vline(long x, long y0, long y1, uint32_t rgb);

  // One line of text on `baseline`: capitals end in the row y = baseline, descenders reach
  // down to baseline - font::Descent.
  void text(long x, long baseline, std::string_view s, uint32_t rgb, bool bold);

  // A palette picture with its lower-left corner at (x, y); `opaque` (one byte per pixel, may
  // be empty) leaves the pixels with 0 untouched. Scaled to cx x cy when they differ from its
  // size.
  void picture(long x, long y, const os2::pm::bitmap::Image& image, const std::vector<uint8_t>& opaque, long cx,
               long cy);

 private:
  Framebuffer& fb_;
  Box clip_;
};

}  // namespace os2::pm
