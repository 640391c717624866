// The earlier installation's directory read out of an arbitrary install log, in an emulated
// system: the first input byte is the boot drive's letter for %BOOTDRIVE% (as PatchBootDrive
// would set it), the rest is TVINST.LOG.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/startup.h"
#include "core/install_variables.h"
#include "core/installer_state.h"
#include "fuzz/support/fuzz_support.h"
#include "probe/environment.h"

namespace {

using fuzz_support::Fail;

fuzz_support::EmulatedRoot* System;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  System = &fuzz_support::SharedEmulatedRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  ResetInstallerState();
  const std::string log(reinterpret_cast<const char*>(data + 1), size - 1);
  System->WriteOnC("OS2\\INSTALL\\TVINST.LOG", log);
  BootDrive[0] = static_cast<char>('C' + data[0] % 24);
  std::snprintf(DefaultDestination, sizeof DefaultDestination, "C:\\GWQ");

  const char* result = PreviousInstallDirectory();
  if (result != DefaultDestination) Fail("the result is not DefaultDestination");
  const std::size_t length = strnlen(DefaultDestination, sizeof DefaultDestination);
  if (length == sizeof DefaultDestination) Fail("DefaultDestination lost its terminator");

  // Either the default with the boot drive, or a directory taken from a line of the log.
  const std::string found(DefaultDestination, length);
  const std::string fallback = std::string(1, BootDrive[0]) + ":\\GWQ";
  if (found != fallback) {
    if (log.find(found) == std::string::npos) Fail("a directory that is not in the log", found);
    if (log.find("qvoption.exe") == std::string::npos) Fail("a directory without the option program");
  }
  System->CheckOutsideUntouched();
  return 0;
}
