// The answer-script driver with a worker thread that the dialog's WM_INITDLG starts, as the
// installer's progress page starts its install thread: the window a step acts on when the
// worker's message box comes up while the dialog is still being set up, and whether the
// program counts as waiting while a dialog another thread has ended is still on its way out.
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "os2/process.h"
#include "tests/pm/pm_fixture.h"

using pmtest::LinesWith;

namespace {

constexpr ULONG WorkerDialog = 740;
constexpr ULONG WorkerDone = WM_USER + 1;
constexpr const char* Notice = "No packages selected for installation!";

const DLGITEMTEMPLATE WorkerItems[] = {
    {WC_BUTTON, DID_OK, "OK", 10, 5, 40, 12, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, nullptr, 0, nullptr},
};
const DLGTEMPLATE WorkerTemplate = {
    WorkerDialog, "Installing", 0, 0, 200, 100, FS_DLGBORDER, FCF_TITLEBAR | FCF_SYSMENU, "9.WarpSans", WorkerItems, 1};
const os2::pm::resources::Registrar WorkerRegistrar({&WorkerTemplate});

// What the dialog does in WM_INITDLG after it has started the worker.
enum class Setup {
  WaitForTheBox,  // handles sent messages until the worker's box waits in its loop
  Linger,         // busies itself for g_lingerMicros
  Nothing,
};

std::atomic<Setup> g_setup{Setup::Nothing};
std::atomic<long> g_lingerMicros{0};
std::atomic<HWND> g_dialog{NULLHANDLE};
std::atomic<ULONG> g_answer{0};
std::atomic<HMQ> g_workerQueue{NULLHANDLE};
std::atomic<bool> g_workerEnded{false};

template <typename Condition>
bool WaitUntil(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

void EndWorker(HAB hab, HMQ hmq) {
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  g_workerEnded = true;
}

// The install thread in small: it tells the user at once that there is nothing to install,
// then tells the dialog it is done.
void NoticeWorker(void*) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  g_answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, Notice, "Caption", 0, MB_OK | MB_INFORMATION | MB_MOVEABLE);
  WinSendMsg(g_dialog, WorkerDone, MPVOID, MPVOID);
  EndWorker(hab, hmq);
}

void BusyFor(long micros) {
  timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  do clock_gettime(CLOCK_MONOTONIC, &now);
  while ((now.tv_sec - start.tv_sec) * 1000000L + (now.tv_nsec - start.tv_nsec) / 1000 < micros);
}

MRESULT NoticeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      g_dialog = hwnd;
      _beginthread(NoticeWorker, nullptr, 65536, nullptr);
      if (g_setup == Setup::WaitForTheBox) {
        // WinPeekMsg answers what the worker sends here on its way into the box's loop.
        const bool up = WaitUntil([] {
          QMSG q;
          WinPeekMsg(WinQueryAnchorBlock(g_dialog), &q, NULLHANDLE, 0, 0, PM_NOREMOVE);
          return os2::pm::ActiveModalWindow() != NULLHANDLE;
        });
        if (!up) std::fprintf(stderr, "the worker's message box did not come up\n");
      }
      if (g_setup == Setup::Linger) BusyFor(g_lingerMicros);
      return nullptr;
    case WorkerDone: WinDismissDlg(hwnd, 2); return nullptr;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

// One run of the dialog; false (with the reason on stderr) when it did not end as the
// script has it.
bool RunNoticeDialog() {
  g_workerEnded = false;
  g_answer = 0;
  os2::pm::UseScriptText(std::string("expect msgbox No packages selected\nanswer ok\n"), "worker.answers");
  ULONG result = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, NoticeDlgProc, NULLHANDLE, WorkerDialog, nullptr);
  if (!WaitUntil([] { return g_workerEnded.load(); })) {
    std::fprintf(stderr, "the worker did not end\n");
    return false;
  }
  if (result != 2 || g_answer != MBID_OK) {
    std::fprintf(stderr, "dialog result %lu, box answer %lu\n", static_cast<unsigned long>(result),
                 static_cast<unsigned long>(g_answer.load()));
    return false;
  }
  return true;
}

class WorkerScript : public pmtest::PmTest {};

// The worker's box is already waiting in its loop when the dialog enters its own: the box,
// opened after the dialog, is still the window the steps act on. (A failed expect ends the
// process, so the run is in a child process.)
TEST_F(WorkerScript, BoxUpBeforeTheDialogsLoopIsTheActiveWindow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g_setup = Setup::WaitForTheBox;
        std::exit(RunNoticeDialog() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  const auto lines = TranscriptLines();
  // The driver chosen at the first WinInitialize, then the script the test plays.
  const std::vector<std::string> expected = {
      R"({"event":"display","driver":"none"})",
      R"({"event":"display","driver":"script"})",
      R"({"event":"step","line":1,"text":"expect msgbox No packages selected"})",
      R"({"event":"step","line":2,"text":"answer ok"})",
      R"({"event":"msgbox","title":"Caption","text":"No packages selected for installation!","style":"0x4030","answer":"ok"})",
      R"({"event":"exit","code":0})",
  };
  EXPECT_EQ(lines, expected);
}

// The same dialog with the worker's start and the dialog's own set-up racing, the dialog
// lingering in WM_INITDLG for 0 to 400 microseconds: every order ends with the box answered.
TEST_F(WorkerScript, BoxAndDialogInEveryOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g_setup = Setup::Linger;
        for (int run = 0; run < 400; ++run) {
          g_lingerMicros = (run * 37) % 401;
          if (!RunNoticeDialog()) {
            std::fprintf(stderr, "run %d, lingering %ld us\n", run, g_lingerMicros.load());
            std::exit(3);
          }
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(LinesWith(TranscriptLines(), R"("answer":"ok")").size(), 400u);
}

// A worker ends the dialog after hiding it (so the dismissal sends the dialog's thread
// nothing), then waits for messages of its own. The dialog's thread still has to come back
// from its wait and end the dialog's loop: until it has, the program does not wait for input.
void DismissingWorker(void*) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  g_workerQueue = hmq;
  WaitUntil([] { return os2::pm::ActiveModalWindow() == g_dialog.load(); });
  WinShowWindow(g_dialog, FALSE);
  WinDismissDlg(g_dialog, 3);
  QMSG q;
  while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &q);
  EndWorker(hab, hmq);
}

MRESULT DismissedDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    g_dialog = hwnd;
    _beginthread(DismissingWorker, nullptr, 65536, nullptr);
    return nullptr;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

TEST_F(WorkerScript, DialogEndedByAnotherThreadIsNoWaitForInput) {
  std::atomic<int> idleWithoutWindow{0};
  os2::pm::SetIdleHookForTesting([&] {
    if (os2::pm::ActiveModalWindow() == NULLHANDLE) ++idleWithoutWindow;
    return false;
  });
  for (int run = 0; run < 50; ++run) {
    g_workerEnded = false;
    g_workerQueue = NULLHANDLE;
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, DismissedDlgProc, NULLHANDLE, WorkerDialog, nullptr), 3u);
    ASSERT_TRUE(WaitUntil([] { return g_workerQueue.load() != NULLHANDLE; }));
    WinPostQueueMsg(g_workerQueue, WM_QUIT, MPVOID, MPVOID);
    ASSERT_TRUE(WaitUntil([] { return g_workerEnded.load(); }));
  }
  EXPECT_EQ(idleWithoutWindow, 0);
}

}  // namespace
