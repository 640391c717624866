// What the wizard's workers (install thread, update check, text viewer) send to the page now
// shown, and the page indexes they move the wizard to.
#pragma once

#include "os2/os2def.h"

// Messages of the wizard. The numbers are WM_USER (0x1000) and the two after it.
inline constexpr ULONG WMU_PROGRESS = 0x1000;       // one extracted file block; moves the slider
inline constexpr ULONG WMU_INSTALL_DONE = 0x1001;   // the install thread has ended its work
inline constexpr ULONG WMU_VIEWER_CLOSED = 0x1002;  // the text viewer window has closed

// Page indexes (dialog id = 330 + index).
enum WizardPage : int {
  PageWelcome = 0,
  PageLicence = 1,
  PageUpdateCheck = 2,
  PageLatestVersion = 3,
  PageNewerVersion = 4,
  PageDownloadSite = 5,
  PageInstallType = 6,
  PageDestination = 7,
  PageDriverOptions = 8,
  PageReady = 9,
  PageProgress = 10,
  PageCompleted = 11,
};
inline constexpr int WizardPageCount = 12;
inline constexpr ULONG FirstPageDialogId = 330;
