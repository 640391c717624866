// A person at the screen (person.h): the driver's events become the input messages a real
// system gives its windows, handled on the windows' own threads in the order they came; the
// screen's serial number tells the driver when to draw again.
//
// Which windows take input: while a dialog or message box runs its modal loop, the newest of
// them (the one the answer script would act on) and its children, and a standard frame (the
// text viewer) raised above it; with no modal loop running, every top-level window. Disabled
// windows and static controls are passed over by the mouse, so a point on a disabled button
// is a point on its dialog.
#include "os2/pm/person.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <ctime>

#include "os2/pm/host_display.h"
#include "os2/pm/internal.h"

namespace os2::pm {

namespace {

// The screen's serial number is also the futex word the driver sleeps on; a change makes the
// system call only while a driver sleeps.
std::atomic<uint32_t> g_screenSerial{0};
std::atomic<int> g_screenWaiters{0};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the atomic's own storage");

// The window that took the last button press: it gets the release too, wherever the pointer
// is then (the system's mouse capture). Lock held.
HWND g_capture = NULLHANDLE;

// Whether a top-level window takes the person's input now (lock held).
bool TakesInput(const Window* top) {
  if (!top || top->destroying || (top->style & WS_DISABLED) || !(top->style & WS_VISIBLE)) return false;
  const Window* modal = ActiveModalLocked();
  if (!modal || top == modal) return true;
  return top->kind == WindowKind::StdFrame && top->raised > modal->raised;
}

// The top-level window in front for the keyboard and the close: the modal one, or a viewer
// raised above it (lock held).
Window* FrontWindow() {
  Window* front = nullptr;
  for (HWND h : AllWindows()) {
    Window* w = FindWindow(h);
    if (w && w->parent == HWND_DESKTOP && TakesInput(w) && (!front || w->raised > front->raised)) front = w;
  }
  return front;
}

POINTL ScreenOrigin(const Window* w) {
  POINTL p{0, 0};
  for (; w; w = FindWindow(w->parent)) {
    p.x += w->x;
    p.y += w->y;
  }
  return p;
}

MPARAM PointParam(const Window* w, long x, long y) {
  const POINTL origin = ScreenOrigin(w);
  return MPFROM2SHORT(static_cast<SHORT>(x - origin.x), static_cast<SHORT>(y - origin.y));
}

// The window under the point that takes the person's mouse input; null when none (lock held).
Window* InputWindowAt(long x, long y) {
  Window* top = WindowAtPoint(nullptr, x, y, false, false);
  if (!TakesInput(top)) return nullptr;
  return WindowAtPoint(top, x - top->x, y - top->y, true, true);
}

// The person's input travels as the system's input queue does: in order, and routed to its
// window when it is read, not when it came. A click that opens a list is handled before the
// next click is placed, a click on an entry field before the keys typed after it find the
// focus. Every event is posted as PMI_INPUT to the window in front (one queue, so in order);
// WinDispatchMsg hands it to DeliverPersonInput, which finds its window then.
enum class Input : USHORT { Down = 1, Up, DoubleClick, Char };

void PostInput(Input kind, USHORT flags, long a, long b) {
  HWND via;
  {
    auto lock = Lock();
    Window* front = FrontWindow();
    if (!front) return;  // nothing takes input
    via = front->hwnd;
  }
  WinPostMsg(via, PMI_INPUT, MPFROM2SHORT(static_cast<USHORT>(kind), flags),
             MPFROM2SHORT(static_cast<USHORT>(a), static_cast<USHORT>(b)));
}

// Where an event goes, and as which message (lock held); false: nowhere.
bool Route(Input kind, USHORT flags, long a, long b, HWND& target, ULONG& msg, MPARAM& mp1, MPARAM& mp2) {
  if (kind == Input::Char) {
    Window* focus = FindWindow(FocusWindowLocked());
    Window* front = FrontWindow();
    if (!front) return false;
    // The keys go to the focus when it is in the window in front; else to that window, whose
    // keyboard finds the focus a place first.
    target = focus && TakesFocus(focus) && TopLevelOf(focus) == front ? focus->hwnd : front->hwnd;
    msg = WM_CHAR;
    mp1 = MPFROM2SHORT(flags, 1);
    mp2 = MPFROM2SHORT(a, b);
    return true;
  }
  const long x = static_cast<SHORT>(a), y = static_cast<SHORT>(b);
  Window* w = kind == Input::Up ? FindWindow(g_capture) : InputWindowAt(x, y);
  g_capture = NULLHANDLE;
  if (!w || w->destroying) return false;
  if (kind != Input::Up) {
    g_capture = w->hwnd;
    // A press on a window behind the one in front brings it to the front.
    Window* top = TopLevelOf(w);
    if (Window* front = FrontWindow(); front && top != front) RaiseWindow(top);
  }
  target = w->hwnd;
  msg = kind == Input::Down ? WM_BUTTON1DOWN : kind == Input::Up ? WM_BUTTON1UP : WM_BUTTON1DBLCLK;
  mp1 = PointParam(w, x, y);
  mp2 = MPFROM2SHORT(0, 0);
  return true;
}

// How the system reports a key: the virtual key, and the character for those that have one.
struct KeyCode {
  USHORT virtualKey;
  USHORT character;  // 0: none
};

KeyCode CodeOf(person::Key key, bool shift) {
  using person::Key;
  switch (key) {
    case Key::Tab: return {static_cast<USHORT>(shift ? VK_BACKTAB : VK_TAB), '\t'};
    case Key::Left: return {VK_LEFT, 0};
    case Key::Right: return {VK_RIGHT, 0};
    case Key::Up: return {VK_UP, 0};
    case Key::Down: return {VK_DOWN, 0};
    case Key::Home: return {VK_HOME, 0};
    case Key::End: return {VK_END, 0};
    case Key::PageUp: return {VK_PAGEUP, 0};
    case Key::PageDown: return {VK_PAGEDOWN, 0};
    case Key::Backspace: return {VK_BACKSPACE, '\b'};
    case Key::Delete: return {VK_DELETE, 0};
    case Key::Enter: return {VK_NEWLINE, '\r'};
    case Key::Escape: return {VK_ESC, 0x1B};
    case Key::Space: return {VK_SPACE, ' '};
  }
  return {0, 0};
}

long FutexWait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* timeout) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

void FutexWakeAll(std::atomic<uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

void NoteScreenChanged() {
  g_screenSerial.fetch_add(1, std::memory_order_release);
  if (g_screenWaiters.load(std::memory_order_seq_cst) > 0) FutexWakeAll(&g_screenSerial);
}

// NotePersonStep and NotePersonTyping: interactive.cpp, with the driver that records them.

namespace {
std::function<void(const std::string&)> g_stepsHook;
}

void TellPersonStep(const std::string& step) {
  if (g_stepsHook) g_stepsHook(step);
  NotePersonStep(step);
}

void TellPersonTyping(ULONG id, const std::string& text) {
  if (g_stepsHook) g_stepsHook("type " + std::to_string(id) + " " + text);
  NotePersonTyping(id, text);
}

void SetPersonStepsForTesting(std::function<void(const std::string&)> hook) { g_stepsHook = std::move(hook); }

void DeliverPersonInput(const QMSG& q) {
  const auto kind = static_cast<Input>(SHORT1FROMMP(q.mp1));
  HWND target;
  ULONG msg;
  MPARAM mp1, mp2;
  bool own;
  {
    auto lock = Lock();
    if (!Route(kind, SHORT2FROMMP(q.mp1), SHORT1FROMMP(q.mp2), SHORT2FROMMP(q.mp2), target, msg, mp1, mp2)) return;
    own = FindWindow(target)->thread == CurrentThread();
  }
  NoteScreenChanged();
  if (own) CallWindowProc(target, msg, mp1, mp2);
  else WinPostMsg(target, msg, mp1, mp2);  // a window of another thread: its own queue
}

}  // namespace os2::pm

namespace os2::pm::person {

void PointerButton(long x, long y, bool down) { PostInput(down ? Input::Down : Input::Up, 0, x, y); }

void PointerDoubleClick(long x, long y) { PostInput(Input::DoubleClick, 0, x, y); }

void KeyStroke(Key key, bool shift) {
  const KeyCode code = CodeOf(key, shift);
  const USHORT flags = KC_VIRTUALKEY | (shift ? KC_SHIFT : 0) | (code.character ? KC_CHAR : 0);
  PostInput(Input::Char, flags, code.character, code.virtualKey);
}

// Characters that are keys of their own on the keyboard arrive as those keys (a terminal
// reads Tab, Enter, Backspace and Escape as characters).
void Typed(std::string_view text) {
  for (char c : text) {
    switch (c) {
      case ' ': KeyStroke(Key::Space, false); break;
      case '\t': KeyStroke(Key::Tab, false); break;
      case '\r':
      case '\n': KeyStroke(Key::Enter, false); break;
      case '\b':
      case 0x7F: KeyStroke(Key::Backspace, false); break;
      case 0x1B: KeyStroke(Key::Escape, false); break;
      default: PostInput(Input::Char, KC_CHAR, static_cast<unsigned char>(c), 0);
    }
  }
}

void CloseActive() {
  HWND target;
  {
    auto lock = Lock();
    Window* front = FrontWindow();
    if (!front) return;
    target = front->hwnd;
  }
  WinPostMsg(target, PMI_PERSONCLOSE, MPVOID, MPVOID);
}

uint64_t ScreenSerial() { return g_screenSerial.load(std::memory_order_acquire); }

uint64_t AwaitScreenChange(uint64_t seen, int timeoutMs) {
  const uint32_t expected = static_cast<uint32_t>(seen);
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  g_screenWaiters.fetch_add(1, std::memory_order_seq_cst);
  for (;;) {
    if (g_screenSerial.load(std::memory_order_seq_cst) != expected) break;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
      left.tv_sec -= 1;
      left.tv_nsec += 1000000000L;
    }
    if (left.tv_sec < 0) break;
    FutexWait(&g_screenSerial, expected, &left);
  }
  g_screenWaiters.fetch_sub(1, std::memory_order_seq_cst);
  return ScreenSerial();
}

}  // namespace os2::pm::person
