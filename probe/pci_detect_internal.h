// Seams of the detection that tests reach into.
#pragma once

#include <cstddef>

#include "os2/os2def.h"

// Allocates the driver table's read buffer (std::malloc); a test may replace it to show what
// happens when the memory cannot be had.
extern void* (*AllocateTableBuffer)(std::size_t size);

// Reads the driver table field start[0, length) as the scan format "%hx" reads it, in place and
// for any length: leading whitespace, an optional sign and an optional 0x or 0X, then the
// hexadecimal digits up to the first other character, leading zeros in any number. The value
// is the low 16 bits of the number (0xFFFF for one that an unsigned long cannot hold; a minus
// sign negates). A field that holds no number gives 0, which no adapter carries as its vendor ID.
USHORT ScanHexField(const char* start, std::size_t length);
