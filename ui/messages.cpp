// The error and notice boxes. The text is already formatted; it reaches the box only as its
// text, and the caption only as the title.
#include "ui/messages.h"

#include "os2/pmwin.h"
#include "package/header.h"
#include "ui/question.h"

namespace {

unsigned long ShowErrorBox(const char* text) {
  return WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, SelfinstallerHeader.Caption, 0,
                       MB_OK | MB_CRITICAL | MB_SYSTEMMODAL | MB_MOVEABLE);
}

void ShowNoticeBox(const char* text) {
  WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, SelfinstallerHeader.Caption, 0, MB_OK | MB_INFORMATION | MB_MOVEABLE);
}

}  // namespace

void UseWizardDialogs() { SetReportDialogs({ShowErrorBox, ShowNoticeBox, AskInQuestionDialog}); }
