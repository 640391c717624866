// Whether a file is the installer program that a package can be appended to: an ELF executable
// carrying the installer's note (app/installer_note.h) and no package yet.
#pragma once

#include <string>

namespace mksfx {

// Empty when `bytes` are the bare installer program; otherwise what they are instead, to follow
// "the stub FILE is ": "an ELF executable, but not the installer program (it has no ...)",
// "an installer already (its package header is at offset 81234)", "a shell script", ...
std::string WhatIsNotAStub(const std::string& bytes);

}  // namespace mksfx
