// The mark of the installer program: an ELF note in a section of its own, so that the packager
// can tell the installer from any other executable before it appends a package to it
// (`readelf -n INSTALL` shows it). Its descriptor is the project's version.
#pragma once

#include <cstdint>

inline constexpr char InstallerNoteSection[] = ".note.gwq.installer";
inline constexpr char InstallerNoteOwner[] = "GWQ";            // with its NUL, 4 bytes
inline constexpr std::uint32_t InstallerNoteType = 0x4757;     // "GW"
inline constexpr std::uint32_t InstallerNoteVersionSize = 16;  // the version, NUL-padded

// An ELF note as it lies in the file: sizes of owner and descriptor, type, then both, each
// padded to 4 bytes.
struct InstallerNote {
  std::uint32_t ownerSize;
  std::uint32_t descriptorSize;
  std::uint32_t type;
  char owner[sizeof InstallerNoteOwner];
  char version[InstallerNoteVersionSize];
};
static_assert(sizeof(InstallerNoteOwner) % 4 == 0 && InstallerNoteVersionSize % 4 == 0);
static_assert(sizeof(InstallerNote) == 32);
