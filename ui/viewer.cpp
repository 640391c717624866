// The text viewer window and its thread.
#include "ui/viewer.h"

#include <cstdlib>
#include <cstring>

#include "core/ids.h"
#include "os2/crt.h"
#include "os2/pmwin.h"
#include "ui/messages.h"
#include "ui/mle_import.h"
#include "ui/wizard.h"

// Shows one text file in a maximized, read-only window with its own message loop, so the wizard's
// thread is not blocked. ViewerThread prepares PM for its thread, has OpenTextViewer build the
// windows and load the text, dispatches messages until the window is closed, then tells the
// wizard. The MLE is a child of the frame, not of the client, so ViewerClientProc has to move it
// along when the client is resized.
HWND ViewerFrame = NULLHANDLE;

namespace {

constexpr PCSZ ViewerClass = "VIEW";
constexpr ULONG ViewerWindowWords = 32;
constexpr ULONG ViewerFrameFlags =
    FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_SHELLPOSITION | FCF_TASKLIST;
// Pins the combined value, so a changed constant stops the build. No menu, icon or accelerator
// flag is set, so the frame needs no resources and is created with resource id 0.
static_assert(ViewerFrameFlags == 0x0C3B);
constexpr ULONG ViewerMleStyle = WS_VISIBLE | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_READONLY;
static_assert(ViewerMleStyle == 0x80000017);
constexpr char ViewerFont[] = "9.Warpsans";

// One viewer at a time (the wizard disables its button while one is open); touched only by
// the viewer thread.
HWND ViewerMle = NULLHANDLE;
// Border thickness, read in WM_CREATE and so known before the first WM_SIZE makes CoverClient use
// it.
LONG SizeBorderX = 0;
LONG SizeBorderY = 0;
PRESPARAMS* ViewerPresParams = nullptr;

// One PP_FONTNAMESIZE entry holding the font name with its terminator.
PRESPARAMS* BuildPresParams() {
  const ULONG valueSize = sizeof ViewerFont;  // 11
  // The allocation includes the leading cb field, which cb itself does not count: 4 + 8 + 11 = 23
  // bytes against 19.
  const std::size_t total = sizeof(ULONG) + 2 * sizeof(ULONG) + valueSize;
  auto* block = static_cast<PRESPARAMS*>(std::calloc(1, total));
  if (!block) return nullptr;
  block->cb = 2 * sizeof(ULONG) + valueSize;  // 19
  block->aparam[0].id = PP_FONTNAMESIZE;
  block->aparam[0].cb = valueSize;
  std::memcpy(block->aparam[0].ab, ViewerFont, valueSize);
  return block;
}

void LoadFile(const char* fileName) {
  FILE* stream = crt::fopen(fileName, "rb");
  // A file that cannot be opened leaves the MLE empty, without a message.
  if (!stream) return;
  ImportStreamIntoMle(ViewerMle, stream);
  std::fclose(stream);
}

// Places the MLE over the client area (frame coordinates: the client starts inside the sizing
// border).
void CoverClient(HWND client) {
  SWP area{};
  WinQueryWindowPos(client, &area);
  WinSetWindowPos(ViewerMle, NULLHANDLE, SizeBorderX, SizeBorderY, area.cx, area.cy, SWP_MOVE | SWP_SIZE);
}

}  // namespace

MRESULT ViewerClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      SizeBorderX = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
      SizeBorderY = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
      return MRFROMLONG(0);
    case WM_SIZE: CoverClient(hwnd); break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void OpenTextViewer(const char* fileName, HAB anchorBlock) {
  WinRegisterClass(anchorBlock, ViewerClass, ViewerClientProc, CS_SIZEREDRAW, ViewerWindowWords);
  ULONG frameFlags = ViewerFrameFlags;
  HWND client = NULLHANDLE;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE | WS_MAXIMIZED, &frameFlags, ViewerClass, fileName, 0,
                                  NULLHANDLE, 0, &client);
  ViewerFrame = frame;
  ViewerPresParams = BuildPresParams();
  ViewerMle = WinCreateWindow(frame, WC_MLE, "", ViewerMleStyle, 0, 0, 100, 100, frame, HWND_TOP, IDC_VIEWER_TEXT,
                              nullptr, ViewerPresParams);
  WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_MAXIMIZE | SWP_ZORDER);
  WinSetWindowPos(ViewerMle, HWND_TOP, 0, 0, 0, 0, SWP_SHOW);
  // The frame was maximized before the MLE existed, so no WM_SIZE has placed it yet.
  CoverClient(client);
  // Without an MLE the text is not loaded, but the frame stays open and ViewerThread still runs
  // its loop until the user closes it.
  if (!ViewerMle) {
    ReportNotice("Error %lu while creating MLE window.", static_cast<unsigned long>(WinGetLastError(anchorBlock)));
    return;
  }
  LoadFile(fileName);
}

void ViewerThread(void* fileName) {
  const char* name = static_cast<const char*>(fileName);
  HAB anchorBlock = WinInitialize(0);
  HMQ queue = WinCreateMsgQueue(anchorBlock, 0);
  OpenTextViewer(name, anchorBlock);
  crt::remove(name);
  QMSG message;
  while (WinGetMsg(anchorBlock, &message, NULLHANDLE, 0, 0)) WinDispatchMsg(anchorBlock, &message);
  ViewerFrame = NULLHANDLE;
  // Sent rather than posted, so the page has handled it before teardown goes on. Sending needs
  // this thread's message queue, hence the place before WinDestroyMsgQueue.
  WinSendMsg(WizardWindow, WMU_VIEWER_CLOSED, MPVOID, MPVOID);
  WinDestroyMsgQueue(queue);
  ViewerMle = NULLHANDLE;
  std::free(ViewerPresParams);
  ViewerPresParams = nullptr;
  WinTerminate(anchorBlock);
}
