// The OEMHLP$ device's PCI BIOS services: the IOCtl numbers and the packets they exchange.
//
// Callers open "OEMHLP$" with DosOpen and issue DosDevIOCtl(category IOCTL_OEMHLP, function
// OEMHLP_PCI) with the parameter and data packets below, passing exactly their sizes.
#pragma once

#include <bit>

#include "os2/os2def.h"

inline constexpr ULONG IOCTL_OEMHLP = 0x80;
inline constexpr ULONG OEMHLP_PCI = 0x0B;

// Subfunctions of OEMHLP_PCI (first byte of the parameter packet).
inline constexpr UCHAR PCI_GET_BIOS_INFO = 0;
inline constexpr UCHAR PCI_READ_CONFIG = 3;

// Return codes in the first byte of the data packet (those of the PCI BIOS).
inline constexpr UCHAR PCI_SUCCESSFUL = 0x00;
inline constexpr UCHAR PCI_FUNC_NOT_SUPPORTED = 0x81;
inline constexpr UCHAR PCI_BAD_REGISTER_NUMBER = 0x87;

#pragma pack(push, 1)
struct PciBiosInfoParm {
  UCHAR Subfunction;  // PCI_GET_BIOS_INFO
};
struct PciBiosInfoData {
  UCHAR ReturnCode;
  UCHAR HardwareMechanism;
  UCHAR MajorVersion;
  UCHAR MinorVersion;
  UCHAR LastBus;
};
struct PciReadConfigParm {
  UCHAR Subfunction;  // PCI_READ_CONFIG
  UCHAR Bus;
  UCHAR DeviceFunction;  // device * 8 + function
  UCHAR Register;
  UCHAR Size;  // 1, 2 or 4 bytes
};
struct PciReadConfigData {
  UCHAR ReturnCode;
  ULONG Value;  // little-endian, as the PCI configuration space holds it
};
#pragma pack(pop)

static_assert(sizeof(PciBiosInfoParm) == 1);
static_assert(sizeof(PciBiosInfoData) == 5);
static_assert(sizeof(PciReadConfigParm) == 5);
static_assert(sizeof(PciReadConfigData) == 5);
static_assert(std::endian::native == std::endian::little, "packets carry little-endian values");
