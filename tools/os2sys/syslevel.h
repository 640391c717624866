// The OS/2 level files \OS2\INSTALL\SYSLEVEL.OS2 and SYSLEVEL.FPK.
//
// A 37-byte header whose last four bytes (offset 33, little-endian) give the file offset of a
// 128-byte data table. In the table: the system version byte at offset 3 (0x20 OS/2 2.x, 0x30
// Warp 3, 0x40 Warp 4, 0x45 Warp 4.5) and the 8-character CSD level at offsets 7..14, such as
// "XR_M015": four characters naming the product line, then the FixPak number in three digits,
// so the number starts at the CSD level's fifth character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace os2sys {

#pragma pack(push, 1)
struct SyslevelHeader {
  uint8_t signature[2];  // FF FF
  char name[8];          // "SYSLEVEL"
  uint8_t reserved1[5];
  uint8_t formatVersion[2];  // 1
  uint8_t reserved2[16];
  uint8_t tableOffset[4];  // little-endian file offset of SyslevelTable
};

struct SyslevelTable {
  uint8_t systemId[2];  // component family, little-endian
  uint8_t edition;
  uint8_t version;  // 0x20, 0x30, 0x40, 0x45
  uint8_t modify;
  uint8_t date[2];   // year - 1900, month
  char csdLevel[8];  // "XR_M015", zero-padded
  char csdPrevious[8];
  char name[80];
  char componentId[9];
  uint8_t refresh;
  char type[9];
  uint8_t reserved[6];
};
#pragma pack(pop)

static_assert(sizeof(SyslevelHeader) == 37);
static_assert(offsetof(SyslevelHeader, tableOffset) == 33);
static_assert(sizeof(SyslevelTable) == 128);
static_assert(offsetof(SyslevelTable, version) == 3);
static_assert(offsetof(SyslevelTable, csdLevel) == 7);
static_assert(offsetof(SyslevelTable, csdPrevious) == 15);

// Where the table goes in the files we write (not right after the header, so readers must
// follow the offset).
inline constexpr uint32_t SyslevelTableOffset = 0x3C;

// The bytes of a level file: version byte, CSD level text (at most 8 characters), product name.
std::string BuildSyslevel(uint8_t version, const std::string& csdLevel, const std::string& productName);

struct SyslevelInfo {
  uint8_t version = 0;
  std::string csdLevel;  // up to the first zero
  unsigned fixpak = 0;   // the digits from the CSD level's fifth character
};
// Reads the bytes of a level file; nothing when they are too short to hold header and table.
std::optional<SyslevelInfo> ParseSyslevel(const std::string& bytes);

}  // namespace os2sys
