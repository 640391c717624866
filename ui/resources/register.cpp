#include "ui/resources/resources.h"

#include <mutex>
#include <vector>

#include "core/ids.h"
#include "os2/pm/bitmap_os2.h"
#include "os2/pm/resources.h"
#include "ui/resources/art.h"
#include "ui/resources/templates.h"

namespace {

// Icon sizes: the window icon at the system's icon size, the folder icons as the 20 x 20
// colour icons the destination container shows.
constexpr uint32_t WindowIconSize = 32;
constexpr uint32_t FolderIconSize = 20;

// The encoded files stay here for the whole run: the registry keeps pointers to them.
struct EncodedResources {
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<uint8_t> windowIcon, folderLarge, folderSmall;
};

EncodedResources& Encoded() {
  static EncodedResources encoded = [] {
    EncodedResources e;
    for (ULONG id = IDB_PICTURE_FIRST; id <= IDB_PICTURE_LAST; ++id)
      e.pictures.push_back(os2::pm::bitmap::EncodeBitmapRle8(art::SidePicture(id)));
    e.windowIcon = os2::pm::bitmap::EncodeColourIcon(art::WindowIcon(WindowIconSize));
    e.folderLarge = os2::pm::bitmap::EncodeColourIcon(art::FolderIcon(FolderIconSize));
    e.folderSmall = os2::pm::bitmap::EncodeColourIcon(art::FolderIcon(FolderIconSize));
    return e;
  }();
  return encoded;
}

os2::pm::resources::BinaryResource Binary(ULONG id, const std::vector<uint8_t>& bytes) {
  return {id, bytes.data(), bytes.size()};
}

}  // namespace

void RegisterProgramResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const DLGTEMPLATE& dialog : ProgramDialogs()) os2::pm::resources::RegisterDialog(&dialog);
    EncodedResources& e = Encoded();
    for (ULONG id = IDB_PICTURE_FIRST; id <= IDB_PICTURE_LAST; ++id)
      os2::pm::resources::RegisterBitmap(Binary(id, e.pictures[id - IDB_PICTURE_FIRST]));
    os2::pm::resources::RegisterPointer(Binary(IDP_WINDOW_ICON, e.windowIcon));
    os2::pm::resources::RegisterPointer(Binary(IDP_FOLDER_LARGE, e.folderLarge));
    os2::pm::resources::RegisterPointer(Binary(IDP_FOLDER_SMALL, e.folderSmall));
  });
}
