// The Yes / No / All / Cancel question: the overwrite question of the extraction.
#include "ui/question.h"

#include <cstdio>

#include "core/ids.h"
#include "os2/pmwin.h"
#include "package/header.h"
#include "ui/messages.h"
#include "ui/wizard.h"
#include "ui/wizard_links.h"

char QuestionText[QuestionTextSize];

namespace {

// The question sits a little to the upper right of the page it interrupts.
constexpr LONG QuestionOffset = 30;

// Exit is disabled while the question is open, and Answer enables it again.
void EnableWizardExit(BOOL enabled) { WinEnableWindow(WinWindowFromID(WizardWindow, IDC_EXIT), enabled); }

MRESULT InitQuestion(HWND hwnd) {
  WinSetWindowText(hwnd, SelfinstallerHeader.Caption ? SelfinstallerHeader.Caption : "");
  EnableWizardExit(FALSE);
  WinSetDlgItemText(hwnd, IDC_QUESTION_TEXT, QuestionText);
  SWP page{};
  WinQueryWindowPos(WizardWindow, &page);
  // SWP_SIZE is absent, so the two zeros are ignored and the dialog keeps its template size.
  WinSetWindowPos(hwnd, HWND_TOP, page.x + QuestionOffset, page.y + QuestionOffset, 0, 0, SWP_MOVE | SWP_ZORDER);
  return MRFROMLONG(0);
}

MRESULT Answer(HWND hwnd, USHORT id) {
  EnableWizardExit(TRUE);
  switch (id) {
    case IDC_QUESTION_YES: WinDismissDlg(hwnd, AnswerYes); break;
    case IDC_QUESTION_NO: WinDismissDlg(hwnd, AnswerNo); break;
    case IDC_QUESTION_ALL: WinDismissDlg(hwnd, AnswerAll); break;
    case IDC_QUESTION_CANCEL:
      // Both shared values are set before the dialog is dismissed, so the asking code finds them
      // in place when WinDlgBox returns.
      ErrorKind = 2;
      InstallStatus = InstallAborted;
      WinDismissDlg(hwnd, AnswerCancel);
      break;
  }
  return MRFROMLONG(0);
}

}  // namespace

MRESULT QuestionDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: return InitQuestion(hwnd);
    // Not passed on to WinDefDlgProc, which would dismiss the dialog with the button's id instead
    // of an Answer value.
    case WM_COMMAND: return Answer(hwnd, SHORT1FROMMP(mp1));
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

int AskInQuestionDialog(const char* text) {
  // The "%s" keeps percent signs in the text from being read as formats; at most 1023 characters
  // fit.
  std::snprintf(QuestionText, sizeof QuestionText, "%s", text);
  // Blocks until Answer calls WinDismissDlg, whose second argument becomes the result.
  return static_cast<int>(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, QuestionDialogProc, NULLHANDLE, IDD_QUESTION, nullptr));
}
