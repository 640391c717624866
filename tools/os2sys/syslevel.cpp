/*
 * Converts between a FixPak level and the bytes of a SYSLEVEL file: a header holding the offset of
 * a table, and the table itself. BuildSyslevel and ParseSyslevel share the layout structs, so a
 * change to one must suit the other.
 */
#include "tools/os2sys/syslevel.h"

#include <cstring>

namespace os2sys {

std::string BuildSyslevel(uint8_t version, const std::string& csdLevel, const std::string& productName) {
  SyslevelHeader header{};
  header.signature[0] = header.signature[1] = 0xFF;
  std::memcpy(header.name, "SYSLEVEL", 8);
  header.formatVersion[0] = 1;
  // Stored low byte first, whatever the host's byte order; ParseSyslevel reassembles it from the
  // top byte down.
  for (int i = 0; i < 4; ++i) header.tableOffset[i] = static_cast<uint8_t>(SyslevelTableOffset >> (8 * i));

  SyslevelTable table{};
  table.systemId[0] = 0x00;
  table.systemId[1] = 0x10;
  table.edition = 0;
  table.version = version;
  table.modify = 0;
  table.date[0] = 96;
  table.date[1] = 9;
  std::memcpy(table.csdLevel, csdLevel.data(), std::min<size_t>(csdLevel.size(), sizeof table.csdLevel));
  std::memcpy(table.csdPrevious, csdLevel.data(), std::min<size_t>(csdLevel.size(), sizeof table.csdPrevious));
  // One byte less than the field, so the name stays zero-terminated.
  std::memcpy(table.name, productName.data(), std::min<size_t>(productName.size(), sizeof table.name - 1));
  std::memcpy(table.componentId, "562274700", 9);
  std::memcpy(table.type, "0", 1);

  std::string bytes(SyslevelTableOffset + sizeof table, '\0');
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + SyslevelTableOffset, &table, sizeof table);
  return bytes;
}

std::optional<SyslevelInfo> ParseSyslevel(const std::string& bytes) {
  if (bytes.size() < sizeof(SyslevelHeader)) return std::nullopt;
  SyslevelHeader header;
  std::memcpy(&header, bytes.data(), sizeof header);
  uint32_t offset = 0;
  for (int i = 3; i >= 0; --i) offset = (offset << 8) | header.tableOffset[i];
  // Testing the offset first keeps the subtraction from wrapping below zero.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(SyslevelTable)) return std::nullopt;
  SyslevelTable table;
  std::memcpy(&table, bytes.data() + offset, sizeof table);
  SyslevelInfo info;
  info.version = table.version;
  info.csdLevel.assign(table.csdLevel, strnlen(table.csdLevel, sizeof table.csdLevel));
  // Skips the four-character prefix: "XR_M015" yields 0, 1, then 15.
  for (size_t i = 4; i < sizeof table.csdLevel && table.csdLevel[i] >= '0' && table.csdLevel[i] <= '9'; ++i)
    info.fixpak = info.fixpak * 10 + static_cast<unsigned>(table.csdLevel[i] - '0');
  return info;
}

}  // namespace os2sys
