#include "tools/mksfx/stub_identity.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

#include "app/installer_note.h"
#include "tools/mksfx/image.h"

namespace mksfx {

namespace {

// Size of a note's owner or descriptor in the file: padded to 4 bytes.
constexpr std::size_t Padded(std::size_t n) { return (n + 3) / 4 * 4; }

// Whether the note area bytes[at, at + size) holds the installer's note.
bool HoldsInstallerNote(const std::string& bytes, std::size_t at, std::size_t size) {
  const std::size_t end = at + size;
  while (at + sizeof(Elf64_Nhdr) <= end) {
    Elf64_Nhdr note;
    std::memcpy(&note, bytes.data() + at, sizeof note);
    const std::size_t owner = at + sizeof note;
    const std::size_t next = owner + Padded(note.n_namesz) + Padded(note.n_descsz);
    if (note.n_namesz > size || note.n_descsz > size || next > end) return false;
    if (note.n_type == InstallerNoteType && note.n_namesz == sizeof InstallerNoteOwner &&
        std::memcmp(bytes.data() + owner, InstallerNoteOwner, sizeof InstallerNoteOwner) == 0)
      return true;
    at = next;
  }
  return false;
}

// Whether the 64-bit ELF file has a note section with the installer's note.
bool HasInstallerNote(const std::string& bytes) {
  Elf64_Ehdr header;
  if (bytes.size() < sizeof header) return false;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)) return false;
  if (header.e_shoff > bytes.size() || header.e_shnum > (bytes.size() - header.e_shoff) / sizeof(Elf64_Shdr))
    return false;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    std::memcpy(&section, bytes.data() + header.e_shoff + i * sizeof section, sizeof section);
    if (section.sh_type != SHT_NOTE) continue;
    if (section.sh_offset > bytes.size() || section.sh_size > bytes.size() - section.sh_offset) continue;
    if (HoldsInstallerNote(bytes, section.sh_offset, section.sh_size)) return true;
  }
  return false;
}

bool StartsWith(const std::string& bytes, const char* text, std::size_t at = 0) {
  const std::size_t n = std::strlen(text);
  return bytes.size() >= at + n && bytes.compare(at, n, text) == 0;
}

}  // namespace

std::string WhatIsNotAStub(const std::string& bytes) {
  constexpr std::size_t AceSignatureAt = 7;  // behind the main header's check, size, type, flags
  if (bytes.empty()) return "empty";
  if (StartsWith(bytes, ELFMAG)) {
    Elf64_Ehdr header{};
    std::memcpy(&header, bytes.data(), std::min(bytes.size(), sizeof header));
    if (header.e_type != ET_EXEC && header.e_type != ET_DYN) return "an ELF file that is no program (an object file?)";
    if (!HasInstallerNote(bytes)) {
      return std::string("an ELF executable, but not the installer program (it has no ") + InstallerNoteSection +
             " note; the installer is built as bin/INSTALL)";
    }
    ImageLayout layout;
    std::string ignored;
    if (ReadLayout(bytes, &layout, &ignored)) {
      return "an installer already (its package header is at offset " + std::to_string(layout.headerOffset) +
             "); give the bare installer program";
    }
    return "";
  }
  if (StartsWith(bytes, "#!")) return "a script, not the installer program";
  if (StartsWith(bytes, "MZ")) return "a DOS or OS/2 executable, not the installer program built here (an ELF file)";
  if (StartsWith(bytes, "**ACE**", AceSignatureAt)) return "an ACE archive, not the installer program";
  return "a file of " + std::to_string(bytes.size()) + " bytes that is no executable, not the installer program";
}

}  // namespace mksfx
