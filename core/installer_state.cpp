/*
 * Gives the state shared by the installer's parts its start values and can put them all back in
 * one call. The values stand twice, here and in ResetInstallerState, so a changed default needs
 * both edits.
 */
#include "core/installer_state.h"

#include "core/archive_window.h"

#include <initializer_list>

int InstallStatus = InstallIdle;
int ErrorKind;
int FilesInPackage;
unsigned FilesDone;
FILE* LogStream = nullptr;
int CurrentPage;
HWND WizardWindow;
int ActivateDriver = 1;
FILE* OwnExecutable;
int FtpAvailable;
PFN FtpGetEntry;

// Arrays rather than pointers, because the first character gets overwritten; no longer path fits.
char ConfigSysPath[sizeof "C:\\CONFIG.SYS"] = "C:\\CONFIG.SYS";
char ConfigBackupPath[sizeof "C:\\CONFIG.GWQ"] = "C:\\CONFIG.GWQ";
char InstallLogPath[sizeof "C:\\OS2\\INSTALL\\TVINST.LOG"] = "C:\\OS2\\INSTALL\\TVINST.LOG";
char ProductMarkerPath[sizeof "C:\\OS2\\DRIVERS\\VANTROS\\GRAPHICS.BPD"] = "C:\\OS2\\DRIVERS\\VANTROS\\GRAPHICS.BPD";

void ResetInstallerState() {
  InstallStatus = InstallIdle;
  ErrorKind = 0;
  FilesInPackage = 0;
  FilesDone = 0;
  LogStream = nullptr;
  CurrentPage = 0;
  WizardWindow = NULLHANDLE;
  ActivateDriver = 1;
  OwnExecutable = nullptr;
  FtpAvailable = 0;
  FtpGetEntry = nullptr;
  // The rest of each path never changes, so one character restores it.
  for (char* path : {ConfigSysPath, ConfigBackupPath, InstallLogPath, ProductMarkerPath}) path[0] = 'C';
  ArchiveWindow = {};
}
