#include "os2/devices/registration.h"

extern "C" void gwq_register_os2_devices() {
  os2dev::RegisterOemHlpDevice();
  os2dev::RegisterDosDevice();
}

namespace {
const bool Registered = (gwq_register_os2_devices(), true);
}  // namespace
