/*
 * Pairs the mutex with a per-thread flag, set once the mutex is taken and cleared just before it
 * is released, so a debug check reads only its own thread's flag and needs no lock.
 */
#include "os2/pm/lock.h"

#include <cstdio>
#include <cstdlib>

namespace os2::pm {

namespace {

#ifndef NDEBUG
// Whether this thread holds the lock: the lock's owner alone sets and clears it.
thread_local bool t_holdsLock = false;

[[noreturn]] void Breach(const char* text) {
  std::fputs(text, stderr);
  // abort() need not flush open streams, so the text is pushed out first.
  std::fflush(stderr);
  std::abort();
}
#endif

void NoteTaken() {
#ifndef NDEBUG
  t_holdsLock = true;
#endif
}

}  // namespace

void WindowSystemMutex::lock() {
#ifndef NDEBUG
  // Tested before the mutex is touched: afterwards this thread could already be stuck.
  if (t_holdsLock)
    Breach("window system: the lock is taken again by the thread that holds it (it would wait for itself)\n");
#endif
  mutex_.lock();
  NoteTaken();
}

void WindowSystemMutex::unlock() {
#ifndef NDEBUG
  t_holdsLock = false;
#endif
  mutex_.unlock();
}

#ifndef NDEBUG
void RequireLockNotHeld(const char* where, HWND hwnd, ULONG msg) {
  // Another thread holding the lock is no breach.
  if (!t_holdsLock) return;
  char text[256];
  // A long `where` is cut to fit the buffer, still terminated.
  std::snprintf(text, sizeof text,
                "window system: no window procedure is ever called with the lock held, but %s was about to call "
                "one with it held (message 0x%04lX to window 0x%08lX)\n",
                where, static_cast<unsigned long>(msg), static_cast<unsigned long>(hwnd));
  Breach(text);
}
#endif

}  // namespace os2::pm
