// Reading a package's archive with the installer's own reader and decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace mksfx {

struct ArchiveCheck {
  bool opened = false;             // a main header was found where the reader looks for it
  bool complete = false;           // the block walk ended exactly at the archive's end
  std::size_t fileBlocks = 0;      // every file block, directory entries included
  std::size_t dirBlocks = 0;       // of them, the directory entries
  int checkFailures = 0;           // files whose decoded bytes do not match their check value
  std::string messages;            // what the reader and decoder reported
  bool solid = false;              // the main header's solid flag
  std::vector<std::string> names;  // every file block's stored name, in archive order
};

// With decode false only the block headers are read (enough to count the file blocks).
ArchiveCheck CheckArchive(std::string_view archive, bool decode);
// The same for the `size` bytes of an open file from its first byte.
ArchiveCheck CheckArchive(std::FILE* stream, std::uint32_t size, bool decode);

}  // namespace mksfx
