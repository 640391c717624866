// The installation proper, on a thread of its own while the wizard shows the progress page.
// Everything it tells the wizard is sent (not posted), so the wizard has handled each message
// before the thread goes on; the wizard writes to the log only while this thread waits in its
// final message.
#include "engine/install_thread.h"

#include <cstdlib>
#include <cstring>

#include "core/drives.h"
#include "core/ids.h"
#include "core/installer_state.h"
#include "core/report.h"
#include "core/wizard_messages.h"
#include "engine/config_sys.h"
#include "engine/extract.h"
#include "engine/install_log.h"
#include "engine/setup_command.h"
#include "os2/bsedos.h"
#include "os2/pmwin.h"
#include "package/header.h"
#include "package/variables.h"

namespace {

constexpr std::size_t RootCopySize = 1024;

void OpenLogOrEnd() {
  if (OpenInstallLog(SelfinstallerHeader.Title, SelfinstallerHeader.HeaderVersion) == 0) return;
  ReportError("Log file \"%s\" open failed! Installation aborted!", InstallLogPath);
  std::exit(1);
}

// Creates the root's levels below the drive, outermost first; a level that exists already
// makes DosCreateDir fail and gets no line.
void CreateInstallationRoot() {
  char copy[RootCopySize];
  const std::size_t length = strnlen(InstallPath, sizeof copy - 1);
  std::memcpy(copy, InstallPath, length);
  copy[length] = '\0';
  if (length > 3) {
    for (std::size_t i = 3; i < length; ++i) {
      if (copy[i] != '\\') continue;
      copy[i] = '\0';
      if (DosCreateDir(copy, nullptr) == NO_ERROR) LogNewDir(copy);
      copy[i] = '\\';
    }
  }
  if (DosCreateDir(copy, nullptr) == NO_ERROR) LogNewDir(copy);
}

void EnterInstallationRoot() {
  if (InstallPath[0] >= 'a' && InstallPath[0] <= 'z') InstallPath[0] = static_cast<char>(InstallPath[0] - 'a' + 'A');
  if (std::strlen(InstallPath) > 2 && InstallPath[1] == ':' && InstallPath[2] == '\\')
    DosSetDefaultDisk(static_cast<ULONG>(InstallPath[0] - 64));
  DosSetCurrentDir(InstallPath);
}

int PackageCount() {
  int count = SelfinstallerHeader.PackageCount;
  if (count < 0) return 0;
  return count > MaxPackages ? MaxPackages : count;
}

void ExtractSelectedPackages() {
  int selected = 0;
  for (int i = 0; i < PackageCount(); ++i)
    if (PackageSelected[i] == 1) ++selected;
  if (selected == 0) {
    ReportNotice("No packages selected for installation!");
    return;
  }
  for (int i = 0; i < PackageCount(); ++i) {
    if (PackageSelected[i] != 1) continue;
    LocatePackage(i);
    ResetExtraction();
    WinSetDlgItemText(WizardWindow, IDC_TEXT3, "Press \"Exit Installation\" to Abort.");
    ExtractPackage(nullptr, 2);
  }
}

void ShowEndMessage() {
  const char* text = nullptr;
  if (ErrorKind == 1) text = "Error unpacking files, Installer may be corrupt!";
  else if (InstallStatus == InstallAborted) text = "User aborted installation!";
  if (text != nullptr)
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, SelfinstallerHeader.Caption, 0,
                  MB_OK | MB_CRITICAL | MB_SYSTEMMODAL | MB_MOVEABLE);
}

void CreateExpanded(const char* path) {
  char* expanded = ExpandVariables(path);
  if (expanded == nullptr) return;
  DosCreateDir(expanded, nullptr);
  std::free(expanded);
}

// The user may have typed the product directory with a lower-case drive letter; the
// directory change takes the drive from an upper-case one.
void EnterDiskDirectory() {
  char* disk = ExpandVariables("%USERPATH%\\disk");
  if (disk == nullptr) return;
  if (disk[0] >= 'a' && disk[0] <= 'z' && disk[1] == ':') disk[0] = static_cast<char>(disk[0] - 'a' + 'A');
  ChangeDirectory(disk);
  std::free(disk);
}

void RunSetupIfActivating() {
  if (ActivateDriver == 0 || InstallStatus != InstallFinished) return;
  char* arguments = ExpandVariables("/c %USERPATH%\\disk\\setup.cmd gwq ");
  if (arguments == nullptr) return;
  RunSetupCommand(arguments);
  std::free(arguments);
}

}  // namespace

void InstallThread() {
  HAB anchor = WinInitialize(0);
  HMQ queue = WinCreateMsgQueue(anchor, 0);
  InstallStatus = InstallRunning;
  OpenLogOrEnd();
  CreateInstallationRoot();
  // A log that cannot take the block's first lines cannot record the files either: the
  // extraction then installs nothing and the installation ends as one that failed.
  if (LogWriteFailed) ReportLogWriteFailure();
  EnterInstallationRoot();
  ExtractSelectedPackages();
  ShowEndMessage();
  if (InstallStatus != InstallAborted) InstallStatus = InstallFinished;
  CreateExpanded("%BOOTDRIVE%:\\OS2\\DRIVERS\\VANTROS\\CONFIG\\MODES");
  CreateExpanded("%BOOTDRIVE%:\\OS2\\DRIVERS\\VANTROS\\CONFIG\\OPTIONS");
  EnterDiskDirectory();
  RecoverConfigSys();  // first, so that the backup is made of a whole CONFIG.SYS
  BackUpConfigSys();
  RunSetupIfActivating();
  WinSendMsg(WizardWindow, WMU_INSTALL_DONE, MPVOID, MPVOID);
  WinDestroyMsgQueue(queue);
  WinTerminate(anchor);
}

void InstallThreadEntry(void*) { InstallThread(); }
