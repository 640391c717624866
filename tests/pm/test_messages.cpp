// Message order: dialog creation, sent versus posted, messages between threads, WM_CLOSE.
#include <atomic>
#include <thread>

#include "os2/process.h"
#include "tests/pm/pm_fixture.h"

using pmtest::Log;
using pmtest::MessageName;

namespace {

constexpr ULONG OrderDialog = 700;

const DLGITEMTEMPLATE OrderControls[] = {
    {WC_BUTTON, DID_OK, "OK", 10, 5, 40, 12, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT, nullptr, 0, nullptr},
    {WC_ENTRYFIELD, 20, "text", 10, 30, 80, 8, WS_VISIBLE | WS_TABSTOP | ES_AUTOSCROLL, nullptr, 0, nullptr},
};
const DLGTEMPLATE OrderTemplate = {
    OrderDialog, "Order", 10, 10, 120, 60, FS_DLGBORDER, FCF_TITLEBAR | FCF_SYSMENU, "9.WarpSans", OrderControls, 2};
const os2::pm::resources::Registrar OrderRegistrar({&OrderTemplate});

MRESULT LoggingDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::string entry = "dlg:" + MessageName(msg);
  if (msg == WM_COMMAND) entry += " " + std::to_string(SHORT1FROMMP(mp1));
  if (msg == WM_SHOW || msg == WM_ACTIVATE) entry += SHORT1FROMMP(mp1) ? " on" : " off";
  if (msg == WM_INITDLG) entry += PVOIDFROMMP(mp2) ? " params" : " no-params";
  Log().add(entry);
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

class Messages : public pmtest::PmTest {};

// The dialog procedure sees no WM_CREATE (the frame has it before the procedure is set), then
// WM_INITDLG with the creation data, is shown and activated by the modal loop, and after the
// command the dismissal hides it before the window is destroyed.
TEST_F(Messages, DialogCreationAndDismissalOrder) {
  int params = 7;
  HWND dialog = NULLHANDLE;
  os2::pm::SetIdleHookForTesting([&] {
    dialog = os2::pm::ActiveModalWindow();
    if (!dialog) return false;
    Log().add("idle");
    WinPostMsg(WinWindowFromID(dialog, DID_OK), BM_CLICK, MPVOID, MPVOID);
    return true;
  });
  ULONG result = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, LoggingDlgProc, NULLHANDLE, OrderDialog, &params);
  EXPECT_EQ(result, static_cast<ULONG>(DID_OK));
  std::vector<std::string> expected = {"dlg:WM_INITDLG params", "dlg:WM_SHOW on",  "dlg:WM_ACTIVATE on", "idle",
                                       "dlg:WM_COMMAND 1",      "dlg:WM_SHOW off", "dlg:WM_DESTROY"};
  EXPECT_EQ(Log().take(), expected);
  EXPECT_FALSE(WinIsWindow(hab_, dialog));
}

TEST_F(Messages, DialogFromMissingTemplateFailsWithResourceError) {
  WinGetLastError(hab_);
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, LoggingDlgProc, NULLHANDLE, 9999, nullptr),
            static_cast<ULONG>(DID_ERROR));
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab_)), PMERR_RESOURCE_NOT_FOUND);
  EXPECT_TRUE(Log().take().empty());
}

// Template positions are dialog units: 1.5 px across, 2 px up, truncated.
TEST_F(Messages, TemplatePositionsBecomePixels) {
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, NULLHANDLE, OrderDialog, nullptr);
  ASSERT_NE(dialog, 0u);
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(WinWindowFromID(dialog, 20), &swp));
  EXPECT_EQ(swp.x, 15);
  EXPECT_EQ(swp.y, 60);
  EXPECT_EQ(swp.cx, 120);
  EXPECT_EQ(swp.cy, 16);
  ASSERT_TRUE(WinQueryWindowPos(dialog, &swp));
  EXPECT_EQ(swp.cx, 180);
  EXPECT_EQ(swp.cy, 120);
  char font[32] = {};
  EXPECT_GT(WinQueryPresParam(WinWindowFromID(dialog, 20), PP_FONTNAMESIZE, 0, nullptr, sizeof font, font, 0), 0u);
  EXPECT_STREQ(font, "9.WarpSans");
  WinDestroyWindow(dialog);
}

// A plain window class whose procedure logs with a tag and defers to WinDefWindowProc.
MRESULT TaggedProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  char tag[8] = {};
  WinQueryWindowText(hwnd, sizeof tag, tag);
  if (msg >= WM_USER || msg == WM_CLOSE) Log().add(std::string(tag) + ":" + MessageName(msg));
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HWND MakeWindow(HAB hab, const char* tag) {
  WinRegisterClass(hab, "PmTestTagged", TaggedProc, 0, 8);
  return WinCreateWindow(HWND_OBJECT, "PmTestTagged", tag, 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
}

// On one thread a sent message runs at once; a posted one waits for the message loop, even if
// it was posted first.
TEST_F(Messages, SentBeforePostedOnOneThread) {
  HWND a = MakeWindow(hab_, "A");
  WinPostMsg(a, WM_USER + 1, MPVOID, MPVOID);
  WinSendMsg(a, WM_USER + 2, MPVOID, MPVOID);
  Log().add("sent returned");
  QMSG q;
  ASSERT_TRUE(WinGetMsg(hab_, &q, NULLHANDLE, 0, 0));
  EXPECT_EQ(q.msg, static_cast<ULONG>(WM_USER + 1));
  WinDispatchMsg(hab_, &q);
  std::vector<std::string> expected = {"A:0x1002", "sent returned", "A:0x1001"};
  EXPECT_EQ(Log().take(), expected);
  WinDestroyWindow(a);
}

struct Worker {
  std::atomic<HWND> window{0};
  std::atomic<bool> ready{false};
  HWND peer = 0;
  HAB hab = 0;
};

// The worker's window procedure: on WM_USER it posts to the peer and then sends to it, while
// the peer is blocked sending to the worker.
MRESULT WorkerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_USER) {
    auto* w = static_cast<Worker*>(WinQueryWindowPtr(hwnd, QWL_USER));
    Log().add("B:WM_USER begin");
    WinPostMsg(w->peer, WM_USER + 10, MPVOID, MPVOID);
    MRESULT r = WinSendMsg(w->peer, WM_USER + 11, MPVOID, MPVOID);
    Log().add("B:reply " + std::to_string(LONGFROMMR(r)));
    return MRFROMLONG(42);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT PeerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg >= WM_USER) {
    Log().add("A:" + MessageName(msg));
    return MRFROMLONG(msg - WM_USER);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void WorkerThread(void* arg) {
  auto* w = static_cast<Worker*>(arg);
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "PmTestWorker", WorkerProc, 0, 4);
  HWND hwnd =
      WinCreateWindow(HWND_OBJECT, "PmTestWorker", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 2, nullptr, nullptr);
  WinSetWindowPtr(hwnd, QWL_USER, w);
  w->window = hwnd;
  QMSG q;
  while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &q);
  WinDestroyWindow(hwnd);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  w->ready = true;
}

// The main thread sends to the worker; the worker, inside that message, sends back. The main
// thread handles the worker's message while it waits for its own reply (no deadlock), the posted
// message stays queued until the main thread's loop, and both replies arrive.
TEST_F(Messages, SendToWorkerThatSendsBack) {
  os2::pm::SetIdleHookForTesting([] { return false; });
  WinRegisterClass(hab_, "PmTestPeer", PeerProc, 0, 4);
  HWND a = WinCreateWindow(HWND_OBJECT, "PmTestPeer", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
  Worker worker;
  worker.peer = a;
  ASSERT_GE(_beginthread(WorkerThread, nullptr, 32768, &worker), 0);
  while (!worker.window) std::this_thread::yield();
  MRESULT r = WinSendMsg(worker.window, WM_USER, MPVOID, MPVOID);
  Log().add("A:reply " + std::to_string(LONGFROMMR(r)));
  QMSG q;
  ASSERT_TRUE(WinPeekMsg(hab_, &q, NULLHANDLE, 0, 0, PM_REMOVE));
  WinDispatchMsg(hab_, &q);
  std::vector<std::string> expected = {"B:WM_USER begin", "A:0x100B", "B:reply 11", "A:reply 42", "A:0x100A"};
  EXPECT_EQ(Log().take(), expected);
  WinPostMsg(worker.window, WM_QUIT, MPVOID, MPVOID);
  while (!worker.ready) std::this_thread::yield();
  WinDestroyWindow(a);
}

// WinDefWindowProc answers WM_CLOSE by posting WM_QUIT, which ends the message loop.
TEST_F(Messages, CloseEndsTheLoopThroughQuit) {
  HWND a = MakeWindow(hab_, "A");
  WinPostMsg(a, WM_CLOSE, MPVOID, MPVOID);
  QMSG q;
  int dispatched = 0;
  while (WinGetMsg(hab_, &q, NULLHANDLE, 0, 0)) {
    WinDispatchMsg(hab_, &q);
    ++dispatched;
  }
  EXPECT_EQ(q.msg, static_cast<ULONG>(WM_QUIT));
  EXPECT_EQ(dispatched, 1);
  EXPECT_EQ(Log().take(), std::vector<std::string>{"A:WM_CLOSE"});
  WinDestroyWindow(a);
}

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CREATE || msg == WM_SIZE || msg == WM_CLOSE) {
    std::string e = "client:" + MessageName(msg);
    if (msg == WM_SIZE) e += " " + std::to_string(SHORT1FROMMP(mp2)) + "x" + std::to_string(SHORT2FROMMP(mp2));
    Log().add(e);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A maximized standard window covers the screen with its borders outside it; the client gets
// the area inside borders and title bar, and the title-bar close reaches it as WM_CLOSE.
TEST_F(Messages, StandardWindowMaximizedAndClosed) {
  ASSERT_TRUE(WinRegisterClass(hab_, "PmTestView", ClientProc, CS_SIZEREDRAW, 32));
  ULONG flags =
      FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_SHELLPOSITION | FCF_TASKLIST;
  ASSERT_EQ(flags, 0x0C3Bu);
  HWND client = 0;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE | WS_MAXIMIZED, &flags, "PmTestView", "readme.txt", 0,
                                  NULLHANDLE, 0, &client);
  ASSERT_NE(frame, 0u);
  ASSERT_NE(client, 0u);
  EXPECT_EQ(WinQueryWindow(client, QW_PARENT), frame);
  EXPECT_EQ(WinWindowFromID(frame, FID_CLIENT), client);
  SWP swp;
  WinQueryWindowPos(frame, &swp);
  LONG bx = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER), by = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
  EXPECT_EQ(swp.x, -bx);
  EXPECT_EQ(swp.cx, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) + 2 * bx);
  EXPECT_TRUE(swp.fl & SWP_MAXIMIZE);
  WinQueryWindowPos(client, &swp);
  EXPECT_EQ(swp.x, bx);
  EXPECT_EQ(swp.y, by);
  EXPECT_EQ(swp.cx, 1024);
  EXPECT_EQ(swp.cy, 768 - WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR));
  WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
  QMSG q;
  while (WinGetMsg(hab_, &q, NULLHANDLE, 0, 0)) WinDispatchMsg(hab_, &q);
  std::vector<std::string> log = Log().take();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "client:WM_CREATE");
  EXPECT_EQ(log.back(), "client:WM_CLOSE");
  EXPECT_EQ(log[log.size() - 2], "client:WM_SIZE 1024x750");
  WinDestroyWindow(frame);
}

// Window words: QWL_USER is there for every window; indexes past the class's data fail.
TEST_F(Messages, WindowWordsAreBoundsChecked) {
  HWND a = MakeWindow(hab_, "A");
  EXPECT_TRUE(WinSetWindowULong(a, QWL_USER, 0xCAFE));
  EXPECT_EQ(WinQueryWindowULong(a, QWL_USER), 0xCAFEu);
  EXPECT_TRUE(WinSetWindowULong(a, 4, 5));
  WinGetLastError(hab_);
  EXPECT_FALSE(WinSetWindowULong(a, 6, 1));
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab_)), PMERR_PARAMETER_OUT_OF_RANGE);
  int x = 0;
  EXPECT_TRUE(WinSetWindowPtr(a, QWL_USER, &x));
  EXPECT_EQ(WinQueryWindowPtr(a, QWL_USER), &x);
  EXPECT_EQ(WinQueryWindowULong(a, QWL_USER), 0xCAFEu);
  WinDestroyWindow(a);
}

}  // namespace
