// OEMHLP$: the PCI BIOS services, answered from the configuration space system.ini describes
// (or the host's own, with [pci] host = yes).
#include <cstring>
#include <memory>

#include "os2/bsedos.h"
#include "os2/devices/oemhlp.h"
#include "os2/devices/pci_space.h"
#include "os2/devices/registration.h"
#include "os2/emu/devices.h"
#include "os2/emu/system.h"

namespace os2::devices {
namespace {

constexpr const char HostPciDevices[] = "/sys/bus/pci/devices";

// What one open of the device sees: the bus as system.ini described it at DosOpen.
struct OemHlpOpen {
  // When false, PCI calls still return NO_ERROR, and the refusal travels in the packet's
  // ReturnCode.
  bool biosPresent = true;
  PciSpace space;
};

// Host mode returns before any function entry is looked at, so the two sources never mix. An entry
// that does not parse is skipped and the others still count. With none left the space is empty.
PciSpace LoadPciSpace(const os2::emu::IniFile& ini) {
  if (ini.getBool("pci", "host", false)) return PciSpace(ReadHostPciFunctions(HostPciDevices));
  std::vector<PciFunction> functions;
  for (const std::string& text : ini.getAll("pci", "function"))
    if (auto f = ParsePciFunction(text)) functions.push_back(*f);
  return PciSpace(std::move(functions));
}

APIRET Open(PVOID* instance) {
  os2::emu::IniFile ini = os2::emu::ReadSystemIni();
  if (!ini.getBool("pci", "oemhlp", true)) return ERROR_FILE_NOT_FOUND;
  // The unique_ptr frees the state if loading the space throws. release() then passes ownership to
  // the instance pointer, and Close deletes it.
  auto open = std::make_unique<OemHlpOpen>();
  open->biosPresent = ini.getBool("pci", "bios", true);
  open->space = LoadPciSpace(ini);
  *instance = open.release();
  return NO_ERROR;
}

APIRET Close(PVOID instance) {
  delete static_cast<OemHlpOpen*>(instance);
  return NO_ERROR;
}

void SetLength(PULONG length, ULONG value) {
  if (length != nullptr) *length = value;
}

template <typename Packet>
bool Fits(PVOID buffer, ULONG max) {
  return buffer != nullptr && max >= sizeof(Packet);
}

APIRET BiosInformation(const OemHlpOpen& open, const os2::emu::DeviceIoctl& r) {
  if (!Fits<PciBiosInfoParm>(r.parm, r.parmMax) || !Fits<PciBiosInfoData>(r.data, r.dataMax))
    return ERROR_INVALID_PARAMETER;
  // Zeroed first, because the whole packet is copied out even when only ReturnCode is set.
  PciBiosInfoData data = {};
  if (open.biosPresent) {
    data.ReturnCode = PCI_SUCCESSFUL;
    data.HardwareMechanism = 1;  // configuration mechanism #1
    data.MajorVersion = 2;
    // Packed decimal: 2 and 0x10 together read as version 2.10.
    data.MinorVersion = 0x10;
    data.LastBus = open.space.lastBus();
  } else {
    data.ReturnCode = PCI_FUNC_NOT_SUPPORTED;
  }
  std::memcpy(r.data, &data, sizeof data);
  SetLength(r.parmLen, sizeof(PciBiosInfoParm));
  SetLength(r.dataLen, sizeof data);
  return NO_ERROR;
}

APIRET ReadConfiguration(const OemHlpOpen& open, const os2::emu::DeviceIoctl& r) {
  if (!Fits<PciReadConfigParm>(r.parm, r.parmMax) || !Fits<PciReadConfigData>(r.data, r.dataMax))
    return ERROR_INVALID_PARAMETER;
  // Copied into a local, so the caller's buffer needs no alignment and is read completely before
  // the result is written.
  PciReadConfigParm parm;
  std::memcpy(&parm, r.parm, sizeof parm);
  PciReadConfigData data = {};
  if (!open.biosPresent) {
    data.ReturnCode = PCI_FUNC_NOT_SUPPORTED;
  } else if (auto value = open.space.read(parm.Bus, parm.DeviceFunction, parm.Register, parm.Size)) {
    data.ReturnCode = PCI_SUCCESSFUL;
    data.Value = *value;
  } else {
    // Reached when the register and size do not fit, such as size 3, or size 4 at register 0x3E.
    // An absent function does not end here: it succeeds with all ones.
    data.ReturnCode = PCI_BAD_REGISTER_NUMBER;
  }
  std::memcpy(r.data, &data, sizeof data);
  SetLength(r.parmLen, sizeof parm);
  SetLength(r.dataLen, sizeof data);
  return NO_ERROR;
}

APIRET Ioctl(PVOID instance, const os2::emu::DeviceIoctl& r) {
  const auto& open = *static_cast<const OemHlpOpen*>(instance);
  if (r.category != IOCTL_OEMHLP) return ERROR_INVALID_CATEGORY;
  if (r.function != OEMHLP_PCI) return ERROR_INVALID_FUNCTION;
  // One byte is enough to choose the service; the handlers then check for their full packets.
  if (r.parm == nullptr || r.parmMax < 1) return ERROR_INVALID_PARAMETER;
  switch (static_cast<const UCHAR*>(r.parm)[0]) {
    case PCI_GET_BIOS_INFO: return BiosInformation(open, r);
    case PCI_READ_CONFIG: return ReadConfiguration(open, r);
    default:
      // An unknown service is a successful ioctl with a one-byte answer, so only that byte of data
      // space is required.
      if (r.data == nullptr || r.dataMax < 1) return ERROR_INVALID_PARAMETER;
      static_cast<UCHAR*>(r.data)[0] = PCI_FUNC_NOT_SUPPORTED;
      SetLength(r.dataLen, 1);
      return NO_ERROR;
  }
}

}  // namespace

// The braces fill DeviceCallbacks by position: open, ioctl, close.
void RegisterOemHlpDevice() { os2::emu::RegisterDevice("OEMHLP$", {Open, Ioctl, Close}); }

}  // namespace os2::devices
