// Start-up of the installer: the start-up checks, the binding of the built-in paths to the boot
// drive and the page loop. The state they fill in (OwnExecutable, FtpAvailable, the drive-bound
// paths) is shared through core/installer_state.h.
//
// The installer code reaches the operating system only through the OS/2 names of os2/ and the
// crt:: run-time functions, so this header uses OS/2 types only.
#pragma once

#include <cstdio>

#include "core/drives.h"
#include "core/installer_state.h"
#include "os2/os2def.h"

// Presentation Manager handles of the main thread, kept until the process ends.
extern HAB AnchorBlock;
extern HMQ MessageQueue;

// The OS level: bits 0-7 the SYSLEVEL version byte (0x30 Warp 3, 0x40 Warp 4, below 0x30 the
// 2.x family), bits 16-31 the FixPak number. A system without SYSLEVEL.OS2 reports 0x45.
ULONG QueryOsLevel();

// Writes the boot drive letter into the drive-bound paths above and into the values of
// %INSTALLPATH% and %BOOTDRIVE%. Returns the result of DosQuerySysInfo.
APIRET PatchBootDrive();

// The whole program: start-up checks, header, page loop. Returns 0 after the wizard has ended;
// every start-up refusal ends the process through exit() with codes 1 to 4.
int RunInstaller(int argc, char** argv);
