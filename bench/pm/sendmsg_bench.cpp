// A WinSendMsg from one thread to a window of another and back, as the install thread sends
// each file's progress message to the wizard: back to back, and with the sender busy for a
// while between messages (the extraction of a small file), when the receiver has gone back
// to its message loop before the next message comes.
//
// Counters: `switches` is the voluntary context switches per message of the whole process
// (both threads), from getrusage: a hand-off that sleeps and wakes shows about two.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cstdlib>

#include "os2/pm/display.h"
#include "os2/pmwin.h"
#include "os2/process.h"

namespace {

constexpr ULONG CountMessage = WM_USER;

std::atomic<HWND> g_receiver{NULLHANDLE};
ULONG g_handled = 0;  // the receiver's thread alone writes it

MRESULT CountingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == CountMessage) return MRFROMLONG(++g_handled);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The wizard in small: a window and its message loop on a thread of their own.
void ReceiverThread(void*) {
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "BenchReceiver", CountingProc, 0, 0);
  g_receiver =
      WinCreateWindow(HWND_OBJECT, "BenchReceiver", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
  QMSG q;
  while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &q);
}

HWND Receiver() {
  static const HWND receiver = [] {
    os2::pm::SetIdleHookForTesting([] { return false; });  // nobody plays the user here
    HAB hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    if (_beginthread(ReceiverThread, nullptr, 65536, nullptr) < 0) std::abort();
    while (!g_receiver) sched_yield();
    return g_receiver.load();
  }();
  return receiver;
}

long VoluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

void BusyFor(long nanos) {
  timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  do clock_gettime(CLOCK_MONOTONIC, &now);
  while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < nanos);
}

// Argument: the sender's work between two messages, in microseconds.
void BM_SendToOtherThread(benchmark::State& state) {
  const HWND receiver = Receiver();
  const long workNanos = state.range(0) * 1000;
  const long switchesBefore = VoluntarySwitches();
  for (auto _ : state) {
    if (workNanos) BusyFor(workNanos);
    benchmark::DoNotOptimize(WinSendMsg(receiver, CountMessage, MPVOID, MPVOID));
  }
  state.counters["switches"] =
      benchmark::Counter(static_cast<double>(VoluntarySwitches() - switchesBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SendToOtherThread)->Arg(0)->Arg(20)->Arg(100)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
