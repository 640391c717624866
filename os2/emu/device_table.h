// Internal: look-up of registered devices for DosOpen.
#pragma once

#include <optional>
#include <string_view>

#include "os2/emu/devices.h"

namespace os2::emu::internal {

// The callbacks of the device that DosOpen of name opens, if name is a device.
std::optional<DeviceCallbacks> FindDevice(std::string_view name);

}  // namespace os2::emu::internal
