// Start-up of the installer: the process state kept for the whole run, the paths bound to the
// boot drive, and the small drive and directory services other subsystems call.
//
// The installer code reaches the operating system only through the OS/2 names of os2/ and the
// crt:: run-time functions, so this header uses OS/2 types only.
#pragma once

#include <cstdio>

#include "os2/os2def.h"

// Presentation Manager handles of the main thread, kept until the process ends.
extern HAB AnchorBlock;
extern HMQ MessageQueue;

// The installer's own executable, opened "rb" from argv[0] at start-up and never closed. Its one
// file position is shared by the package locator and the archive reader.
extern FILE* OwnExecutable;

// 1 when the module "FTPAPI" loaded and exports "ftpget"; FtpGetEntry is then that entry, to be
// cast to the ftpget signature by the update check.
extern int FtpAvailable;
extern PFN FtpGetEntry;

// Built-in paths whose first character is the drive letter; PatchBootDrive writes the boot
// drive's letter there and changes nothing else. The sizes are those of the built-in texts.
extern char ConfigSysPath[sizeof "C:\\CONFIG.SYS"];
extern char ConfigBackupPath[sizeof "C:\\CONFIG.GWQ"];
extern char InstallLogPath[sizeof "C:\\OS2\\INSTALL\\TVINST.LOG"];
extern char ProductMarkerPath[sizeof "C:\\OS2\\DRIVERS\\VANTROS\\GRAPHICS.BPD"];

// The OS level: bits 0-7 the SYSLEVEL version byte (0x30 Warp 3, 0x40 Warp 4, below 0x30 the
// 2.x family), bits 16-31 the FixPak number. A system without SYSLEVEL.OS2 reports 0x45.
ULONG QueryOsLevel();

// Writes the boot drive letter into the drive-bound paths above and into the values of
// %INSTALLPATH% and %BOOTDRIVE%. Returns the result of DosQuerySysInfo.
APIRET PatchBootDrive();

// Whole free megabytes of drive number `drive` (1 = A); 0 when the drive cannot be queried.
ULONG FreeMegabytes(ULONG drive);

// Makes the boot drive's root directory the current drive and directory.
APIRET ChangeToBootRoot();

// Makes path's drive the current drive (the first character must be an upper-case letter) and
// path that drive's current directory. Returns the result of DosSetCurrentDir.
APIRET ChangeDirectory(const char* path);

// The whole program: start-up checks, header, page loop. Returns 0 after the wizard has ended;
// every start-up refusal ends the process through exit() with codes 1 to 4.
int RunInstaller(int argc, char** argv);
