// The installer program's note (app/installer_note.h). It is part of the program's own sources,
// not of a library, so the linker cannot leave it out; `used` keeps it though nothing reads it.
#include "app/installer_note.h"

namespace {

[[gnu::used, gnu::section(".note.gwq.installer"), gnu::aligned(4)]] const InstallerNote Note = {
    sizeof InstallerNoteOwner, InstallerNoteVersionSize, InstallerNoteType, "GWQ", GWQ_VERSION};

}  // namespace
