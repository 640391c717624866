// \DEV\DOS$: the restart request is written to the transcript and counted in system.ini; the
// host is never restarted.
#include "os2/devices/dos_device.h"

#include "os2/bsedos.h"
#include "os2/devices/registration.h"
#include "os2/emu/devices.h"
#include "os2/emu/system.h"
#include "os2/emu/transcript.h"

namespace os2::devices {
namespace {

APIRET RecordRestart() {
  os2::emu::WriteTranscriptEvent(os2::emu::JsonObject().add("event", "restart"));
  os2::emu::UpdateSystemIni(
      [](os2::emu::IniFile& ini) { ini.setInt("state", "restarts", ini.getInt("state", "restarts", 0) + 1); });
  return NO_ERROR;
}

APIRET Ioctl(PVOID, const os2::emu::DeviceIoctl& r) {
  if (r.category != IOCTL_DOSSYS) return ERROR_INVALID_CATEGORY;
  if (r.function != DOSSYS_REBOOT) return ERROR_INVALID_FUNCTION;
  return RecordRestart();
}

}  // namespace

void RegisterDosDevice() { os2::emu::RegisterDevice("DOS$", {nullptr, Ioctl, nullptr}); }

}  // namespace os2::devices
