// Character devices of the emulated system, reached through DosOpen / DosDevIOCtl / DosClose.
//
// A device module registers its name and callbacks; DosOpen of that name (with or without the
// "\DEV\" prefix, without regard to case: "\DEV\DOS$", "DOS$", "oemhlp$") then opens it instead
// of a file. Register before the program opens the device, e.g. from a static initializer of a
// library linked whole-archive (see os2/README.md). Names are normalised to upper case without
// "\DEV\".
#pragma once

#include <functional>
#include <string_view>

#include "os2/os2def.h"

namespace os2::emu {

// The arguments of one DosDevIOCtl call, as the caller passed them.
struct DeviceIoctl {
  ULONG category;
  ULONG function;
  PVOID parm;
  ULONG parmMax;
  PULONG parmLen;  // in/out, may be null
  PVOID data;
  ULONG dataMax;
  PULONG dataLen;  // in/out, may be null
};

struct DeviceCallbacks {
  // Called by DosOpen; may set *instance to state of this open (passed to ioctl and close).
  // A result other than NO_ERROR fails the DosOpen with it. Optional.
  std::function<APIRET(PVOID* instance)> open;
  // Called by DosDevIOCtl. Required.
  std::function<APIRET(PVOID instance, const DeviceIoctl& request)> ioctl;
  // Called by DosClose. Optional.
  std::function<APIRET(PVOID instance)> close;
};

// Adds or replaces a device. Thread-safe.
void RegisterDevice(std::string_view name, DeviceCallbacks callbacks);
void UnregisterDevice(std::string_view name);
bool DeviceRegistered(std::string_view name);
// The normalised form of a device name ("\dev\dos$" -> "DOS$").
std::string DeviceKey(std::string_view name);

}  // namespace os2::emu
