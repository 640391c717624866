// The installation wizard: one dialog procedure shared by the page dialogs 330 to 341, the page
// state it keeps between pages, and the layout fitting every page gets at its creation.
//
// A page is left by setting CurrentPage and dismissing the dialog with 0 (the page loop then
// shows dialog 330 + CurrentPage) or with 1 (the program ends). Worker threads reach the page
// now shown through WizardWindow, always with WinSendMsg.
#pragma once

#include "core/installer_state.h"
#include "core/wizard_messages.h"  // WMU_ messages, page indexes
#include "os2/os2def.h"

// Page state. Written on the wizard's thread. CurrentPage, WizardWindow and ActivateDriver,
// which the workers also use, are in core/installer_state.h.
extern int LicenceAccepted;     // 0: agree box 361 when Next was last pressed on page 1
extern int CheckForUpdates;     // 1: page 2 choice "check now"
extern int KeepCurrentVersion;  // 0: page 4 choice "Continue with current version"
extern int DownloadSiteIndex;   // 0: checked site button id - 362
extern int ExpressInstall;      // 1: page 6 choice express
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
