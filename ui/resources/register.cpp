/*
 * Registers the dialog templates, side pictures and icons with the window system, once per process
 * however often it is called. Each encoded file is passed as a pointer and size under its resource
 * id.
 */
#include "ui/resources/resources.h"

#include <mutex>

#include "core/ids.h"
#include "os2/pm/resources.h"
#include "ui/resources/encoded_art.h"
#include "ui/resources/templates.h"

namespace {

os2::pm::resources::BinaryResource Binary(ULONG id, const encoded_art::File& file) {
  return {id, file.data, file.size};
}

}  // namespace

void RegisterProgramResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The loop variable is a reference, so the registered address is that of the element in the
    // ProgramDialogs vector, not of a copy that ends with the iteration.
    for (const DLGTEMPLATE& dialog : ProgramDialogs()) os2::pm::resources::RegisterDialog(&dialog);
    for (ULONG id = IDB_PICTURE_FIRST; id <= IDB_PICTURE_LAST; ++id)
      os2::pm::resources::RegisterBitmap(Binary(id, encoded_art::Pictures[id - IDB_PICTURE_FIRST]));
    os2::pm::resources::RegisterPointer(Binary(IDP_WINDOW_ICON, encoded_art::WindowIcon));
    os2::pm::resources::RegisterPointer(Binary(IDP_FOLDER_LARGE, encoded_art::FolderLarge));
    os2::pm::resources::RegisterPointer(Binary(IDP_FOLDER_SMALL, encoded_art::FolderSmall));
  });
}
