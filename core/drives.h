// Drive and directory services of the installation.
#pragma once

#include "os2/os2def.h"

// Whole free megabytes of drive number `drive` (1 = A); 0 when the drive cannot be queried.
ULONG FreeMegabytes(ULONG drive);

// Makes path's drive the current drive (the first character must be an upper-case letter) and
// path that drive's current directory. Returns the result of DosSetCurrentDir.
APIRET ChangeDirectory(const char* path);
