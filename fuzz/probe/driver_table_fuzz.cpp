// The driver table lookup over arbitrary bytes, for one fixed adapter (vendor 1002, device
// 4752: an active VGA-class function as the walk reports it); and the same bytes read as one
// vendor or device field, in place, against the run-time's "%hx" over a copy.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/installer_state.h"
#include "fuzz/support/fuzz_support.h"
#include "probe/pci_detect.h"
#include "probe/pci_detect_internal.h"

namespace {

using fuzz_support::Fail;

PciFunctionRecord Adapter() {
  PciFunctionRecord r{};
  r.Size = sizeof r;
  r.Address = MakePciAddress(1, 0, 0);
  r.Kind = 2;
  r.Config[0] = 0x4752u << 16 | 0x1002u;
  r.Config[1] = 0x0007;              // I/O, memory and bus master on
  r.Config[2] = 0x03000000u | 0x01;  // display, VGA-compatible
  return r;
}

const PciFunctionRecord TheAdapter = Adapter();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;  // fmemopen takes no empty buffer
  ResetInstallerState();
  std::string table(reinterpret_cast<const char*>(data), size);
  FILE* stream = fmemopen(table.data(), table.size(), "rb");
  if (stream == nullptr) Fail("fmemopen failed");
  int supported = 7;
  const int listed = MatchDriverTable(TheAdapter, stream, &supported);
  std::fclose(stream);
  if (listed != 0 && listed != 1) Fail("the lookup gave neither 0 nor 1 for a readable table");
  if (listed == 1 && supported != 0 && supported != 1) Fail("a listed adapter without its flag");
  if (listed == 1 && table.find(':') == std::string::npos) Fail("listed without a vendor:device field");

  unsigned short scanned = 0;
  if (std::sscanf(table.c_str(), "%hx", &scanned) != 1) scanned = 0;  // stops at a NUL, as the field read does
  if (ScanHexField(table.data(), table.size()) != scanned) Fail("a field reads otherwise than \"%hx\" reads it");
  return 0;
}
