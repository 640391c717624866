// The installation wizard: one dialog procedure shared by the page dialogs 330 to 341, the page
// state it keeps between pages, and the layout fitting every page gets at its creation.
//
// A page is left by setting CurrentPage and dismissing the dialog with 0 (the page loop then
// shows dialog 330 + CurrentPage) or with 1 (the program ends). Worker threads reach the page
// now shown through WizardWindow, always with WinSendMsg.
#pragma once

#include "os2/os2def.h"

// Messages of the wizard. The numbers are WM_USER (0x1000) and the two after it.
inline constexpr ULONG WMU_PROGRESS = 0x1000;      // one extracted file block; moves the slider
inline constexpr ULONG WMU_INSTALL_DONE = 0x1001;  // the install thread has ended its work
inline constexpr ULONG WMU_VIEWER_CLOSED = 0x1002; // the text viewer window has closed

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

// Page state. Written on the wizard's thread, except CurrentPage, which the update check thread
// also sets before it sends the Next command.
extern int CurrentPage;         // 0: page to show
extern HWND WizardWindow;       // the page dialog now shown; set first thing at every creation
extern int LicenceAccepted;     // 0: agree box 361 when Next was last pressed on page 1
extern int CheckForUpdates;     // 1: page 2 choice "check now"
extern int KeepCurrentVersion;  // 0: page 4 choice "Continue with current version"
extern int DownloadSiteIndex;   // 0: checked site button id - 362
extern int ExpressInstall;      // 1: page 6 choice express
extern int ActivateDriver;      // 1: page 8 choice "activate"; read by the install thread
extern int PciDetectResult;     // -1: result of the display detection on page 0
extern LONG ProgressLength;     // 0: cached length of progress slider 369 in pixels

// The update check flags (UpdateCheckRunning, NewerReleaseFound, UpdateCheckConcluded) belong
// to update/, InstallStatus to engine/, PackageSelected to package/header.h, SupportExtraction
// to ace/output/, LogRolledBack to engine/install_log.

// The dialog procedure of every page. Handles WM_INITDLG, WM_COMMAND 258/359/370/371, WM_CLOSE,
// WM_CONTROL (destination page only), WMU_PROGRESS, WMU_INSTALL_DONE and WMU_VIEWER_CLOSED and
// returns 0 for them; everything else goes to WinDefDlgProc.
MRESULT WizardDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Fits the page dialog hwnd to the side picture announced by the header (SidePictureWidth x
// SidePictureHeight), centres it on the screen and moves the page's controls (ids 355 to 373)
// so that the anchor control of CurrentPage absorbs the vertical change. Works in pixels.
void FitPageLayout(HWND hwnd);

// The control of page `page` that stretches with the picture height (357, 360, 358, 356, 366).
ULONG PageAnchorId(int page);
