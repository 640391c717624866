// The byte range of the archive located last inside the open executable: set by the package
// locator (package/), read by the archive reader (ace/), which never returns bytes outside
// [start, start + size).
#pragma once

#include <cstdint>
#include <cstdio>

struct ArchiveWindowState {
  std::FILE* stream = nullptr;
  std::uint32_t start = 0;
  std::uint32_t size = 0;
};
extern ArchiveWindowState ArchiveWindow;
