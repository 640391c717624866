// Anchor blocks, message queues and the movement of messages within and between threads.
//
// A thread that waits (for a posted message in WinGetMsg, or for the reply to a message it sent
// to another thread) still handles the messages other threads send to it, so two threads that
// send to each other never deadlock. Whether the whole program waits for input is judged here,
// each time a thread starts to wait; the display driver then plays the user's next step.
//
// A sent message costs what the hand-off needs: the sender queues it with the receiving thread
// and rings that thread's doorbell (a system call only when the receiver sleeps), then waits on
// its own doorbell for the reply, spinning briefly first while the receiver runs. A wait for
// input spins briefly too while the thread that sent the last message runs (doorbell.h).
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>

#include "os2/pm/display.h"
#include "os2/pm/internal.h"

namespace os2::pm {

namespace {

WindowSystemMutex g_mutex;
// Never destroyed: the installer ends through exit() while its queues (and sometimes worker
// threads) are still alive, and neither those threads nor the leak check at exit may find the
// tables already torn down by static destructors.
std::vector<ThreadRec*>& g_counted = *new std::vector<ThreadRec*>;  // threads in the idleness test
std::map<HMQ, Queue*>& g_queues = *new std::map<HMQ, Queue*>;
ULONG g_nextHab = 1;
ULONG g_nextHmq = 1;
std::function<void(HWND, ULONG, MPARAM, MPARAM)> g_trace;

struct ThreadSlot {
  ThreadRec* rec = nullptr;
  bool owned = false;
  ~ThreadSlot() {
    if (!rec) return;
    if (rec->fromBeginthread && !rec->startFunctionEnded) {
      // The thread's function never came back: it called exit(), which ends every thread as on
      // OS/2. It stays counted as busy, so the others are not judged idle while the process ends.
      NoteProcessEnding();
      return;
    }
    auto lock = Lock();
    UnregisterThread(rec);
    rec->bell->Retire();
    if (owned) delete rec;
  }
};
thread_local ThreadSlot t_slot;

bool IsMainThread() { return ::getpid() == static_cast<pid_t>(::syscall(SYS_gettid)); }

bool MatchesFilter(const ThreadRec* t, const QMSG& q) {
  if (t->filterHwnd != NULLHANDLE && q.hwnd != t->filterHwnd) {
    // A window filter also takes the window's descendants.
    bool below = false;
    for (Window* w = FindWindow(q.hwnd); w; w = FindWindow(w->parent)) {
      if (w->parent == t->filterHwnd) {
        below = true;
        break;
      }
    }
    if (!below) return false;
  }
  ULONG first = t->filterFirst, last = t->filterLast;
  if (first == 0 && last == 0) return true;
  if (first <= last) return q.msg >= first && q.msg <= last;
  return q.msg >= first || q.msg <= last;
}

bool HasMatchingPosted(const ThreadRec* t) {
  if (!t->queue) return false;
  for (const QMSG& q : t->queue->posted)
    if (MatchesFilter(t, q)) return true;
  return false;
}

// Whether the thread's wait in WinGetMsg ends without anything else happening first.
bool HasInput(const ThreadRec* self) { return !self->incoming.empty() || HasMatchingPosted(self) || self->loopWake; }

// A thread is quiet only while it cannot go on without another thread (or the user) doing
// something: waiting for a reply with nothing sent to it, or waiting for input that is not
// there. A dismissed dialog's loop counts as input: its thread goes on to end the dialog.
bool Quiet(const ThreadRec* t) {
  if (t->wait == WaitState::Reply) return t->incoming.empty();
  if (t->wait == WaitState::Input) return !HasInput(t);
  return false;
}

// Takes the first posted message that passes the thread's filter.
bool TakePosted(ThreadRec* t, QMSG& out, bool remove) {
  if (!t->queue) return false;
  auto& posted = t->queue->posted;
  for (auto it = posted.begin(); it != posted.end(); ++it) {
    if (!MatchesFilter(t, *it)) continue;
    out = *it;
    if (remove) posted.erase(it);
    return true;
  }
  return false;
}

// Gives the sender its reply (lock held). From the moment `done` is set the sender may return
// and its message be gone.
void Reply(SentMessage* s, MRESULT result) {
  ThreadRec* sender = s->sender;
  s->result = result;
  // The sender runs again from here on, even before it wakes up: the program is not idle.
  if (sender) sender->wait = WaitState::Running;
  s->done.store(true, std::memory_order_release);
  if (sender) WakeThread(sender);
}

void ReplyAllIncoming(ThreadRec* t) {
  for (SentMessage* s : t->incoming) Reply(s, nullptr);
  t->incoming.clear();
}

// Waits (lock held on entry and on return) until the thread's doorbell rings after `seen`.
void AwaitWakeUp(WindowLock& lock, ThreadRec* self, uint32_t seen, const Doorbell* other) {
  lock.unlock();
  self->bell->Await(seen, other);
  lock.lock();
}

// Waits for input: returns when a sent message, a matching posted message or a kick is there.
// When this wait makes the whole program idle, the driver plays its next step first.
void WaitForInput(WindowLock& lock, ThreadRec* self) {
  for (;;) {
    if (HasInput(self)) return;
    self->wait = WaitState::Input;
    if (self->counted && ProgramWaitsForInput()) {
      self->wait = WaitState::Running;
      lock.unlock();
      bool acted = OnProgramWaitsForInput();
      lock.lock();
      if (acted) continue;
      if (HasInput(self)) return;
      self->wait = WaitState::Input;
    }
    self->kicked = false;
    while (!HasInput(self) && !self->kicked) AwaitWakeUp(lock, self, self->bell->Look(), self->lastSender.get());
    self->wait = WaitState::Running;
    if (HasInput(self)) return;
  }
}

}  // namespace

WindowLock Lock() { return WindowLock(g_mutex); }

ThreadRec* CurrentThread() {
  if (!t_slot.rec) {
    t_slot.rec = new ThreadRec;
    t_slot.owned = true;
    t_slot.rec->mainThread = IsMainThread();
  }
  return t_slot.rec;
}

// The thread record prepared by _beginthread for the thread now starting.
void NoteStartFunctionEnded() {
  if (t_slot.rec) t_slot.rec->startFunctionEnded = true;
}

void AdoptThreadRecord(ThreadRec* rec) {
  t_slot.rec = rec;
  t_slot.owned = true;
}

void SetError(ULONG code) { CurrentThread()->lastError = MAKEERRORID(SEVERITY_ERROR, code); }

void RegisterThread(ThreadRec* t) {
  if (t->counted) return;
  t->counted = true;
  g_counted.push_back(t);
}

void UnregisterThread(ThreadRec* t) {
  if (!t->counted) return;
  t->counted = false;
  g_counted.erase(std::remove(g_counted.begin(), g_counted.end(), t), g_counted.end());
  KickWaiters();
}

void KickWaiters() {
  for (ThreadRec* t : g_counted) {
    if (t->wait == WaitState::Input) {
      t->kicked = true;
      WakeThread(t);
    }
  }
}

bool ProgramWaitsForInput() {
  bool anyInput = false;
  for (const ThreadRec* t : g_counted) {
    if (!Quiet(t)) return false;
    if (t->wait == WaitState::Input) anyInput = true;
  }
  return anyInput;
}

MRESULT CallWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  RequireLockNotHeld("the call of a window procedure", hwnd, msg);
  PFNWP proc;
  {
    auto lock = Lock();
    Window* w = FindWindow(hwnd);
    if (!w || !w->proc) return nullptr;
    proc = w->proc;
  }
  MRESULT r = proc(hwnd, msg, mp1, mp2);
  NoteScreenChanged();
  RequireLockNotHeld("the hooks that follow a window procedure", hwnd, msg);
  if (g_trace) g_trace(hwnd, msg, mp1, mp2);
  OnMessageHandled(hwnd, msg, mp1, mp2);
  return r;
}

bool HandleOneIncoming(WindowLock& lock) {
  ThreadRec* self = CurrentThread();
  if (self->incoming.empty()) return false;
  SentMessage* s = self->incoming.front();
  self->incoming.pop_front();
  if (s->sender && self->lastSender != s->sender->bell) self->lastSender = s->sender->bell;
  WaitState before = self->wait;
  self->wait = WaitState::Running;
  self->inSend++;
  lock.unlock();
  MRESULT r = CallWindowProc(s->hwnd, s->msg, s->mp1, s->mp2);
  lock.lock();
  self->inSend--;
  self->wait = before;
  Reply(s, r);
  return true;
}

void DrainQueue() {
  ThreadRec* self = CurrentThread();
  HAB hab = self->hab;
  QMSG q;
  while (WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE)) {
    if (q.msg == WM_QUIT) {
      WinPostQueueMsg(self->queue ? self->queue->hmq : NULLHANDLE, WM_QUIT, q.mp1, q.mp2);
      break;
    }
    WinDispatchMsg(hab, &q);
  }
}

void RunWithLockHeldForTesting(const std::function<void()>& call) {
  auto lock = Lock();
  call();
}

void SetMessageTraceForTesting(std::function<void(HWND, ULONG, MPARAM, MPARAM)> trace) { g_trace = std::move(trace); }

}  // namespace os2::pm

using namespace os2::pm;

HAB WinInitialize(ULONG) {
  EnsureDisplaySelected();
  auto lock = Lock();
  ThreadRec* self = CurrentThread();
  if (self->hab == NULLHANDLE) self->hab = g_nextHab++;
  RegisterThread(self);
  return self->hab;
}

BOOL WinTerminate(HAB hab) {
  bool main;
  {
    auto lock = Lock();
    ThreadRec* self = CurrentThread();
    if (self->hab == NULLHANDLE || self->hab != hab) {
      SetError(PMERR_INVALID_PARAMETER);
      return FALSE;
    }
    main = self->mainThread;
  }
  if (CurrentThread()->queue) WinDestroyMsgQueue(CurrentThread()->queue->hmq);
  auto lock = Lock();
  ThreadRec* self = CurrentThread();
  self->hab = NULLHANDLE;
  UnregisterThread(self);
  lock.unlock();
  if (main) OnMainThreadTerminated();
  return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, LONG) {
  auto lock = Lock();
  ThreadRec* self = CurrentThread();
  if (self->hab == NULLHANDLE || self->hab != hab) {
    SetError(PMERR_INVALID_PARAMETER);
    return NULLHANDLE;
  }
  if (self->queue) {
    SetError(PMERR_MSG_QUEUE_ALREADY_EXISTS);
    return NULLHANDLE;
  }
  auto* q = new Queue;
  q->hmq = g_nextHmq++;
  q->thread = self;
  self->queue = q;
  g_queues[q->hmq] = q;
  return q->hmq;
}

// Destroys the windows of the thread whose queue goes (top-level windows first take their
// children with them), then the queue.
BOOL WinDestroyMsgQueue(HMQ hmq) {
  std::vector<HWND> own;
  {
    auto lock = Lock();
    auto it = g_queues.find(hmq);
    if (it == g_queues.end() || it->second->thread != CurrentThread()) {
      SetError(PMERR_INVALID_HMQ);
      return FALSE;
    }
    own = WindowsOfQueue(it->second);
  }
  for (HWND h : own) WinDestroyWindow(h);
  auto lock = Lock();
  auto it = g_queues.find(hmq);
  if (it == g_queues.end()) return FALSE;
  Queue* q = it->second;
  ThreadRec* self = CurrentThread();
  ReplyAllIncoming(self);
  self->queue = nullptr;
  g_queues.erase(it);
  delete q;
  KickWaiters();
  return TRUE;
}

ERRORID WinGetLastError(HAB) {
  ThreadRec* self = CurrentThread();
  ERRORID e = self->lastError;
  self->lastError = 0;
  return e;
}

BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto lock = Lock();
  auto it = g_queues.find(hmq);
  if (it == g_queues.end()) {
    SetError(PMERR_INVALID_HMQ);
    return FALSE;
  }
  QMSG q{NULLHANDLE, msg, mp1, mp2, 0, {0, 0}, 0};
  it->second->posted.push_back(q);
  WakeThread(it->second->thread);
  return TRUE;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto lock = Lock();
  Queue* queue;
  if (hwnd == NULLHANDLE) {
    queue = CurrentThread()->queue;
    if (!queue) {
      SetError(PMERR_NO_MSG_QUEUE);
      return FALSE;
    }
  } else {
    Window* w = WindowOrError(hwnd);
    if (!w || !w->queue) return FALSE;
    queue = w->queue;
  }
  QMSG q{hwnd, msg, mp1, mp2, 0, {0, 0}, 0};
  queue->posted.push_back(q);
  WakeThread(queue->thread);
  return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  RequireLockNotHeld("WinSendMsg", hwnd, msg);
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  if (!w) return nullptr;
  ThreadRec* self = CurrentThread();
  if (w->thread == self) {
    lock.unlock();
    self->inSend++;
    MRESULT r = CallWindowProc(hwnd, msg, mp1, mp2);
    self->inSend--;
    return r;
  }
  ThreadRec* target = w->thread;
  if (!target) return nullptr;
  SentMessage s{hwnd, msg, mp1, mp2, self};
  target->incoming.push_back(&s);
  // Rung outside the lock, so that the receiver, woken, does not find the lock still taken.
  const std::shared_ptr<Doorbell> receiver = target->bell;
  lock.unlock();
  receiver->Ring();
  lock.lock();
  const WaitState before = self->wait;
  while (!s.done.load(std::memory_order_acquire)) {
    if (HandleOneIncoming(lock)) continue;
    const uint32_t seen = self->bell->Look();
    lock.unlock();
    // While it spins the thread still counts as running: the program is judged idle only once
    // it has said below that it waits.
    if (!self->bell->Spin(seen, receiver.get())) {
      lock.lock();
      if (self->bell->Look() == seen) {
        self->wait = WaitState::Reply;
        if (self->counted && ProgramWaitsForInput()) KickWaiters();
        lock.unlock();
        self->bell->Sleep(seen);
      } else {
        lock.unlock();
      }
    }
    // The receiver has set this thread running again before the reply: when that is all there
    // is to restore, the reply is taken without the lock (which the receiver may still hold).
    if (s.done.load(std::memory_order_acquire) && before == WaitState::Running) return s.result;
    lock.lock();
    self->wait = before;
  }
  self->wait = before;
  return s.result;
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND item = WinWindowFromID(hwndDlg, idItem);
  if (!item) return nullptr;
  return WinSendMsg(item, msg, mp1, mp2);
}

BOOL WinInSendMsg(HAB) { return CurrentThread()->inSend > 0; }

BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last) {
  if (!pqmsg) return FALSE;
  auto lock = Lock();
  ThreadRec* self = CurrentThread();
  if (!self->queue) {
    SetError(PMERR_NO_MSG_QUEUE);
    std::memset(pqmsg, 0, sizeof *pqmsg);
    return FALSE;
  }
  HWND savedHwnd = self->filterHwnd;
  ULONG savedFirst = self->filterFirst, savedLast = self->filterLast;
  self->filterHwnd = hwndFilter;
  self->filterFirst = first;
  self->filterLast = last;
  for (;;) {
    if (HandleOneIncoming(lock)) continue;
    if (!self->queue) {
      std::memset(pqmsg, 0, sizeof *pqmsg);
      pqmsg->msg = WM_QUIT;
      break;
    }
    if (TakePosted(self, *pqmsg, true)) break;
    if (self->loopWake) {  // an empty message, so that a modal loop looks at its dialog again
      self->loopWake = false;
      std::memset(pqmsg, 0, sizeof *pqmsg);
      pqmsg->msg = WM_NULL;
      break;
    }
    WaitForInput(lock, self);
  }
  self->filterHwnd = savedHwnd;
  self->filterFirst = savedFirst;
  self->filterLast = savedLast;
  return pqmsg->msg != WM_QUIT;
}

BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last, ULONG fl) {
  if (!pqmsg) return FALSE;
  auto lock = Lock();
  ThreadRec* self = CurrentThread();
  while (HandleOneIncoming(lock)) {
  }
  if (!self->queue) return FALSE;
  HWND savedHwnd = self->filterHwnd;
  ULONG savedFirst = self->filterFirst, savedLast = self->filterLast;
  self->filterHwnd = hwndFilter;
  self->filterFirst = first;
  self->filterLast = last;
  bool got = TakePosted(self, *pqmsg, (fl & PM_REMOVE) != 0);
  self->filterHwnd = savedHwnd;
  self->filterFirst = savedFirst;
  self->filterLast = savedLast;
  return got ? TRUE : FALSE;
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
  if (!pqmsg || pqmsg->hwnd == NULLHANDLE) return nullptr;
  RequireLockNotHeld("WinDispatchMsg", pqmsg->hwnd, pqmsg->msg);
  {
    auto lock = Lock();
    Window* w = FindWindow(pqmsg->hwnd);
    if (!w || w->thread != CurrentThread()) return nullptr;
  }
  if (pqmsg->msg == PMI_INPUT) {
    DeliverPersonInput(*pqmsg);
    return nullptr;
  }
  return CallWindowProc(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}
