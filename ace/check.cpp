#include "ace/check.h"

#include <array>
#include <cstring>

namespace {

// Eight tables let the register advance eight bytes per step; table 0 is the classic one.
using SlicedTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr SlicedTables MakeTables() {
  SlicedTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    t[0][i] = r;
  }
  for (std::uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr SlicedTables kTables = MakeTables();

}  // namespace

AceCheckRegister CheckUpdate(AceCheckRegister check, const void* bytes, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  std::uint32_t r = check;
  while (count >= 8) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= r;
    r = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
        kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
        kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
    p += 8;
    count -= 8;
  }
  while (count-- > 0) r = kTables[0][(r ^ *p++) & 0xFF] ^ (r >> 8);
  return r;
}
