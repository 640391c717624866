// The program's pictures and icons as its resources hold them: the OS/2 bitmap and colour
// icon files encoded from art.h's drawings when the program is built (make_art.cpp writes
// them), so that a start pays nothing for drawing and encoding them.
#pragma once

#include <cstddef>

#include "core/ids.h"

namespace encoded_art {

struct File {
  const unsigned char* data;
  std::size_t size;
};

// The side pictures 316 to 323, in id order.
inline constexpr std::size_t PictureCount = IDB_PICTURE_LAST - IDB_PICTURE_FIRST + 1;
extern const File Pictures[PictureCount];

// The window icon at the system's icon size, the folder icons as the 20 x 20 colour icons
// the destination container shows.
inline constexpr unsigned WindowIconSize = 32;
inline constexpr unsigned FolderIconSize = 20;
extern const File WindowIcon;
extern const File FolderLarge;
extern const File FolderSmall;

}  // namespace encoded_art
