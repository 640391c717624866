// The window system's one lock, and the rule that goes with it: no window procedure, hook or
// driver step is ever called with the lock held (a procedure may call back into the window
// system, and a procedure of another thread may be waiting for this one).
//
// Debug builds (NDEBUG not set) remember which thread holds the lock and check the rule where
// the window system calls a procedure (WinSendMsg, WinDispatchMsg, the sent messages a waiting
// thread handles, the default procedures, the display driver's entry points): a breach ends the
// process with a message that names the rule, the place and the message. Taking the lock again
// on a thread that holds it (which would deadlock) ends it the same way. Release builds check
// nothing and pay nothing.
#pragma once

#include <mutex>

#include "os2/pmwin.h"

namespace os2::pm {

class WindowSystemMutex {
 public:
  void lock();
  void unlock();

 private:
  std::mutex mutex_;
};

using WindowLock = std::unique_lock<WindowSystemMutex>;

// Checks the rule before `where` calls a window procedure (or hook) with `msg` for `hwnd`.
#ifdef NDEBUG
inline void RequireLockNotHeld(const char*, HWND, ULONG) {}
#else
void RequireLockNotHeld(const char* where, HWND hwnd, ULONG msg);
#endif

}  // namespace os2::pm
