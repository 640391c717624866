/*
 * Follows an archive's chain of blocks over a byte view, without copying or decoding. WalkArchive
 * tries the signature hits until ReadBlock accepts the block around one, then goes on from each
 * block's next offset. A failed ReadBlock is the normal end of the walk, so a caller can compare
 * walkEnd with the archive's size to tell a full walk from a broken one.
 */
#include "tools/mksfx/ace_walk.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace mksfx {

namespace {

constexpr std::size_t SignatureSearchLimit = 65536;
// Check value (2 bytes), size (2), type (1) and flags (2) stand before the signature: 7 bytes.
constexpr std::size_t SignatureOffset = 7;
constexpr char Signature[] = "**ACE**";

// Reflected CRC-32 without the usual final inversion; with it, the comparison in ReadBlock would
// fail.
uint32_t HeaderCheck(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i;
      for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t reg = 0xFFFFFFFFu;
  for (unsigned char c : bytes) reg = table[(reg ^ c) & 0xFF] ^ (reg >> 8);
  return reg;
}

unsigned Read16(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

uint32_t Read32(std::string_view bytes, std::size_t at) {
  return Read16(bytes, at) | static_cast<uint32_t>(Read16(bytes, at + 2)) << 16;
}

struct Block {
  bool ok = false;
  int type = -1;
  std::size_t next = 0;  // offset behind the block's data area
};

// The block header at `at`; ok when it is complete and its check value matches.
Block ReadBlock(std::string_view archive, std::size_t at) {
  Block block;
  if (at + 4 > archive.size()) return block;
  const std::size_t size = Read16(archive, at + 2);
  if (size == 0 || at + 4 + size > archive.size()) return block;
  const std::string_view header = archive.substr(at + 4, size);
  if ((HeaderCheck(header) & 0xFFFF) != Read16(archive, at)) return block;
  block.ok = true;
  block.type = static_cast<unsigned char>(header[0]);
  const unsigned flags = size >= 3 ? Read16(header, 1) : 0;
  const std::size_t data = (flags & 1) && size >= 7 ? Read32(header, 3) : 0;
  // A block at 0 with size 31 and 100 data bytes gives 0 + 4 + 31 + 100 = 135. If the data is cut
  // short, the next ReadBlock fails and walkEnd lies past the archive's end.
  block.next = at + 4 + size + data;
  return block;
}

}  // namespace

ArchiveWalk WalkArchive(std::string_view archive) {
  ArchiveWalk walk;
  const std::size_t limit = archive.size() < SignatureSearchLimit ? archive.size()
                                                                    : SignatureSearchLimit;
  std::size_t at = std::string_view::npos;
  for (std::size_t s = SignatureOffset; s + 7 <= limit; ++s) {
    if (std::memcmp(archive.data() + s, Signature, 7) != 0) continue;
    const Block main = ReadBlock(archive, s - SignatureOffset);
    if (main.ok) {
      walk.mainHeaderFound = true;
      walk.mainHeaderOffset = s - SignatureOffset;
      at = main.next;
      break;
    }
  }
  if (!walk.mainHeaderFound) return walk;
  for (;;) {
    const Block block = ReadBlock(archive, at);
    if (!block.ok) break;
    if (block.type == 1) ++walk.fileBlocks;
    at = block.next;
  }
  walk.walkEnd = at;
  return walk;
}

}  // namespace mksfx
