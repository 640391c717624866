// _beginthread: a thread with the stack size asked for (at least MinimumThreadStack), which
// counts as busy for the display driver from the moment it is started, so that the program is
// never judged idle in the gap before the new thread creates its message queue.
#include <pthread.h>

#include <atomic>

#include "os2/pm/internal.h"
#include "os2/process.h"

namespace {

struct Start {
  void (*start)(void*);
  void* arg;
  os2::pm::ThreadRec* rec;
};

struct EndThread {};  // thrown by _endthread, caught where the thread began

std::atomic<int> g_nextTid{2};  // 1 is the main thread

void* ThreadMain(void* p) {
  Start s = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  os2::pm::AdoptThreadRecord(s.rec);
  try {
    s.start(s.arg);
  } catch (const EndThread&) {
  }
  os2::pm::NoteStartFunctionEnded();
  return nullptr;  // the thread-local slot unregisters and frees the record
}

}  // namespace

int _beginthread(void (*start)(void*), void*, unsigned stack_size, void* arg) {
  if (!start) return -1;
  auto* rec = new os2::pm::ThreadRec;
  rec->fromBeginthread = true;
  {
    auto lock = os2::pm::Lock();
    os2::pm::RegisterThread(rec);
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  size_t size = stack_size < MinimumThreadStack ? MinimumThreadStack : stack_size;
  pthread_attr_setstacksize(&attr, size);
  pthread_t thread;
  auto* s = new Start{start, arg, rec};
  int rc = pthread_create(&thread, &attr, ThreadMain, s);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete s;
    auto lock = os2::pm::Lock();
    os2::pm::UnregisterThread(rec);
    delete rec;
    return -1;
  }
  return g_nextTid++;
}

void _endthread(void) { throw EndThread{}; }
