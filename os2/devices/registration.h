// Registration of this folder's devices with the emulated Control Program.
#pragma once

namespace os2::devices {

void RegisterOemHlpDevice();
void RegisterDosDevice();

}  // namespace os2::devices

// Registers both devices. Runs by itself at program start (a static initializer in the same
// object file); the library's link options force that object into every program that links
// the library, so static-library linking cannot drop it. Safe to call again.
extern "C" void gwq_register_os2_devices();
