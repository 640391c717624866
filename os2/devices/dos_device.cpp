// \DEV\DOS$: the restart request is written to the transcript and counted in system.ini; the
// host is never restarted.
#include "os2/devices/dos_device.h"

#include "os2/bsedos.h"
#include "os2/devices/registration.h"
#include "os2/emu/devices.h"
#include "os2/emu/system.h"
#include "os2/emu/transcript.h"

namespace os2dev {
namespace {

APIRET RecordRestart() {
  os2emu::WriteTranscriptEvent(os2emu::JsonObject().add("event", "restart"));
  os2emu::UpdateSystemIni([](os2emu::IniFile& ini) {
    ini.setInt("state", "restarts", ini.getInt("state", "restarts", 0) + 1);
  });
  return NO_ERROR;
}

APIRET Ioctl(PVOID, const os2emu::DeviceIoctl& r) {
  if (r.category != IOCTL_DOSSYS) return ERROR_INVALID_CATEGORY;
  if (r.function != DOSSYS_REBOOT) return ERROR_INVALID_FUNCTION;
  return RecordRestart();
}

}  // namespace

void RegisterDosDevice() { os2emu::RegisterDevice("DOS$", {nullptr, Ioctl, nullptr}); }

}  // namespace os2dev
