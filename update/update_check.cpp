/*
 * Runs the release check from start to end on a worker thread: fetch the file by FTP, copy its
 * known keys into the package variables, compare the version, then drive the wizard by setting its
 * page state and sending Next. A failed fetch or an unopenable file counts as no answer and still
 * moves the wizard on.
 */
#include "update/update_check.h"

#include <cstdio>
#include <cstring>

#include "core/ids.h"
#include "core/installer_state.h"
#include "core/report.h"
#include "core/wizard_messages.h"
#include "os2/crt.h"
#include "os2/ftpapi.h"
#include "os2/pmwin.h"
#include "package/variables.h"
#include "update/release_info.h"

#ifndef GWQ_UPDATE_SERVER
#error "GWQ_UPDATE_SERVER (the vendor's FTP server) is a build setting"
#endif
#ifndef GWQ_UPDATE_PASSWORD
#error "GWQ_UPDATE_PASSWORD (the anonymous log-in's e-mail-style password) is a build setting"
#endif

int UpdateCheckRunning = 0;
int NewerReleaseFound = 0;
int UpdateCheckConcluded = 0;

const char UpdateServer[] = GWQ_UPDATE_SERVER;
const char UpdatePassword[] = GWQ_UPDATE_PASSWORD;

namespace {

// Relative name, so both the download and the later open depend on ChangeToBootRoot having run
// first.
constexpr const char LocalFile[] = "gwqos2.ini";
constexpr const char RemoteFile[] = "/update/gwqos2.ini";

// Pairs a key with the buffer it fills; StoreValue may write up to WebValueSize bytes there.
struct ReleaseKey {
  const char* name;
  char* value;
};
// In the order the keys are compared.
const ReleaseKey ReleaseKeys[] = {
    {"location1", WebLocation1}, {"location2", WebLocation2}, {"location3", WebLocation3},
    {"location4", WebLocation4}, {"version", WebVer},         {"date", WebDate},
};

bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
    char y = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
    if (x != y) return false;
  }
  // True only if both strings ended together, so "date" does not match "dates".
  return *a == *b;
}

void StoreValue(char* to, const char* value) { std::snprintf(to, WebValueSize, "%s", value); }

// An entry point that is still null counts as a failed fetch; a result of 0 is success.
bool FetchReleaseInfo() {
  auto fetch = reinterpret_cast<PFNFTPGET>(reinterpret_cast<void*>(FtpGetEntry));
  if (fetch == nullptr) return false;
  return fetch(UpdateServer, "anonymous", UpdatePassword, nullptr, LocalFile, RemoteFile, "w", T_BINARY) == 0;
}

bool ReadReleaseInfo() {
  FILE* info = crt::fopen(LocalFile, "r");
  if (info == nullptr) return false;
  InfoField key, value, remainder;
  // The pass that meets the end of the file yields an empty key, which matches no entry. A
  // repeated key overwrites the earlier value, and an absent key leaves its variable unchanged.
  while (!std::feof(info) && !std::ferror(info)) {
    ReadInfoLine(info, '#', '=', '"', key, value, remainder);
    for (const ReleaseKey& known : ReleaseKeys) {
      if (EqualIgnoringCase(key, known.name)) {
        StoreValue(known.value, value);
        break;
      }
    }
  }
  std::fclose(info);
  return true;
}

void ReportUnreachableServer() {
  // The status is saved around the report so that a failed check does not count as a failed
  // installation.
  int status = InstallStatus;
  ReportError("Unable to connect to Korvath.  We cannot tell if you have the current version.");
  InstallStatus = status;
  ErrorKind = 0;
}

// Sets the page whose Next the wizard then runs, and sends the Next command: the latest-version
// page's Next leads on to the newer-release page after another release was found; the
// download-site page's Next leads to the installation type (same release, or no answer).
void MoveWizardOn(int page, int newerRelease) {
  // Page and flags must be set before the send, because the Next handling reads them.
  CurrentPage = page;
  NewerReleaseFound = newerRelease;
  UpdateCheckRunning = 0;
  UpdateCheckConcluded = newerRelease ? 0 : 1;
  WinEnableWindow(WinWindowFromID(WizardWindow, IDC_NEXT), TRUE);
  WinEnableWindow(WinWindowFromID(WizardWindow, IDC_EXIT), TRUE);
  // WinSendMsg returns only after the wizard's thread has handled the command.
  WinSendMsg(WizardWindow, WM_COMMAND, MPFROMSHORT(IDC_NEXT), MPVOID);
}

}  // namespace

void UpdateCheckThread() {
  HAB hab = WinInitialize(0);
  // This thread needs its own message queue to send to a window of another thread.
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  ChangeToBootRoot();

  // The file is read only after a successful fetch, so a copy left by an earlier run is not used.
  bool answered = FetchReleaseInfo() && ReadReleaseInfo();
  // Any difference counts, not just a higher number: an older version, or one with a trailing
  // blank, also leads to the newer-release page.
  if (answered && std::strcmp(InstallerRelease, WebVer) != 0) {
    MoveWizardOn(PageLatestVersion, 1);
  } else {
    if (!answered) ReportUnreachableServer();
    MoveWizardOn(PageDownloadSite, 0);
  }

  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

void UpdateCheckThreadEntry(void*) { UpdateCheckThread(); }
