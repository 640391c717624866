// The lock rule of the window system: a window procedure that would be called while the
// calling thread holds the window system's lock ends the process (debug builds), with a
// message that names the rule, the caller and the message.
#include <atomic>

#include "tests/pm/pm_fixture.h"

namespace {

constexpr ULONG ProbeMessage = WM_USER + 0x2A;  // 0x102A in the message
constexpr char ProbeClass[] = "PmTestLockRule";

std::atomic<int> g_probesSeen{0};

MRESULT ProbeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == ProbeMessage) ++g_probesSeen;
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

struct ProcedureCall {
  const char* name;
  const char* caller;  // as the message names it
  bool reachesTheProcedure;
  void (*call)(HAB, HWND);
};

const ProcedureCall Calls[] = {
    {"send", "WinSendMsg", true, [](HAB, HWND h) { WinSendMsg(h, ProbeMessage, MPVOID, MPVOID); }},
    {"dispatch", "WinDispatchMsg", true,
     [](HAB hab, HWND h) {
       QMSG q{h, ProbeMessage, MPVOID, MPVOID, 0, {0, 0}, 0};
       WinDispatchMsg(hab, &q);
     }},
    {"default_window_procedure", "WinDefWindowProc", false,
     [](HAB, HWND h) { WinDefWindowProc(h, ProbeMessage, MPVOID, MPVOID); }},
    {"default_dialog_procedure", "WinDefDlgProc", false,
     [](HAB, HWND h) { WinDefDlgProc(h, ProbeMessage, MPVOID, MPVOID); }},
};

void PrintTo(const ProcedureCall& c, std::ostream* os) { *os << c.name; }

class LockRule : public pmtest::PmTest, public ::testing::WithParamInterface<ProcedureCall> {
 protected:
  HWND ProbeWindow() {
    EXPECT_TRUE(WinRegisterClass(hab_, ProbeClass, ProbeProc, 0, 0));
    HWND h = WinCreateWindow(HWND_OBJECT, ProbeClass, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    EXPECT_NE(h, NULLHANDLE);
    return h;
  }
};

// Without the lock the call goes through; with it held the process ends before the procedure
// runs, saying which rule was broken, by whom, and for which message.
TEST_P(LockRule, ACallWithTheLockHeldEndsTheProcess) {
#ifdef NDEBUG
  GTEST_SKIP() << "the lock rule is checked in debug builds";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ProcedureCall& c = GetParam();
  const HWND probe = ProbeWindow();
  c.call(hab_, probe);
  EXPECT_EQ(g_probesSeen.exchange(0), c.reachesTheProcedure ? 1 : 0);
  const std::string message = std::string("no window procedure is ever called with the lock held, but ") + c.caller +
                              " was about to call one with it held \\(message 0x102A to window 0x[0-9A-F]{8}\\)";
  EXPECT_DEATH(os2::pm::RunWithLockHeldForTesting([&] { c.call(hab_, probe); }), message);
}

INSTANTIATE_TEST_SUITE_P(Calls, LockRule, ::testing::ValuesIn(Calls),
                         [](const ::testing::TestParamInfo<ProcedureCall>& info) { return info.param.name; });

class LockTakenTwice : public pmtest::PmTest {};

// A thread that takes the lock it holds would wait for itself for ever: it ends the process
// with a message instead.
TEST_F(LockTakenTwice, EndsTheProcessInsteadOfWaitingForItself) {
#ifdef NDEBUG
  GTEST_SKIP() << "the lock rule is checked in debug builds";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(os2::pm::RunWithLockHeldForTesting([] { os2::pm::ActiveModalWindow(); }),
               "the lock is taken again by the thread that holds it");
}

}  // namespace
