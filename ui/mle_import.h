// Loading a file into a multi-line entry field in 1024-byte blocks, as the licence page and the
// text viewer both do.
#pragma once

#include <cstdio>

#include "os2/os2def.h"

inline constexpr std::size_t MleTransferSize = 1024;

// Gives the MLE a transfer buffer of MleTransferSize bytes and imports the stream's bytes block
// by block at an insertion point that starts at -1 and that the MLE advances, until the end of
// the stream. A read error ends the loading too (the end-of-file indicator would never come);
// what was imported stays.
void ImportStreamIntoMle(HWND mle, FILE* stream);
