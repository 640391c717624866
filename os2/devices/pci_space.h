// The PCI configuration space the emulated OEMHLP$ device answers from.
//
// system.ini [pci] describes it (see os2/README.md):
//   host = yes                     the Linux machine's real functions (sysfs), bus 0-255 of
//                                  PCI domain 0; every other setting is then ignored
//   function = BB:DD.F HEX         one function: bus, device, function number (hexadecimal)
//                                  and its configuration space, 64 bytes as 128 hex digits
//                                  (repeatable)
//   oemhlp = no                    the device OEMHLP$ is missing altogether
//   bios = no                      OEMHLP$ opens but has no PCI BIOS services
// Registers beyond the stored 64 bytes read as 0; where no function is stored every register
// reads as all ones.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os2::devices {

inline constexpr std::size_t PciConfigBytes = 64;

struct PciFunction {
  uint8_t bus = 0;
  uint8_t device = 0;    // 0-31
  uint8_t function = 0;  // 0-7
  std::array<uint8_t, PciConfigBytes> config{};
};

class PciSpace {
 public:
  PciSpace() = default;
  explicit PciSpace(std::vector<PciFunction> functions);

  // Reads `size` bytes (1, 2 or 4) at register `reg`; nothing when the register and size do
  // not fit (unaligned or outside the 256-byte space).
  std::optional<uint32_t> read(uint8_t bus, uint8_t deviceFunction, uint8_t reg, uint8_t size) const;
  // The highest bus number any function sits on (0 with none).
  uint8_t lastBus() const;
  const std::vector<PciFunction>& functions() const { return functions_; }

 private:
  std::vector<PciFunction> functions_;
};

// "BB:DD.F HEX" of system.ini; nothing when it does not parse.
std::optional<PciFunction> ParsePciFunction(std::string_view text);
// The same text for a function (os2sys writes what this reads).
std::string FormatPciFunction(const PciFunction& function);

// The functions of PCI domain 0 under a sysfs devices directory (/sys/bus/pci/devices): each
// entry "0000:BB:DD.F" with a readable "config" file. Entries that cannot be read are left out.
std::vector<PciFunction> ReadHostPciFunctions(const std::filesystem::path& devicesDirectory);

}  // namespace os2::devices
