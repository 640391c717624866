#include "ui/resources/art.h"

#include <algorithm>
#include <cmath>

namespace art {
namespace {

using os2::pm::bitmap::Image;
using os2::pm::bitmap::Rgb2;

// Palette layout shared by every picture: a background ramp and a light ramp in the page's
// hue, then a neutral grey ramp for the monitor drawn at the foot of the column.
constexpr int BackgroundFirst = 0;
constexpr int BackgroundCount = 64;
constexpr int LightFirst = 64;
constexpr int LightCount = 64;
constexpr int GreyFirst = 128;
constexpr int GreyCount = 32;

Rgb2 FromHsv(double hue, double saturation, double value) {
  double h = std::fmod(hue, 360.0) / 60.0;
  double c = value * saturation;
  double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  double m = value - c;
  auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
  return Rgb2{byte(b + m), byte(g + m), byte(r + m), 0};
}

std::vector<Rgb2> PagePalette(double hue) {
  std::vector<Rgb2> palette(256, Rgb2{0, 0, 0, 0});
  for (int i = 0; i < BackgroundCount; ++i)
    palette[BackgroundFirst + i] = FromHsv(hue + i * 0.4, 0.85, 0.15 + 0.6 * i / BackgroundCount);
  for (int i = 0; i < LightCount; ++i)
    palette[LightFirst + i] = FromHsv(hue + 40.0, 0.9 - 0.85 * i / LightCount, 0.75 + 0.25 * i / LightCount);
  for (int i = 0; i < GreyCount; ++i) {
    uint8_t v = static_cast<uint8_t>(40 + 200 * i / GreyCount);
    palette[GreyFirst + i] = Rgb2{v, v, v, 0};
  }
  return palette;
}

struct Canvas {
  Image& image;
  void Set(int x, int y, uint8_t index) {
    if (x < 0 || y < 0 || x >= static_cast<int>(image.width) || y >= static_cast<int>(image.height)) return;
    image.pixels[static_cast<std::size_t>(y) * image.width + x] = index;
  }
  void Fill(int x0, int y0, int x1, int y1, uint8_t index) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, index);
  }
};

// A vertical gradient in bands of 5 rows, dark at the foot, bright at the top: whole rows of
// one colour, which is what run-length compression likes best.
void DrawSky(Canvas& canvas) {
  const int height = static_cast<int>(canvas.image.height);
  for (int y = 0; y < height; ++y) {
    int band = (y / 5) * 5;
    auto index = static_cast<uint8_t>(BackgroundFirst + band * (BackgroundCount - 1) / std::max(1, height - 1));
    canvas.Fill(0, y, static_cast<int>(canvas.image.width), y + 1, index);
  }
}

// The gleam: concentric rings of light around (cx, cy) with eight rays.
void DrawGleam(Canvas& canvas, int cx, int cy, int radius) {
  const int width = static_cast<int>(canvas.image.width);
  const int height = static_cast<int>(canvas.image.height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double dx = x - cx, dy = y - cy;
      double d = std::sqrt(dx * dx + dy * dy);
      if (d <= radius) {
        int ring = static_cast<int>((radius - d) * 6 / radius);  // 0 at the rim, 6 at the centre
        canvas.Set(x, y, static_cast<uint8_t>(LightFirst + 20 + ring * 7));
        continue;
      }
      double angle = std::atan2(dy, dx);
      double ray = std::fabs(std::sin(angle * 4));
      if (ray < 0.06 && d < radius * 3.2) canvas.Set(x, y, static_cast<uint8_t>(LightFirst + 8));
    }
  }
}

// A monitor silhouette standing at the foot of the column.
void DrawMonitor(Canvas& canvas, int pageIndex) {
  const int width = static_cast<int>(canvas.image.width);
  const int left = width / 2 - 30, right = width / 2 + 30;
  canvas.Fill(left - 4, 12, right + 4, 14, GreyFirst + 4);  // foot
  canvas.Fill(width / 2 - 6, 14, width / 2 + 6, 22, GreyFirst + 8);
  canvas.Fill(left, 22, right, 68, GreyFirst + 12);         // case
  canvas.Fill(left + 4, 26, right - 4, 64, GreyFirst + 2);  // screen
  // The screen shows as many lit lines as the page is far along the road.
  for (int i = 0; i <= pageIndex && i < 12; ++i)
    canvas.Fill(left + 8, 58 - i * 3, right - 8 - (i % 3) * 6, 59 - i * 3, LightFirst + 40);
}

}  // namespace

Image SidePicture(uint32_t id) {
  const int pageIndex = static_cast<int>(id) - 316;
  Image image;
  image.width = SidePictureWidthPx;
  image.height = SidePictureHeightPx;
  image.palette = PagePalette(200.0 + pageIndex * 21.0);
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  Canvas canvas{image};
  DrawSky(canvas);
  DrawGleam(canvas, 50 + (pageIndex % 3 - 1) * 12, 200 - pageIndex * 8, 18 + pageIndex);
  DrawMonitor(canvas, pageIndex);
  return image;
}

namespace {

IconImage BlankIcon(uint32_t size) {
  IconImage icon;
  icon.colour.width = size;
  icon.colour.height = size;
  icon.colour.palette = PagePalette(45.0);
  icon.colour.pixels.assign(static_cast<std::size_t>(size) * size, 0);
  icon.opaque.assign(static_cast<std::size_t>(size) * size, 0);
  return icon;
}

void Paint(IconImage& icon, int x0, int y0, int x1, int y1, uint8_t index) {
  const int size = static_cast<int>(icon.colour.width);
  for (int y = std::max(0, y0); y < std::min(size, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(size, x1); ++x) {
      icon.colour.pixels[static_cast<std::size_t>(y) * size + x] = index;
      icon.opaque[static_cast<std::size_t>(y) * size + x] = 1;
    }
}

}  // namespace

IconImage WindowIcon(uint32_t size) {
  IconImage icon = BlankIcon(size);
  const int s = static_cast<int>(size);
  Paint(icon, s / 8, s / 4, s - s / 8, s - s / 8, GreyFirst + 12);                        // case
  Paint(icon, s / 8 + 2, s / 4 + 2, s - s / 8 - 2, s - s / 8 - 2, BackgroundFirst + 20);  // screen
  Paint(icon, s / 2 - 2, s / 2 - 1, s / 2 + 2, s / 2 + 3, LightFirst + 60);               // the gleam
  Paint(icon, s / 3, s / 8, s - s / 3, s / 4, GreyFirst + 6);                             // foot
  return icon;
}

IconImage FolderIcon(uint32_t size) {
  IconImage icon = BlankIcon(size);
  const int s = static_cast<int>(size);
  Paint(icon, 1, s / 8, s - 1, s - s / 4, LightFirst + 10);       // body
  Paint(icon, 1, s - s / 4, s / 2, s - s / 8, LightFirst + 4);    // tab
  Paint(icon, 1, s / 8, s - 1, s / 8 + 1, BackgroundFirst + 10);  // shadow line
  return icon;
}

}  // namespace art
