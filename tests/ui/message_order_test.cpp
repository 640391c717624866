// Message sequences between the wizard and its workers: what a page handles while it is
// created, a worker's sent message while the wizard is itself sending, and every message of a
// busy worker arriving in order.
#include <gtest/gtest.h>

#include <atomic>

#include "core/ids.h"
#include "os2/process.h"
#include "package/header.h"
#include "tests/ui/wizard_world.h"
#include "ui/browser.h"
#include "ui/wizard.h"

namespace {

using namespace uitest;

constexpr ULONG PageMessages[] = {WM_INITDLG,   WM_SETICON,       WM_CONTROL,       WM_COMMAND,
                                  WMU_PROGRESS, WMU_INSTALL_DONE, WMU_VIEWER_CLOSED};

bool Interesting(ULONG msg) {
  return std::find(std::begin(PageMessages), std::end(PageMessages), msg) != std::end(PageMessages);
}

// The messages the page procedure handled, each logged when its handling ended.
std::vector<std::pair<ULONG, ULONG>> PageSequence(MessageLog& log, HWND page) {
  std::vector<std::pair<ULONG, ULONG>> sequence;
  for (const auto& e : log.Entries())
    if (e.hwnd == page && Interesting(e.msg)) sequence.push_back({e.msg, LONGFROMMP(e.mp1)});
  return sequence;
}

TEST(PageCreation, TheDestinationPageHandlesTheDriveSelectionInsideItsCreation) {
  World world;
  MessageLog log;
  User user;
  std::vector<std::pair<ULONG, ULONG>> sequence;
  std::string entry;
  user.Then([&] {
    sequence = PageSequence(log, WizardWindow);
    entry = ControlText(WizardWindow, IDC_DESTINATION);
    Click(IDC_BACK);
  });
  RunPage(PageDestination);
  // Logged as each handling ends: the icon, then the boot drive's selection in the drive list
  // (list selection, the entry field showing the browse path, the drive list's text change)
  // and the entry field's final text, all within the creation.
  auto control = [](ULONG id, ULONG code) {
    return std::make_pair(static_cast<ULONG>(WM_CONTROL), LONGFROMMP(MPFROM2SHORT(id, code)));
  };
  ASSERT_EQ(sequence.size(), 6u);
  EXPECT_EQ(sequence[0].first, static_cast<ULONG>(WM_SETICON));
  EXPECT_EQ(sequence[1], control(IDC_DRIVES, CBN_LBSELECT));
  EXPECT_EQ(sequence[2], control(IDC_DESTINATION, EN_CHANGE));
  EXPECT_EQ(sequence[3], control(IDC_DRIVES, CBN_EFCHANGE));
  EXPECT_EQ(sequence[4], control(IDC_DESTINATION, EN_CHANGE));
  EXPECT_EQ(sequence[5].first, static_cast<ULONG>(WM_INITDLG));
  EXPECT_EQ(entry, "C:\\GWQ");  // the previous-installation default replaced the browse path
}

TEST(PageCreation, SupportFilesSendProgressThatThePageIgnores) {
  struct Expect {
    int page;
    std::vector<ULONG> messages;
  };
  // Pages 0 and 1 extract a support file while they are created: one progress message per file
  // block of the support package reaches the page, and none moves anything.
  const std::vector<ULONG> extracting = {WM_SETICON, WMU_PROGRESS, WMU_PROGRESS, WMU_PROGRESS, WM_INITDLG};
  const std::vector<ULONG> plain = {WM_SETICON, WM_INITDLG};
  for (const Expect& c : {Expect{PageWelcome, extracting}, Expect{PageLicence, extracting},
                          Expect{PageInstallType, plain}, Expect{PageReady, plain}, Expect{PageCompleted, plain}}) {
    World world;
    MessageLog log;
    User user;
    std::vector<ULONG> messages;
    user.Then([&] {
      for (const auto& [msg, mp1] : PageSequence(log, WizardWindow)) messages.push_back(msg);
      WinDismissDlg(Active(), 1);
    });
    RunPage(c.page);
    EXPECT_EQ(messages, c.messages) << "page " << c.page;
    EXPECT_EQ(ProgressLength, 0) << "page " << c.page;
  }
}

// ---- a worker's window that answers the wizard by sending to it ----

constexpr ULONG AskWorker = WM_USER + 10;
constexpr ULONG WorkerAnswer = 77;
std::atomic<HWND> WorkerWindow{NULLHANDLE};
std::atomic<HAB> WorkerAnchor{NULLHANDLE};

MRESULT WorkerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == AskWorker) {
    FilesInPackage = 2;
    FilesDone = 1;
    WinSendMsg(WizardWindow, WMU_PROGRESS, MPVOID, MPVOID);  // the wizard is waiting in its own send
    return MRFROMLONG(WorkerAnswer);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void WorkerThread(void*) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "GWQTESTWORKER", WorkerProc, 0, 0);
  WorkerAnchor = hab;
  WorkerWindow =
      WinCreateWindow(HWND_OBJECT, "GWQTESTWORKER", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
  WinDestroyWindow(WorkerWindow);
  WorkerWindow = NULLHANDLE;
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

TEST(CrossThread, AWorkersSendIsHandledWhileTheWizardWaitsInItsOwnSend) {
  World world;
  MessageLog log;
  MRESULT answer = nullptr;
  // When the page handles command 999 (none of its buttons) it sends to the worker, on the
  // wizard's thread, and the worker sends back before it replies.
  log.OnMessage([&](const MessageLog::Entry& e) {
    if (e.msg == WM_COMMAND && SHORT1FROMMP(e.mp1) == 999 && e.hwnd == WizardWindow) {
      answer = WinSendMsg(WorkerWindow, AskWorker, MPVOID, MPVOID);
    }
  });
  User user;
  user.Then([] { _beginthread(WorkerThread, nullptr, 32768, nullptr); });
  user.Then([] {
    ASSERT_NE(WorkerWindow.load(), NULLHANDLE);
    WinPostMsg(WizardWindow, WM_COMMAND, MPFROMSHORT(999), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
  });
  user.Then([] { WinPostMsg(WorkerWindow, WM_QUIT, MPVOID, MPVOID); });
  user.Then([] {
    EXPECT_EQ(ActiveId(), 339u);
    Click(IDC_EXIT);
  });
  EXPECT_EQ(RunPage(PageReady), 1u);
  EXPECT_EQ(LONGFROMMR(answer), WorkerAnswer);
  // Order of completion, the command logged as its handling ended: inside the reaction to it the
  // wizard's WMU_PROGRESS (nested in the wizard's own send) ends before the worker's message.
  std::vector<ULONG> order;
  for (const auto& e : log.Entries())
    if (e.msg == WMU_PROGRESS || e.msg == AskWorker || (e.msg == WM_COMMAND && SHORT1FROMMP(e.mp1) == 999))
      order.push_back(e.msg);
  EXPECT_EQ(order, (std::vector<ULONG>{WM_COMMAND, WMU_PROGRESS, AskWorker}));
}

// ---- a busy worker ----

constexpr int BusyMessages = 40;
std::atomic<int> SentByBusyWorker{0};

void BusyWorker(void*) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  FilesInPackage = BusyMessages;
  for (int i = 1; i <= BusyMessages; ++i) {
    FilesDone = static_cast<unsigned>(i);
    WinSendMsg(WizardWindow, WMU_PROGRESS, MPVOID, MPVOID);
    ++SentByBusyWorker;
  }
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

TEST(CrossThread, EveryMessageOfABusyWorkerArrivesInOrder) {
  World world;
  MessageLog log;
  std::vector<unsigned> seen;
  log.OnMessage([&](const MessageLog::Entry& e) {
    if (e.msg == WMU_PROGRESS && e.hwnd == WizardWindow) seen.push_back(FilesDone);
  });
  SentByBusyWorker = 0;
  User user;
  // On the progress page: nothing selected, so the install thread waits at its notice while the
  // busy worker sends.
  user.Then([] {
    ASSERT_EQ(ActiveMessageText(), "No packages selected for installation!");
    _beginthread(BusyWorker, nullptr, 32768, nullptr);
  });
  user.Then([&] {
    EXPECT_EQ(SentByBusyWorker.load(), BusyMessages);
    HWND page = WizardWindow;
    MRESULT r = WinSendDlgItemMsg(page, IDC_PROGRESS, SLM_QUERYSLIDERINFO,
                                  MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPVOID);
    EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(r)), static_cast<SHORT>(SHORT2FROMMR(r) - 1));  // full, minus one pixel
    Answer(MBID_OK);
  });
  user.Then([] { Click(IDC_NEXT); });
  ActivateDriver = 0;
  EXPECT_EQ(RunWizard(PageProgress), (std::vector<int>{10, 11}));
  std::vector<unsigned> expected;
  for (int i = 1; i <= BusyMessages; ++i) expected.push_back(static_cast<unsigned>(i));
  EXPECT_EQ(seen, expected);
}

}  // namespace
