// Inside the window system: windows, queues, threads and the one lock that guards them.
//
// Rules of the house:
//  - every field below is read and written with `Lock()` held, except where a comment says
//    the owning thread alone touches it;
//  - no window procedure, hook or driver step is ever called with the lock held (lock.h: debug
//    builds check it where procedures are called);
//  - a window belongs to the thread that created it; its procedure runs only on that thread
//    (WinSendMsg from another thread hands the message over and waits).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os2/emu/transcript.h"
#include "os2/pm/doorbell.h"
#include "os2/pm/lock.h"
#include "os2/pmwin.h"

namespace os2::pm {

struct Queue;
struct ThreadRec;

// What a rendering driver draws of a control beyond the common window fields (text, style,
// position); each class fills the members it has.
struct ControlLook {
  struct Record {
    std::string text;  // what the user reads, as the transcript has it
    HPOINTER icon = NULLHANDLE;
    bool selected = false;
  };
  std::vector<std::string> items;  // list and combo box
  LONG selected = -1;              // list and combo box: the selected item (LIT_NONE: none)
  std::vector<Record> records;     // container, in order
  ULONG view = 0;                  // container: CV_* attributes
  LONG iconCx = 0, iconCy = 0;     // container: the icon size the program set (0: the system's)
  LONG arm = 0, shaft = 0;         // slider: arm position and shaft length in pixels
  ULONG resourceId = 0;            // bitmap static: its bitmap; icon static: its pointer
  HPOINTER pointer = NULLHANDLE;   // icon static
  bool hilite = false;             // push button held down
  // Entry field: the insertion point and the other end of the selection (equal: none), in
  // bytes of the text.
  LONG caret = 0, anchor = 0;
  LONG firstShown = 0;   // entry field: the first character shown (ES_AUTOSCROLL follows the caret)
  bool dropped = false;  // combo box: its list is shown
  LONG firstLine = 0;    // MLE: the line shown at the top
};

// What a control class keeps beyond the common window fields. The class's procedure changes
// it (under the lock); the transcript reads it through describe(), a rendering driver through
// look().
struct ControlState {
  virtual ~ControlState() = default;
  virtual void describe(os2::emu::JsonObject& out) const = 0;  // members beyond the common ones
  virtual ULONG checked() const { return 0; }
  virtual void look(ControlLook&) const {}
};

struct ClassInfo {
  std::string name;  // "#3" for WC_BUTTON and the other predefined classes
  PFNWP proc = nullptr;
  ULONG style = 0;
  ULONG cbWindowData = 0;
};

enum class WindowKind { Plain, Dialog, MessageBox, StdFrame };

struct Window {
  HWND hwnd = NULLHANDLE;
  const ClassInfo* cls = nullptr;
  PFNWP proc = nullptr;
  ThreadRec* thread = nullptr;
  Queue* queue = nullptr;
  HWND parent = NULLHANDLE;
  HWND owner = NULLHANDLE;
  std::vector<HWND> children;  // creation order
  ULONG id = 0;
  LONG x = 0, y = 0, cx = 0, cy = 0;
  ULONG style = 0;
  std::string text;
  std::vector<uint8_t> words;          // window data (QWL_USER and the class's bytes)
  std::map<LONG, PVOID> pointerWords;  // WinSetWindowPtr slots (pointers are wider than ULONG)
  std::map<ULONG, std::vector<uint8_t>> presParams;
  std::unique_ptr<ControlState> control;
  bool destroying = false;
  uint64_t raised = 0;   // when it was last brought to the top of its siblings (a counter)
  uint64_t created = 0;  // when it was created, on the same counter

  // Frames and dialogs.
  WindowKind kind = WindowKind::Plain;
  ULONG frameFlags = 0;
  HPOINTER icon = NULLHANDLE;
  ULONG dialogId = 0;  // template id of a dialog
  bool inModalLoop = false;
  // When it became modal, on the counter of `raised`: the modal stack's order. A window of
  // WinDlgBox or WinMessageBox is modal from its creation, one given to WinProcessDlg later
  // from that call. Not the moment its loop starts: a thread the dialog's WM_INITDLG starts may
  // reach the loop of its message box first, and the box still belongs above the dialog.
  uint64_t modalSince = 0;
  bool dismissed = false;
  ULONG result = 0;
  ULONG progressHandled = 0;  // WM_USER messages its procedure has handled
  ULONG msgboxStyle = 0;      // message boxes
  // Top-level windows: the descendant that had the focus last, which gets it back when the
  // window is active again (a message box above it has gone).
  HWND lastFocus = NULLHANDLE;
};

struct QueuedMessage {
  QMSG qmsg;
};

// Lives on the sender's stack until its reply: the receiver writes `result`, then sets `done`
// (release) under the lock and rings the sender, which may see `done` without the lock.
struct SentMessage {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1, mp2;
  ThreadRec* sender = nullptr;
  MRESULT result = nullptr;
  std::atomic<bool> done{false};
};

struct Queue {
  HMQ hmq = NULLHANDLE;
  ThreadRec* thread = nullptr;
  std::deque<QMSG> posted;
};

enum class WaitState { Running, Input, Reply };

struct ThreadRec {
  HAB hab = NULLHANDLE;  // NULLHANDLE until WinInitialize
  Queue* queue = nullptr;
  std::deque<SentMessage*> incoming;  // sent to this thread's windows, not yet handled
  // Rung whenever something the thread may wait for changes: a message sent or posted to it, a
  // reply, a kick, a dismissed dialog. Shared so that other threads can watch whether this one
  // runs (to spin for it), and ring it after letting go of the lock, without the record having
  // to outlive them.
  std::shared_ptr<Doorbell> bell = std::make_shared<Doorbell>();
  // The doorbell of the thread whose sent message this one handled last: while that thread
  // runs, a wait for input spins briefly before sleeping, as its next message may be near.
  std::shared_ptr<Doorbell> lastSender;
  WaitState wait = WaitState::Running;
  // The filter of the WinGetMsg the thread waits in.
  HWND filterHwnd = NULLHANDLE;
  ULONG filterFirst = 0, filterLast = 0;
  bool kicked = false;    // woken to look at the whole program's idleness
  bool loopWake = false;  // a dialog was dismissed: WinGetMsg returns so its loop sees it
  bool counted = false;   // takes part in the "whole program waits" test
  bool fromBeginthread = false;
  bool startFunctionEnded = false;  // a _beginthread thread's function has returned or called _endthread
  bool mainThread = false;
  ERRORID lastError = 0;
  int inSend = 0;  // depth of sent messages being handled
};

// The lock and the tables.
WindowLock Lock();
Window* FindWindow(HWND hwnd);     // lock held; null for unknown or pseudo handles
ThreadRec* CurrentThread();        // the calling thread's record (created on first use)
void SetError(ULONG code);         // the calling thread's WinGetLastError
Window* WindowOrError(HWND hwnd);  // lock held; sets PMERR_INVALID_HWND when unknown

// Calls the window's procedure on this thread and runs the hooks that follow every handled
// message. The caller must be the window's thread and must not hold the lock.
MRESULT CallWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Handles one message other threads have sent to this thread; false when none was waiting.
bool HandleOneIncoming(WindowLock& lock);

// Dispatches this thread's posted messages (and sent ones) until its queue is empty.
void DrainQueue();

// Wakes the waiting threads so they look whether the whole program now waits for input.
void KickWaiters();

// Tells the thread that something it may wait for has changed (lock held).
inline void WakeThread(ThreadRec* t) { t->bell->Ring(); }

// True when the whole program waits for input (lock held).
bool ProgramWaitsForInput();

// Predefined classes.
const ClassInfo* PredefinedClass(PCSZ name);  // for WC_* handles; null otherwise
bool IsClass(const Window* w, PCSZ predefined);

// Class procedures.
MRESULT FrameProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT ButtonProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT StaticProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EntryFieldProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT ListProc(HWND, ULONG, MPARAM, MPARAM);  // list box and combo box
MRESULT MleProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT SliderProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT ContainerProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT TitleBarProc(HWND, ULONG, MPARAM, MPARAM);

// The state of a window's control, of the type its class keeps (lock held); null otherwise.
template <typename T>
T* ControlOf(Window* w) {
  return w ? dynamic_cast<T*>(w->control.get()) : nullptr;
}

// True when a container shows a record that reads `name` (lock held).
bool ContainerHasRecord(Window* w, const std::string& name);

// Sends WM_CONTROL (id, code) to the window's owner.
// The window's owner and id, read under the lock; false when the window is gone.
bool OwnerAndId(HWND hwnd, HWND& owner, ULONG& id);
void NotifyOwner(HWND hwnd, USHORT code, MPARAM mp2);

// Internal messages the answer-script driver posts to controls, so that the user's action
// runs on the control's own thread, inside its own message loop.
inline constexpr ULONG PMI_CLICK = 0x0FE0;    // press the button
inline constexpr ULONG PMI_TYPE = 0x0FE1;     // mp1: std::string* text (freed by the control)
inline constexpr ULONG PMI_SELECT = 0x0FE2;   // mp1: item index
inline constexpr ULONG PMI_OPEN = 0x0FE3;     // mp1: std::string* record name (freed)
inline constexpr ULONG PMI_UNCHECK = 0x0FE4;  // clear a radio button or check box
// Posted by person.cpp and the focus rules, so that they too run on the window's own thread.
inline constexpr ULONG PMI_PERSONCLOSE = 0x0FE5;  // a frame: the person closes it (title bar, host window)
inline constexpr ULONG PMI_RESTOREFOCUS = 0x0FE6; // a frame: give the focus back to its lastFocus
inline constexpr ULONG PMI_INPUT = 0x0FE7;        // the person's input on its way (person.cpp)
// Hands a PMI_INPUT to the window it is for now (WinDispatchMsg; lock not held).
void DeliverPersonInput(const QMSG& q);

// ---- focus and the person's input (focus in windows.cpp, the rest in dialogs.cpp, controls.cpp)

HWND FocusWindowLocked();                  // lock held; NULLHANDLE when none
Window* TopLevelOf(Window* w);             // lock held: the ancestor whose parent is the desktop
bool TakesFocus(const Window* w);          // lock held: visible (with its ancestors) and enabled
// The window under (x, y), a point in w's coordinates (w null: the desktop's, the screen's):
// w's visible child there, with `children` its deepest visible descendant; `forMouse` passes
// over the windows the mouse passes: disabled ones and static controls (lock held). Null
// outside w.
Window* WindowAtPoint(Window* w, LONG x, LONG y, bool children, bool forMouse);
// The siblings that form the window's group: from the last WS_GROUP window at or before it up
// to the next WS_GROUP window (lock held).
std::vector<HWND> GroupOf(Window* w);
// The keyboard of a dialog or message box: Tab, arrows in a group, Enter, Escape (WM_CHAR the
// focus window has passed on). TRUE when the key did something.
MRESULT DialogKeys(HWND dialog, MPARAM mp1, MPARAM mp2);
// The person presses the button (click, Space, Enter, an arrow onto a radio button): as
// BM_CLICK, and the step is told to the driver first (NotePersonStep).
void PressForPerson(HWND button);
// What the person's input came to, as an answer script says it: the controls call these, and
// they hand it to the driver (host_display.h: NotePersonStep, NotePersonTyping) and to the
// test hook, which hears typing as "type ID TEXT". Lock not held.
void TellPersonStep(const std::string& step);
void TellPersonTyping(ULONG id, const std::string& text);
void SetPersonStepsForTesting(std::function<void(const std::string& step)> hook);
// The screen may show something new (person.h's ScreenSerial moves on); any thread, any lock.
void NoteScreenChanged();

// Message-box answers: "ok", "yes", ... for MBID_ values and back (0: unknown name).
const char* AnswerName(ULONG id);
ULONG AnswerId(const std::string& name);

// Brings the window to the top of its siblings' drawing order (lock held).
void RaiseWindow(Window* w);
// The next value of the counter behind `raised` and `created` (lock held).
uint64_t NextWindowSerial();

// Frames: positions the title bar and the client inside the frame's borders.
void LayoutFrame(HWND frame);
LONG FrameBorderX(const Window* frame);
LONG FrameBorderY(const Window* frame);

// Message boxes and dialogs, for the driver and the transcript.
ULONG RunModalLoop(HWND hwnd);      // WinProcessDlg's loop
std::vector<HWND> ModalStack();     // oldest first (lock held)
// The newest modal window still waiting in its loop, the one a step or a person acts on (lock
// held); null when none.
Window* ActiveModalLocked();
std::vector<HWND> OpenStdFrames();  // visible top-level frames made by WinCreateStdWindow (lock held)
std::vector<HWND> AllWindows();     // in creation order (lock held)

// Description of a window for the transcript (lock held).
std::string DescribeDialog(const Window* dialog);                       // a "dialog" event
std::string DescribeMessageBox(const Window* box, const char* answer);  // a "msgbox" event
std::string DescribeViewer(const Window* frame);                        // a "viewer" event
// One line for a person: a message box's title and text, a dialog's id, title and heading.
std::string DescribeWaiting(const Window* modal);
std::string EffectiveFont(const Window* w);
std::string ClassName(const Window* w);
// A message box's parts that the renderer finds again: its text (a static of this id) and the
// icon, a square of this size left of the text's first line (msgbox.cpp lays them out).
inline constexpr ULONG MessageBoxTextId = 0xFFFE;
inline constexpr LONG MessageBoxIconSize = 32;

// True when the renderer cannot show the control's whole text in its box (render.cpp, with the
// very layout it draws by; lock held). The transcript marks such a control "clipped".
bool TextClipped(const Window* w);

// Driver entry points (display.cpp, script.cpp).
// No lock held; the calling thread is waiting. True when a step was played (or the program
// ended), false when the driver had nothing to do.
bool OnProgramWaitsForInput();
void OnMessageHandled(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);  // no lock held
void OnMessageBoxAnswered(HWND box, ULONG answer);                    // no lock held
void EnsureDisplaySelected();
void OnMainThreadTerminated();
LONG ScreenWidth();
LONG ScreenHeight();

// Threads and windows.
std::vector<HWND> WindowsOfQueue(Queue* q);  // top-level windows of a queue (lock held)
void AdoptThreadRecord(ThreadRec* rec);
// The calling _beginthread thread's function has come back; its end is an ordinary thread end.
void NoteStartFunctionEnded();
// exit() has begun on some thread: from now on the display driver plays no more steps.
void NoteProcessEnding();
void RegisterThread(ThreadRec* t);    // lock held
void UnregisterThread(ThreadRec* t);  // lock held

}  // namespace os2::pm
