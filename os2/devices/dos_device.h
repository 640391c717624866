// The \DEV\DOS$ device's restart request.
//
// DosDevIOCtl(handle, IOCTL_DOSSYS, DOSSYS_REBOOT) with no parameter and no data packet asks the
// system to restart. The emulated system records the request and goes on running.
#pragma once

#include "os2/os2def.h"

inline constexpr ULONG IOCTL_DOSSYS = 0xD5;
inline constexpr ULONG DOSSYS_REBOOT = 0xAB;
