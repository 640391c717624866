// WinSendMsg between threads under heavy parallel load: many threads send to one window at
// once, round after round, and each looks at what the receiving procedure did the moment its
// WinSendMsg has returned. Every third message the receiver sends back to the sender's own
// window while the sender waits, and the sender's procedure sends to the receiver in turn while
// the receiver waits: both must handle what is sent to them in the middle of their own sends.
//
// The counters are plain integers on purpose: only the hand-off orders the writes of one thread
// before the reads of the other, so a reply that overtook its handling shows here as a wrong
// count (and to ThreadSanitizer as a race).
#include <atomic>
#include <string>
#include <vector>

#include "os2/process.h"
#include "tests/pm/pm_fixture.h"

namespace {

constexpr ULONG Bump = WM_USER + 20;   // sender -> receiver: count a round
constexpr ULONG Echo = WM_USER + 21;   // receiver -> sender, inside Bump
constexpr ULONG Touch = WM_USER + 22;  // sender -> receiver, inside Echo
constexpr int Senders = 12;
constexpr int Rounds = 2000;
constexpr int EchoEvery = 3;
constexpr ULONG Stack = 65536;

struct Sender {
  int id = 0;
  HWND window = NULLHANDLE;  // written before the sender's first message
  int bumps = 0;             // the receiver's thread writes it (Bump)
  int touches = 0;           // the receiver's thread writes it (Touch)
  int echoes = 0;            // the sender's thread writes it (Echo)
  std::string failure;       // the first thing that went wrong, written by the sender's thread
};

Sender g_senders[Senders];
std::atomic<HWND> g_receiver{NULLHANDLE};
std::atomic<int> g_finished{0};
std::atomic<int> g_receiverFailures{0};

int Reply(MRESULT r) { return static_cast<int>(LONGFROMMR(r)); }
bool EchoRound(int round) { return round % EchoEvery == 0; }
int EchoesAfter(int round) { return round / EchoEvery + 1; }  // echoed rounds among 0..round

MRESULT ReceiverProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == Bump) {
    Sender& s = g_senders[LONGFROMMP(mp1)];
    const int round = s.bumps++;
    if (EchoRound(round)) {
      const int before = s.echoes;
      const MRESULT r = WinSendMsg(s.window, Echo, MPFROMLONG(round), MPVOID);
      if (Reply(r) != round || s.echoes != before + 1) ++g_receiverFailures;
    }
    return MRFROMLONG(s.bumps);
  }
  if (msg == Touch) return MRFROMLONG(++g_senders[LONGFROMMP(mp1)].touches);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void Check(Sender& s, bool ok, const std::string& what, int round) {
  if (!ok && s.failure.empty()) s.failure = what + " in round " + std::to_string(round);
}

MRESULT SenderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == Echo) {
    auto& s = *static_cast<Sender*>(WinQueryWindowPtr(hwnd, QWL_USER));
    ++s.echoes;
    const int before = s.touches;
    const MRESULT r = WinSendMsg(g_receiver, Touch, MPFROMLONG(s.id), MPVOID);
    Check(s, Reply(r) == before + 1 && s.touches == before + 1, "touch not counted inside the echo", LONGFROMMP(mp1));
    return mp1;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void SenderThread(void* arg) {
  auto& s = *static_cast<Sender*>(arg);
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "PmTestLoadSender", SenderProc, 0, 4);
  s.window =
      WinCreateWindow(HWND_OBJECT, "PmTestLoadSender", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
  WinSetWindowPtr(s.window, QWL_USER, &s);
  for (int round = 0; round < Rounds && s.failure.empty(); ++round) {
    const MRESULT r = WinSendMsg(g_receiver, Bump, MPFROMLONG(s.id), MPVOID);
    Check(s, Reply(r) == round + 1, "wrong reply", round);
    Check(s, s.bumps == round + 1, "reply before the receiver counted", round);
    Check(s, s.echoes == EchoesAfter(round), "echo not handled while waiting", round);
    Check(s, s.touches == EchoesAfter(round), "touch not handled while the receiver waited", round);
  }
  WinDestroyWindow(s.window);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  if (++g_finished == Senders) WinPostMsg(g_receiver, WM_QUIT, MPVOID, MPVOID);
}

class SendLoad : public pmtest::PmTest {};

TEST_F(SendLoad, EverySentMessageIsHandledBeforeItsSenderGoesOn) {
  os2::pm::SetIdleHookForTesting([] { return false; });
  WinRegisterClass(hab_, "PmTestLoadReceiver", ReceiverProc, 0, 4);
  g_receiver =
      WinCreateWindow(HWND_OBJECT, "PmTestLoadReceiver", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
  ASSERT_NE(g_receiver.load(), NULLHANDLE);
  g_finished = 0;
  g_receiverFailures = 0;
  for (int i = 0; i < Senders; ++i) {
    g_senders[i] = Sender{};
    g_senders[i].id = i;
    ASSERT_GE(_beginthread(SenderThread, nullptr, Stack, &g_senders[i]), 0);
  }
  QMSG q;
  while (WinGetMsg(hab_, &q, NULLHANDLE, 0, 0)) WinDispatchMsg(hab_, &q);

  EXPECT_EQ(g_finished.load(), Senders);
  EXPECT_EQ(g_receiverFailures.load(), 0);
  for (const Sender& s : g_senders) {
    EXPECT_EQ(s.failure, "") << "sender " << s.id;
    EXPECT_EQ(s.bumps, Rounds) << "sender " << s.id;
    EXPECT_EQ(s.echoes, EchoesAfter(Rounds - 1)) << "sender " << s.id;
    EXPECT_EQ(s.touches, EchoesAfter(Rounds - 1)) << "sender " << s.id;
  }
  WinDestroyWindow(g_receiver);
}

}  // namespace
