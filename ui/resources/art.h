// The program's pictures and icons, drawn by code: the side pictures of the pages (316 to 323)
// and the images of the window icon and the folder icons (261, 380, 381).
#pragma once

#include <cstdint>

#include "os2/pm/bitmap_os2.h"

namespace art {

inline constexpr uint32_t SidePictureWidthPx = 100;
inline constexpr uint32_t SidePictureHeightPx = 275;

// The side picture of bitmap resource `id` (316 to 323), 8 bits per pixel, bottom-up rows.
// Each page has its own colour and light; the same id always gives the same picture.
os2::pm::bitmap::Image SidePicture(uint32_t id);

using IconImage = os2::pm::bitmap::Icon;
IconImage WindowIcon(uint32_t size);  // the product's gleam on a monitor
IconImage FolderIcon(uint32_t size);  // a yellow folder

}  // namespace art
