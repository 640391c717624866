// The page machine: what each page does when it is created, and its Next, Back and Exit rules.
#include "ui/wizard.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "core/drives.h"
#include "core/ids.h"
#include "core/installer_state.h"
#include "os2/crt.h"
#include "os2/pmwin.h"
#include "os2/process.h"
#include "package/header.h"
#include "package/variables.h"
#include "ui/browser.h"
#include "ui/messages.h"
#include "ui/mle_import.h"
#include "ui/viewer.h"
#include "ui/wizard_links.h"

// Pins the three worker messages to consecutive numbers from WM_USER on; the build stops if the
// numbering moves.
static_assert(WMU_PROGRESS == WM_USER);
static_assert(WMU_INSTALL_DONE == WM_USER + 1);
static_assert(WMU_VIEWER_CLOSED == WM_USER + 2);

// The answers live outside the pages because a page's dialog is dismissed on leaving it. Next
// stores the controls' state here, and the entry actions set the controls from it when a page is
// shown again.
int LicenceAccepted = 0;
int CheckForUpdates = 1;
int KeepCurrentVersion = 0;
int DownloadSiteIndex = 0;
int ExpressInstall = 1;
// Holds -1 until the welcome page has run the detection; ShowDetectionResult also treats -1 as an
// unsupported device.
int PciDetectResult = -1;
// Length of the progress slider; 0 means that Progress has not asked the control yet.
LONG ProgressLength = 0;

namespace {

constexpr unsigned WorkerStackSize = 32768;

// Set by Next on the check page; the waiting form that follows starts the check thread once it
// is WizardWindow, so the thread's closing Next command cannot reach a page already dismissed.
bool UpdateCheckStartPending = false;

// Texts holding %NAME% variables must go through SetExpandedText; the others are set or reported
// as they stand.
const char WelcomeHeading[] = "Welcome to Korvath Gleamwright %WEB_VER%";
const char NoPciText[] =
    "No PCI display device has been detected in your system. Non-PCI display devices cannot be "
    "automatically detected during the installation process.  Korvath Gleamwright supports most "
    "non-PCI devices, but you will need to complete the Korvath Gleamwright installation to "
    "determine if your graphics chip is fully supported. If your chip is not supported directly, "
    "Korvath Gleamwright will not be hardware accelerated, but it should still be able to display "
    "high resolution modes using your graphics chip's built-in VESA BIOS.";
const char UnsupportedPciText[] =
    "Unsupported PCI display device detected. Korvath Gleamwright does not currently support your "
    "graphics chip in hardware accelerated mode. If you choose to continue installation, Korvath "
    "Gleamwright will not be hardware accelerated, but it should still be able to display high "
    "resolution modes using your graphics chip's built-in VESA BIOS.";
const char LicenceReminder[] = "Please click the I agree checkmark when you have read the license and agree.";
const char WaitingText[] = "Please wait while Korvath Software is contacted...";
const char WaitingHeading[] = "Getting Information from Korvath";
const char LatestVersionText[] =
    "Korvath Gleamwright %VERSION% is the current version.  There have been no new product "
    "releases.";
const char NewerVersionText[] =
    "The version of Korvath Gleamwright that you have is not the most recent version.  Korvath "
    "Gleamwright %WEB_VER% was released on %WEB_DATE%. Korvath Software recommends you use this "
    "new version as it includes numerous new features and enhancements.";
const char NewerVersionHint[] =
    "If you would like to get version %WEB_VER%, click \"Select download site and install new "
    "version\" then \"Next >>\"";
const char* const SiteLocations[] = {"%WEB_LOCATION1%", "%WEB_LOCATION2%", "%WEB_LOCATION3%", "%WEB_LOCATION4%"};
// Site buttons in the order of the locations they show.
const ULONG SiteButtons[] = {IDC_CHOICE1, IDC_CHOICE2, IDC_SITE3, IDC_SITE4};
const char ExpressDestination[] = "C:\\GWQ";

void Enable(HWND page, ULONG id, BOOL enabled) { WinEnableWindow(WinWindowFromID(page, id), enabled); }

void SetNavigation(HWND page, BOOL back, BOOL next) {
  Enable(page, IDC_BACK, back);
  Enable(page, IDC_NEXT, next);
}

void Check(HWND page, ULONG id) { WinSendDlgItemMsg(page, id, BM_SETCHECK, MPFROMSHORT(1), MPVOID); }

int Checked(HWND page, ULONG id) { return SHORT1FROMMR(WinSendDlgItemMsg(page, id, BM_QUERYCHECK, MPVOID, MPVOID)); }

void SetExpandedText(HWND page, ULONG id, const char* text) {
  // The expanded text is a heap block owned here, so it is freed once the control has been given
  // it.
  char* expanded = ExpandVariables(text);
  WinSetDlgItemText(page, id, expanded);
  std::free(expanded);
}

// The argument is used on the new thread after this call has returned, so it must not point to a
// caller's local variable.
void StartWorker(void (*procedure)(void*), void* argument) {
  _beginthread(procedure, nullptr, WorkerStackSize, argument);
}

// Leaves the page for `target`: the page loop shows it next.
void GoToPage(HWND page, int target) {
  // The target is stored before the dialog ends, so that it is in place when the page loop goes
  // on. Result 0 marks a change of page; Exit and the completed page dismiss with 1.
  CurrentPage = target;
  WinDismissDlg(page, 0);
}

// ---- entry actions ----

void ShowDetectionResult(int result) {
  // -3 means that no PCI device was found, -2 and -1 that the device is not supported; other
  // results show nothing.
  if (result == -3) ReportNotice("%s", NoPciText);
  else if (result == -2 || result == -1) ReportNotice("%s", UnsupportedPciText);
}

void EnterWelcome(HWND page) {
  SetExpandedText(page, IDC_HEADING, WelcomeHeading);
  PackageSelected[1] = 1;
  SetNavigation(page, FALSE, TRUE);
  Enable(page, IDC_EXIT, TRUE);
  // The detection needs the table as a file, so it is unpacked first and removed once the result
  // is known.
  ExtractSupportFile("driver.tab");
  // Laid out like a program's argv: the name comes first, and the count of 2 includes it.
  static const char* const arguments[] = {"install", "driver.tab"};
  PciDetectResult = DetectDisplayAdapter(2, arguments);
  ShowDetectionResult(PciDetectResult);
  crt::remove("driver.tab");
}

void EnterLicence(HWND page) {
  if (LicenceAccepted) Check(page, IDC_AGREE);
  ExtractSupportFile("license.txt");
  // If the file cannot be opened the field stays empty, but the page still gets its navigation
  // below.
  if (FILE* licence = crt::fopen("license.txt", "rb")) {
    ImportStreamIntoMle(WinWindowFromID(page, IDC_LICENCE_TEXT), licence);
    std::fclose(licence);
    crt::remove("license.txt");
  }
  SetNavigation(page, TRUE, TRUE);
}

void EnterUpdateCheck(HWND page) {
  Check(page, CheckForUpdates ? IDC_CHOICE1 : IDC_CHOICE2);
  // This page has two forms. Without a running check it offers the choice; after Next has set
  // UpdateCheckRunning it is created again as the waiting form.
  if (!UpdateCheckRunning) {
    SetNavigation(page, TRUE, TRUE);
    return;
  }
  // Moving the choice controls under HWND_OBJECT takes them off the page, leaving room for the
  // waiting text. From then on WinWindowFromID no longer finds them on this page.
  for (ULONG id : {IDC_CHOICE_BOX, IDC_CHOICE1, IDC_CHOICE2, IDC_TEXT1, IDC_TEXT2})
    WinSetParent(WinWindowFromID(page, id), HWND_OBJECT, TRUE);
  WinSetDlgItemText(page, IDC_TEXT3, WaitingText);
  WinSetDlgItemText(page, IDC_HEADING, WaitingHeading);
  SetNavigation(page, FALSE, FALSE);
  // The flag is cleared before the thread starts, so one Next starts one check, even if the
  // waiting form is created again while the check runs.
  if (UpdateCheckStartPending) {
    UpdateCheckStartPending = false;
    StartWorker(UpdateCheckThreadEntry, nullptr);
  }
}

void EnterNewerVersion(HWND page) {
  Check(page, KeepCurrentVersion ? IDC_CHOICE2 : IDC_CHOICE1);
  SetExpandedText(page, IDC_TEXT1, NewerVersionText);
  SetExpandedText(page, IDC_TEXT2, NewerVersionHint);
  SetNavigation(page, TRUE, TRUE);
}

void EnterDownloadSite(HWND page) {
  Check(page, IDC_CHOICE1 + DownloadSiteIndex);
  for (int k = 0; k < 4; ++k) SetExpandedText(page, SiteButtons[k], SiteLocations[k]);
  SetNavigation(page, TRUE, TRUE);
}

void EnterPage(HWND page) {
  switch (CurrentPage) {
    case PageWelcome: EnterWelcome(page); break;
    case PageLicence: EnterLicence(page); break;
    case PageUpdateCheck: EnterUpdateCheck(page); break;
    case PageLatestVersion:
      SetExpandedText(page, IDC_TEXT1, LatestVersionText);
      SetNavigation(page, TRUE, TRUE);
      break;
    case PageNewerVersion: EnterNewerVersion(page); break;
    case PageDownloadSite: EnterDownloadSite(page); break;
    case PageInstallType:
      Check(page, ExpressInstall ? IDC_CHOICE1 : IDC_CHOICE2);
      SetNavigation(page, TRUE, TRUE);
      break;
    case PageDestination:
      DestinationPageCreated(page);
      SetNavigation(page, TRUE, TRUE);
      break;
    case PageDriverOptions:
      Check(page, ActivateDriver ? IDC_CHOICE1 : IDC_CHOICE2);
      SetNavigation(page, TRUE, TRUE);
      break;
    case PageReady: SetNavigation(page, TRUE, TRUE); break;
    case PageProgress:
      // Navigation is off before the installation starts, because the page must stay until
      // WMU_INSTALL_DONE arrives; InstallDone then moves on by itself.
      SetNavigation(page, FALSE, FALSE);
      StartWorker(InstallThreadEntry, nullptr);
      break;
    case PageCompleted:
      SetNavigation(page, FALSE, TRUE);
      EndInstallLog();
      break;
  }
}

MRESULT InitPage(HWND page) {
  // The order matters. Workers started by EnterPage need WizardWindow to be this page already, and
  // FitPageLayout shows the window, so the page is visible before an entry action such as the
  // display detection opens a notice.
  WizardWindow = page;
  FitPageLayout(page);
  WinSetWindowText(page, SelfinstallerHeader.Caption ? SelfinstallerHeader.Caption : "");
  WinSendMsg(page, WM_SETICON, MPFROMLONG(WinLoadPointer(HWND_DESKTOP, NULLHANDLE, IDP_WINDOW_ICON)), MPVOID);
  // Back stays disabled until the page's entry action decides on it.
  Enable(page, IDC_BACK, FALSE);
  WinInvalidateRect(page, nullptr, TRUE);
  EnterPage(page);
  // Returning 0 from WM_INITDLG leaves the initial focus to the dialog manager.
  return MRFROMLONG(0);
}

// ---- Next ----

void NextFromLicence(HWND page) {
  // The state is stored before the test, so clearing the checkmark after an earlier visit
  // withdraws the agreement. The page then stays open with a reminder.
  LicenceAccepted = Checked(page, IDC_AGREE);
  if (!LicenceAccepted) {
    ReportNotice("%s", LicenceReminder);
    return;
  }
  // Without FTP the update pages are passed over; PageBefore makes the same decision for the way
  // back.
  GoToPage(page, FtpAvailable == 0 ? PageInstallType : PageUpdateCheck);
}

void NextFromUpdateCheck(HWND page) {
  CheckForUpdates = Checked(page, IDC_CHOICE1);
  if (!CheckForUpdates) {
    GoToPage(page, PageInstallType);
    return;
  }
  // The page is shown again, with its navigation disabled; its creation starts the check.
  SetNavigation(page, FALSE, FALSE);
  // Both flags must be set before GoToPage, because EnterUpdateCheck reads them when the page is
  // created again.
  UpdateCheckRunning = 1;
  UpdateCheckStartPending = true;
  GoToPage(page, PageUpdateCheck);
}

void NextFromInstallType(HWND page) {
  ExpressInstall = Checked(page, IDC_CHOICE1);
  if (!ExpressInstall) {
    GoToPage(page, PageDestination);
    return;
  }
  // The default path is copied whole and then its drive letter replaced: with a boot drive of D,
  // C:\GWQ becomes D:\GWQ.
  std::snprintf(UserPath, sizeof UserPath, "%s", ExpressDestination);
  UserPath[0] = BootDrive[0];
  GoToPage(page, PageReady);
}

void NextFromDestination(HWND page) {
  ReadDestination(page);
  // With the driver already active there is nothing to choose: the option is forced on and the
  // driver page passed over. PageBefore repeats this test, so the two must change together.
  if (IsDriverActive()) {
    ActivateDriver = 1;
    GoToPage(page, PageReady);
    return;
  }
  GoToPage(page, PageDriverOptions);
}

void NextFromCompleted(HWND page) {
  // If the reboot call returns, or none was requested, the dialog ends with 1 like Exit, not with
  // the 0 of a page change.
  if (Checked(page, IDC_CHOICE1)) RebootSystem();
  WinDismissDlg(page, 1);
}

void Next(HWND page) {
  switch (CurrentPage) {
    case PageLicence: NextFromLicence(page); break;
    case PageUpdateCheck: NextFromUpdateCheck(page); break;
    // A check that found another release arrives here by its Next command; the user then sees
    // the newer-release page rather than being carried past it to the installation type.
    case PageLatestVersion: GoToPage(page, NewerReleaseFound ? PageNewerVersion : PageInstallType); break;
    case PageNewerVersion:
      KeepCurrentVersion = Checked(page, IDC_CHOICE2);
      GoToPage(page, KeepCurrentVersion ? PageInstallType : PageDownloadSite);
      break;
    case PageDownloadSite:
      // If no button is checked, the earlier index is kept.
      for (int k = 0; k < 4; ++k)
        if (Checked(page, IDC_CHOICE1 + k)) DownloadSiteIndex = k;
      GoToPage(page, PageInstallType);
      break;
    case PageInstallType: NextFromInstallType(page); break;
    case PageDestination: NextFromDestination(page); break;
    case PageDriverOptions:
      ActivateDriver = Checked(page, IDC_CHOICE1);
      GoToPage(page, PageReady);
      break;
    case PageCompleted: NextFromCompleted(page); break;
    default: GoToPage(page, CurrentPage + 1); break;  // welcome, ready, progress: the page after
  }
}

// ---- Back, Exit ----

// The page Back leads to: the one before, except where Next passed pages over on the way here.
int PageBefore(int page) {
  // Mirrors the jumps made by the Next functions, so a new jump there needs its counterpart here.
  // For example, a custom installation with an active driver goes from destination straight to
  // ready, and Back from ready returns to destination.
  switch (page) {
    case PageReady:
      if (ExpressInstall) return PageInstallType;
      if (IsDriverActive()) return PageDestination;
      return PageDriverOptions;
    case PageInstallType:
      if (FtpAvailable == 0) return PageLicence;
      if (CheckForUpdates == 0 || UpdateCheckConcluded) return PageUpdateCheck;
      // After a check that found another release the download-site page comes before this one,
      // also when "Continue with current version" passed it over on the way here.
      return PageDownloadSite;
    // When a newer release was found, the latest-version page would wrongly say that there is
    // none, so Back passes over it.
    case PageNewerVersion: return NewerReleaseFound ? PageUpdateCheck : PageLatestVersion;
    // The welcome page keeps Back disabled, so the subtraction is not used to go below the first
    // page.
    default: return page - 1;
  }
}

// Does not read the page's controls: a choice that Next has not stored is dropped, and the page
// shows the earlier answer when it is next entered.
void Back(HWND page) { GoToPage(page, PageBefore(CurrentPage)); }

void ExitInstallation(HWND page) {
  // While the installation runs, Exit just marks it as aborted and keeps the page open, since the
  // page must still receive WMU_INSTALL_DONE. InstallDone rolls back on any status other than
  // finished.
  if (InstallStatus == InstallRunning) {
    InstallStatus = InstallAborted;
    return;
  }
  WinDismissDlg(page, 1);
}

void OpenDescription(HWND page) {
  // The file must exist before the viewer thread starts; the viewer deletes it after loading.
  ExtractSupportFile("readme.txt");
  // Disabling the button prevents a second viewer on the same file, and disabling Next holds the
  // user here while it is open. ViewerClosed enables both again.
  Enable(page, IDC_DESCRIPTION, FALSE);
  Enable(page, IDC_NEXT, FALSE);
  // Static because the thread goes on using the name after this function has returned.
  static char readme[] = "readme.txt";
  StartWorker(ViewerThread, readme);
}

// Handles typed and clicked commands as well as those the program posts itself. Other ids are
// swallowed on purpose: passed on to WinDefDlgProc, a WM_COMMAND would dismiss the dialog.
MRESULT Command(HWND page, USHORT id) {
  switch (id) {
    case IDC_EXIT: ExitInstallation(page); break;
    case IDC_DESCRIPTION: OpenDescription(page); break;
    case IDC_BACK: Back(page); break;
    case IDC_NEXT: Next(page); break;
  }
  return MRFROMLONG(0);
}

MRESULT Control(HWND page, MPARAM mp1, MPARAM mp2) {
  if (CurrentPage != PageDestination) return MRFROMLONG(0);
  // WM_CONTROL packs the control's id into the low half of mp1 and the notification code into the
  // high half.
  USHORT id = SHORT1FROMMP(mp1);
  USHORT code = SHORT2FROMMP(mp1);
  if (id == IDC_DRIVES && code == CBN_EFCHANGE) {
    DestinationDriveChanged(page);
  } else if (id == IDC_DIRECTORIES && code == CN_ENTER) {
    auto* enter = static_cast<NOTIFYRECORDENTER*>(PVOIDFROMMP(mp2));
    // The record is null when Enter or a double click hits no record in the container.
    if (enter && enter->pRecord) DestinationRecordEntered(page, enter->pRecord);
  }
  return MRFROMLONG(0);
}

// ---- worker messages ----

MRESULT Progress(HWND page) {
  // Unpacking support files also reports progress, which must not move the installation's slider.
  if (SupportExtraction) return MRFROMLONG(0);
  const MPARAM what = MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE);
  // The query returns the arm's position in the low half and the slider's length in the high half.
  // The length is asked for once and then kept.
  if (ProgressLength == 0)
    ProgressLength = SHORT2FROMMR(WinSendDlgItemMsg(page, IDC_PROGRESS, SLM_QUERYSLIDERINFO, what, MPVOID));
  LONG position = 0;
  // Dividing in double keeps the fraction: with a length of 200, 30 of 120 files give 50 and the
  // arm goes to 49. All 120 give 200 and the arm goes to 199, the last position. An empty package
  // skips the division by zero.
  if (FilesInPackage != 0)
    position = static_cast<LONG>(ProgressLength * (static_cast<double>(FilesDone) / FilesInPackage));
  WinSendDlgItemMsg(page, IDC_PROGRESS, SLM_SETSLIDERINFO, what, MPFROMLONG(position - 1));
  return MRFROMLONG(0);
}

MRESULT InstallDone(HWND page) {
  SetNavigation(page, FALSE, FALSE);
  // Desktop objects and CONFIG.SYS are touched after a complete installation; an aborted or failed
  // one is undone instead.
  if (InstallStatus == InstallFinished) {
    CreateDesktopObjects();
    UpdateConfigSys();
  } else {
    RollBackInstallation();
  }
  Enable(page, IDC_NEXT, TRUE);
  // Posted rather than called, so this message is finished before the page is dismissed. The
  // ordinary Next rule then leads to the page after, following a rollback as well as a success.
  WinPostMsg(page, WM_COMMAND, MPFROMSHORT(IDC_NEXT), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
  return MRFROMLONG(0);
}

MRESULT ViewerClosed(HWND page) {
  Enable(page, IDC_DESCRIPTION, TRUE);
  Enable(page, IDC_NEXT, TRUE);
  return MRFROMLONG(0);
}

}  // namespace

// One procedure serves every page; CurrentPage, not the window, decides what a command or
// notification means.
MRESULT WizardDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: return InitPage(hwnd);
    case WM_COMMAND: return Command(hwnd, SHORT1FROMMP(mp1));
    case WM_CLOSE:
      // Closing the window becomes an Exit command, so it follows the same rules during a running
      // installation. WinDefDlgProc does not see WM_CLOSE and cannot dismiss the dialog by itself.
      WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDC_EXIT), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
      return MRFROMLONG(0);
    case WM_CONTROL: return Control(hwnd, mp1, mp2);
    case WMU_PROGRESS: return Progress(hwnd);
    case WMU_INSTALL_DONE: return InstallDone(hwnd);
    case WMU_VIEWER_CLOSED: return ViewerClosed(hwnd);
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
