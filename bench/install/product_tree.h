// A product tree for the installation benchmark: a fixed number of files of a given total size
// below DIR/USERDIR, the same bytes on every run. The files are a mix as products ship them:
// texts that compress well (documentation, settings, command files), executables and
// libraries that compress partly (code, tables, padding, strings) and already compressed data
// that does not compress at all.
#pragma once

#include <cstdint>
#include <filesystem>

namespace install_bench {

struct TreeSize {
  int files = 0;
  std::uint64_t bytes = 0;
};

// Writes the tree; the total comes within a few bytes of totalBytes. Returns what was written
// (files: -1 when a file could not be written).
TreeSize WriteProductTree(const std::filesystem::path& dir, int files, std::uint64_t totalBytes);

// The files and bytes below dir, directories not counted.
TreeSize MeasureTree(const std::filesystem::path& dir);

}  // namespace install_bench
