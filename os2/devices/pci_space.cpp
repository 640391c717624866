/*
 * Turns textual or sysfs descriptions of PCI functions into PciFunction records and answers
 * register reads from them. Both sources share one location parser, which moves a position through
 * the text so that the caller can check what follows. PciSpace takes over the finished list and
 * does not change it afterwards; a read searches it for the first matching function and assembles
 * the value from its stored bytes.
 */
#include "os2/devices/pci_space.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace os2::devices {
namespace {

constexpr unsigned ConfigSpaceBytes = 256;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses exactly `digits` hex digits at text[pos]; advances pos.
std::optional<unsigned> TakeHex(std::string_view text, std::size_t& pos, std::size_t digits) {
  // Checked before any character is read. On failure pos keeps its value, since it advances only
  // after the last digit is accepted.
  if (pos + digits > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    int d = HexDigit(text[pos + i]);
    if (d < 0) return std::nullopt;
    // Each digit shifts the earlier ones up four bits: "1f" gives 1, then 16 + 15 = 31.
    value = value << 4 | unsigned(d);
  }
  pos += digits;
  return value;
}

bool TakeChar(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// "BB:DD.F" as sysfs names them after the domain, or as system.ini writes them.
std::optional<PciFunction> ParseLocation(std::string_view text, std::size_t& pos) {
  auto bus = TakeHex(text, pos, 2);
  if (!bus || !TakeChar(text, pos, ':')) return std::nullopt;
  auto device = TakeHex(text, pos, 2);
  // Two hex digits could reach 255, but a device number has five bits: "1f" passes and "20" is
  // refused.
  if (!device || *device > 31 || !TakeChar(text, pos, '.')) return std::nullopt;
  auto function = TakeHex(text, pos, 1);
  if (!function || *function > 7) return std::nullopt;
  PciFunction f;
  f.bus = uint8_t(*bus);
  f.device = uint8_t(*device);
  f.function = uint8_t(*function);
  return f;
}

}  // namespace

PciSpace::PciSpace(std::vector<PciFunction> functions) : functions_(std::move(functions)) {}

std::optional<uint32_t> PciSpace::read(uint8_t bus, uint8_t deviceFunction, uint8_t reg, uint8_t size) const {
  if (size != 1 && size != 2 && size != 4) return std::nullopt;
  // The size test above must come first, as size 0 would divide by zero here. Register 0xFC with
  // size 4 ends exactly at 256 and passes.
  if (reg % size != 0 || unsigned(reg) + size > ConfigSpaceBytes) return std::nullopt;
  // The device is in the upper five bits and the function in the lower three: 0xFA is device 31,
  // function 2.
  uint8_t device = deviceFunction >> 3, function = deviceFunction & 7;
  auto found = std::find_if(functions_.begin(), functions_.end(), [&](const PciFunction& f) {
    return f.bus == bus && f.device == device && f.function == function;
  });
  // Size 4 is handled apart because shifting a 32-bit value by 32 is undefined. Size 2 gives
  // 0xFFFF.
  if (found == functions_.end()) return size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
  uint32_t value = 0;
  for (unsigned i = 0; i < size; ++i) {
    unsigned at = unsigned(reg) + i;
    uint32_t byte = at < PciConfigBytes ? found->config[at] : 0;
    // Lowest register first, as PCI is little-endian: stored bytes 34 12 read with size 2 give
    // 0x1234.
    value |= byte << (8 * i);
  }
  return value;
}

uint8_t PciSpace::lastBus() const {
  uint8_t last = 0;
  for (const PciFunction& f : functions_) last = std::max(last, f.bus);
  return last;
}

std::optional<PciFunction> ParsePciFunction(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  auto f = ParseLocation(text, pos);
  if (!f) return std::nullopt;
  // The location parser takes a single function digit, so "00:1f.23" stops before the 3 and is
  // refused here.
  if (pos >= text.size() || (text[pos] != ' ' && text[pos] != '\t')) return std::nullopt;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  for (std::size_t i = 0; i < PciConfigBytes; ++i) {
    auto byte = TakeHex(text, pos, 2);
    if (!byte) return std::nullopt;
    f->config[i] = uint8_t(*byte);
  }
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  // Everything after the 128 digits except blanks is an error, so an overlong dump is refused
  // rather than cut.
  if (pos != text.size()) return std::nullopt;
  return f;
}

std::string FormatPciFunction(const PciFunction& function) {
  char location[16];
  std::snprintf(location, sizeof location, "%02x:%02x.%x ", function.bus, function.device, function.function);
  std::string text = location;
  for (uint8_t byte : function.config) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    text += hex;
  }
  return text;
}

std::vector<PciFunction> ReadHostPciFunctions(const std::filesystem::path& devicesDirectory) {
  std::vector<PciFunction> functions;
  // With an error code, a directory that cannot be opened yields an empty list instead of an
  // exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(devicesDirectory, error)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("0000:", 0) != 0) continue;  // PCI BIOS services know domain 0 only
    std::size_t pos = 5;
    auto f = ParseLocation(name, pos);
    if (!f || pos != name.size()) continue;
    std::ifstream config(entry.path() / "config", std::ios::binary);
    // A file shorter than 64 bytes sets the stream's fail state, so that function is left out
    // instead of half filled.
    if (!config.read(reinterpret_cast<char*>(f->config.data()), PciConfigBytes)) continue;
    functions.push_back(*f);
  }
  // Directory iteration has no defined order; sorting makes the result repeatable.
  std::sort(functions.begin(), functions.end(), [](const PciFunction& a, const PciFunction& b) {
    return std::tie(a.bus, a.device, a.function) < std::tie(b.bus, b.device, b.function);
  });
  return functions;
}

}  // namespace os2::devices
