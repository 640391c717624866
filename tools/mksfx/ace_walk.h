// The block walk of an ACE archive, as the installer's reader makes it: the main header is found
// by its signature within the first 65536 bytes, then block headers are read one after the other
// until one is cut short or fails its check value.
#pragma once

#include <cstddef>
#include <string_view>

namespace mksfx {

struct ArchiveWalk {
  bool mainHeaderFound = false;
  std::size_t mainHeaderOffset = 0;
  std::size_t fileBlocks = 0;  // every file block, directory entries included
  std::size_t walkEnd = 0;     // offset where the walk stopped
};

ArchiveWalk WalkArchive(std::string_view archive);

}  // namespace mksfx
