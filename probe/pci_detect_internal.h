// Seams of the detection that tests reach into.
#pragma once

#include <cstddef>

// Allocates the driver table's read buffer (std::malloc); a test may replace it to show what
// happens when the memory cannot be had.
extern void* (*AllocateTableBuffer)(std::size_t size);
