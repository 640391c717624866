/*
 * Registers both devices through one C function, called while Registered is initialized; the comma
 * operator supplies its value, as the call returns void.
 */
#include "os2/devices/registration.h"

extern "C" void gwq_register_os2_devices() {
  os2::devices::RegisterOemHlpDevice();
  os2::devices::RegisterDosDevice();
}

namespace {
const bool Registered = (gwq_register_os2_devices(), true);
}  // namespace
