// Windows: classes, creation and destruction, the window tree, texts, positions, states,
// window words and presentation parameters.
#include <algorithm>
#include <cstring>

#include "os2/pm/internal.h"
#include "os2/pm/render.h"
#include "os2/pm/resources.h"

namespace os2::pm {

namespace {

// The tables are never destroyed: a program may end through exit() on one thread while others
// still use windows (the install thread ends the installer when its log cannot be opened).
std::map<HWND, std::unique_ptr<Window>>& g_windows = *new std::map<HWND, std::unique_ptr<Window>>;
// Each window keeps a pointer to its ClassInfo. Nodes of a std::map do not move, so registering
// further classes leaves those pointers valid.
std::map<std::string, ClassInfo>& g_classes = *new std::map<std::string, ClassInfo>;  // registered by programs
// Counts up with each window created and is not wound back, so a handle kept after its window is
// gone finds no entry rather than a newer window.
HWND g_nextHwnd = 0x80000010;
uint64_t g_raiseCount = 0;
// The active and the focus window are kept as handles, not pointers, and are read through
// ActiveWindowLocked and FocusWindowLocked, which check that the window is still there.
HWND g_active = NULLHANDLE;
HWND g_focus = NULLHANDLE;

struct Predefined {
  uintptr_t atom;
  PFNWP proc;
  ULONG style;
};

// The table is turned into ClassInfo entries at the first call. Each atom has exactly one entry
// for the life of the process, and IsClass depends on that because it compares addresses. The name
// is made from the low 16 bits: 0xFFFF000A becomes "#10".
const ClassInfo* PredefinedTable(uintptr_t atom) {
  static const Predefined table[] = {
      {0xFFFF0001, FrameProc, CS_FRAME}, {0xFFFF0002, ListProc, 0},       {0xFFFF0003, ButtonProc, 0},
      {0xFFFF0005, StaticProc, 0},       {0xFFFF0006, EntryFieldProc, 0}, {0xFFFF0007, ListProc, 0},
      {0xFFFF0009, TitleBarProc, 0},     {0xFFFF000A, MleProc, 0},        {0xFFFF0025, ContainerProc, 0},
      {0xFFFF0026, SliderProc, 0},
  };
  static std::map<uintptr_t, ClassInfo>& infos = *[] {
    auto* m = new std::map<uintptr_t, ClassInfo>;  // never destroyed, as the tables above
    for (const Predefined& p : table) {
      ClassInfo c;
      c.name = "#" + std::to_string(p.atom & 0xFFFF);
      c.proc = p.proc;
      c.style = p.style;
      (*m)[p.atom] = c;
    }
    return m;
  }();
  auto it = infos.find(atom);
  return it == infos.end() ? nullptr : &it->second;
}

// Looks at the pointer's value and never reads through it: 0xFFFF0003 shifted right by 16 is
// 0xFFFF, so it is an atom and not the address of a name.
bool IsAtom(PCSZ name) {
  uintptr_t v = reinterpret_cast<uintptr_t>(name);
  return (v >> 16) == 0xFFFF;
}

const ClassInfo* LookUpClass(PCSZ name) {
  if (!name) return nullptr;
  // The atom test has to come before name[0] is read, since an atom is no address.
  if (IsAtom(name)) return PredefinedTable(reinterpret_cast<uintptr_t>(name));
  if (name[0] == '#') {  // "#3" names the predefined class 3 as well
    // "#3" becomes 0xFFFF0003. When no digits follow the '#', strtoul gives 0, and 0xFFFF0000 is
    // not in the table, so the class is not found.
    uintptr_t atom = 0xFFFF0000u | static_cast<uintptr_t>(std::strtoul(name + 1, nullptr, 10));
    return PredefinedTable(atom);
  }
  auto it = g_classes.find(name);
  return it == g_classes.end() ? nullptr : &it->second;
}

// Copies a presentation-parameter block into the window, bounds checked: the block's cb says
// how many bytes of entries follow; an entry that would reach past it ends the copy.
void TakePresParams(Window* w, const void* block) {
  if (!block) return;
  const auto* base = static_cast<const uint8_t*>(block);
  ULONG total;
  std::memcpy(&total, base, 4);
  const uint8_t* p = base + 4;
  ULONG left = total;
  // An entry is an 8-byte head (id, then cb) and cb bytes of data. With a total of 20, a first
  // entry of cb 4 takes 12 bytes and leaves 8, just enough for a second one without data.
  while (left >= 8) {
    ULONG id, cb;
    std::memcpy(&id, p, 4);
    std::memcpy(&cb, p + 4, 4);
    // Written as a subtraction because 8 + cb could wrap round for a huge cb; the loop condition
    // keeps left - 8 from going below zero.
    if (cb > left - 8) break;
    // A repeated id replaces the value taken before it, so the last entry in the block counts.
    w->presParams[id].assign(p + 8, p + 8 + cb);
    p += 8 + cb;
    left -= 8 + cb;
  }
}

// Takes the window out of its parent's child list. A top-level window has no parent Window, so
// nothing happens for it. w->parent itself stays as it was; WinSetParent overwrites it afterwards.
void Unlink(Window* w) {
  if (Window* parent = FindWindow(w->parent)) {
    auto& c = parent->children;
    c.erase(std::remove(c.begin(), c.end(), w->hwnd), c.end());
  }
}

// Collects a window and its descendants, parents first.
void CollectTree(HWND hwnd, std::vector<HWND>& out) {
  Window* w = FindWindow(hwnd);
  if (!w) return;
  out.push_back(hwnd);
  for (HWND c : w->children) CollectTree(c, out);
}

// Whether `size` bytes at `index` lie inside the window's data; when not, the error is set.
bool WordInRange(Window* w, LONG index, size_t size) {
  // The sign is tested before the cast, which would turn a negative index into a huge one. With 4
  // bytes of data, index 2 passes for 2 bytes and fails for 4, as 2 + 4 is more than 4.
  if (index >= 0 && static_cast<size_t>(index) + size <= w->words.size()) return true;
  SetError(PMERR_PARAMETER_OUT_OF_RANGE);
  return false;
}

}  // namespace

// Finds windows that are being destroyed too, so callers that care must look at the destroying
// flag. The pointer is good only while the lock is held: WinDestroyWindow on another thread may
// free the window once it is released.
Window* FindWindow(HWND hwnd) {
  auto it = g_windows.find(hwnd);
  return it == g_windows.end() ? nullptr : it->second.get();
}

Window* WindowOrError(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  if (!w) SetError(PMERR_INVALID_HWND);
  return w;
}

const ClassInfo* PredefinedClass(PCSZ name) { return IsAtom(name) ? LookUpClass(name) : nullptr; }

// Compares the class entry, not the procedure, so a window that was subclassed is still
// recognised, as is one created by the "#3" form of the name.
bool IsClass(const Window* w, PCSZ predefined) { return w && w->cls == PredefinedClass(predefined); }

// Gives only the topmost windows of the queue: one whose parent belongs to the same queue is left
// out, since it is reached through that parent. A child whose parent belongs to another queue is
// listed.
std::vector<HWND> WindowsOfQueue(Queue* q) {
  std::vector<HWND> out;
  for (auto& [h, w] : g_windows) {
    if (w->queue != q) continue;
    Window* parent = FindWindow(w->parent);
    if (!parent || parent->queue != q) out.push_back(h);
  }
  return out;
}

// Copies both values out under the lock, so that the caller can send messages after it is
// released. On false, owner and id are left untouched.
bool OwnerAndId(HWND hwnd, HWND& owner, ULONG& id) {
  auto lock = Lock();
  Window* w = FindWindow(hwnd);
  if (!w) return false;
  owner = w->owner;
  id = w->id;
  return true;
}

// OwnerAndId has released the lock by the time the message is sent, so the owner's procedure runs
// without it. The first parameter packs two 16-bit halves, the id low and the code high.
void NotifyOwner(HWND hwnd, USHORT code, MPARAM mp2) {
  HWND owner;
  ULONG id;
  if (!OwnerAndId(hwnd, owner, id)) return;
  if (owner) WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(id, code), mp2);
}

// The nearest window that has the parameter decides, starting with the window itself and going up
// through its parents; with none on the way the result is empty.
std::string EffectiveFont(const Window* w) {
  for (; w; w = FindWindow(w->parent)) {
    auto it = w->presParams.find(PP_FONTNAMESIZE);
    if (it != w->presParams.end()) {
      std::string font(it->second.begin(), it->second.end());
      // The stored bytes may include the terminator: "8.Helv" kept as 7 bytes is cut back to 6
      // characters. c_str() ends the string in any case, so the search for the end stays inside it
      // even when the block had no terminator.
      font.resize(std::strlen(font.c_str()));
      return font;
    }
  }
  return {};
}

std::vector<HWND> AllWindows() {
  std::vector<HWND> out;
  for (auto& [h, w] : g_windows) out.push_back(h);
  return out;
}

HWND ActiveWindowLocked() { return FindWindow(g_active) ? g_active : NULLHANDLE; }

// A window being destroyed stops counting as the focus window at once, although g_focus is cleared
// only when the window is removed. The active window, by contrast, counts until its removal.
HWND FocusWindowLocked() {
  Window* w = FindWindow(g_focus);
  return w && !w->destroying ? g_focus : NULLHANDLE;
}

// Null when the chain of parents does not end at the desktop, as for a window under HWND_OBJECT;
// callers must test for it.
Window* TopLevelOf(Window* w) {
  while (w && w->parent != HWND_DESKTOP) w = FindWindow(w->parent);
  return w;
}

// Visibility is asked of the window and each of its ancestors, but the disabled bit only of the
// window itself.
bool TakesFocus(const Window* w) {
  if (!w || w->destroying || (w->style & WS_DISABLED)) return false;
  for (; w; w = FindWindow(w->parent)) {
    if (!(w->style & WS_VISIBLE) || w->parent == HWND_OBJECT) return false;
  }
  return true;
}

bool HitArea(const Window* w, LONG x, LONG y) {
  // The point is relative to the window's own lower left corner, and the far edges are outside: a
  // window 100 wide is hit from x 0 to 99.
  if (x < 0 || y < 0 || x >= w->cx || y >= w->cy) return false;
  // A drop-down combo box whose list is not shown is only its field: what lies below it
  // (in its rectangle, where the list would drop) is what the person points at.
  if (IsClass(w, WC_COMBOBOX) && (w->style & 0x0007) != CBS_SIMPLE) {
    ControlLook look;
    if (w->control) w->control->look(look);
    // With y counting upwards the field is the top strip of the rectangle: at a height of 100 and
    // a field height of 20, only y from 80 up is hit.
    if (!look.dropped) return y >= w->cy - ComboFieldHeight();
  }
  return true;
}

// A null w stands for the desktop, with x and y in screen coordinates; otherwise they are relative
// to w. With children false the search goes one level down at most. Null comes back only when the
// point misses everything.
Window* WindowAtPoint(Window* w, LONG x, LONG y, bool children, bool forMouse) {
  // The mouse passes disabled windows, and static controls, which are transparent to it (a
  // group box lies over its radio buttons).
  auto shown = [&](const Window* c) {
    return c && !c->destroying && (c->style & WS_VISIBLE) &&
           !(forMouse && ((c->style & WS_DISABLED) || IsClass(c, WC_STATIC)));
  };
  if (!w) {  // the desktop: its top-level windows, the last raised on top
    Window* top = nullptr;
    for (auto& [h, c] : g_windows) {
      if (c->parent != HWND_DESKTOP || !shown(c.get()) || !HitArea(c.get(), x - c->x, y - c->y)) continue;
      // Top-level windows are ordered by their raise serial, children by their place in the
      // parent's list; the two orders are independent of each other.
      if (!top || c->raised > top->raised) top = c.get();
    }
    if (!top || !children) return top;
    return WindowAtPoint(top, x - top->x, y - top->y, true, forMouse);
  }
  // The starting window is tested for its area only. Whether it is visible, enabled or being
  // destroyed is the caller's business; the filter applies to windows found below it.
  if (!HitArea(w, x, y)) return nullptr;
  // The front of the child list is drawn on top (render.cpp), so it is hit first.
  for (HWND h : w->children) {
    Window* c = FindWindow(h);
    // Each step down makes the point relative to the child: (50, 40) in the parent is (40, 20) in
    // a child placed at (10, 20).
    if (!shown(c) || !HitArea(c, x - c->x, y - c->y)) continue;
    return children ? WindowAtPoint(c, x - c->x, y - c->y, true, forMouse) : c;
  }
  return w;
}

// One counter serves both creation and raising, so serials from the two can be compared: the
// larger one came later.
uint64_t NextWindowSerial() { return ++g_raiseCount; }

// Changes only the serial, which orders top-level windows. A child keeps its place in its parent's
// list.
void RaiseWindow(Window* w) { w->raised = NextWindowSerial(); }

}  // namespace os2::pm

using namespace os2::pm;

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData) {
  // The order of the tests matters: the atom test must come before *pszClassName, which would read
  // through a value that is no address.
  if (!pszClassName || IsAtom(pszClassName) || !*pszClassName) {
    SetError(PMERR_INVALID_PARAMETER);
    return FALSE;
  }
  auto lock = Lock();
  // Registering a name again overwrites the entry in place. Existing windows keep the procedure
  // and the data size they were created with, since both were copied, but see the new style
  // through their cls pointer.
  ClassInfo& c = g_classes[pszClassName];
  c.name = pszClassName;
  c.proc = pfnWndProc;
  c.style = flStyle;
  c.cbWindowData = cbWindowData;
  return TRUE;
}

// The window is built and entered in the tables under the lock, then WM_CREATE is sent without it.
// Its procedure can therefore already use the new handle with every call here, and can create
// children under it.
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx, LONG cy,
                     HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData, PVOID pPresParams) {
  HWND hwnd;
  {
    auto lock = Lock();
    ThreadRec* self = CurrentThread();
    // A window belongs to the thread that creates it and to that thread's message queue, so a
    // thread without a queue cannot create one.
    if (!self->queue) {
      SetError(PMERR_NO_MSG_QUEUE);
      return NULLHANDLE;
    }
    const ClassInfo* cls = LookUpClass(pszClass);
    if (!cls) {
      SetError(PMERR_INVALID_WINDOW_CLASS);
      return NULLHANDLE;
    }
    if (hwndParent != HWND_DESKTOP && hwndParent != HWND_OBJECT && !FindWindow(hwndParent)) {
      SetError(PMERR_INVALID_HWND);
      return NULLHANDLE;
    }
    auto w = std::make_unique<Window>();
    hwnd = g_nextHwnd++;
    w->hwnd = hwnd;
    w->cls = cls;
    w->proc = cls->proc;
    w->thread = self;
    w->queue = self->queue;
    w->parent = hwndParent;
    // The desktop as owner is stored as no owner, so NotifyOwner sends nothing for such a window.
    w->owner = hwndOwner == HWND_DESKTOP ? NULLHANDLE : hwndOwner;
    w->id = id;
    w->x = x;
    w->y = y;
    w->cx = cx;
    w->cy = cy;
    w->style = flStyle;
    w->text = pszName ? pszName : "";
    // At least 4 zeroed bytes even when the class asked for none, so that the ULONG at index 0
    // exists for every window.
    w->words.assign(std::max<ULONG>(cls->cbWindowData, 4), 0);
    RaiseWindow(w.get());
    // Keeps the serial of the creation; later raises change only the other field.
    w->created = w->raised;
    // Must come before WM_CREATE, so that the procedure already finds the font and the other
    // parameters.
    TakePresParams(w.get(), pPresParams);
    // New children go to the end of the list, behind their older siblings: the first child created
    // is the one QW_TOP gives.
    if (Window* parent = FindWindow(hwndParent)) parent->children.push_back(hwnd);
    g_windows[hwnd] = std::move(w);
  }
  NoteScreenChanged();
  // An atom is passed on as a null class name, because the receiver could not read it as a string.
  CREATESTRUCT cs{pPresParams, pCtlData, id, hwndInsertBehind, hwndOwner, cy,
                  cx,          y,        x,  flStyle,          pszName,   IsAtom(pszClass) ? nullptr : pszClass,
                  hwndParent};
  MRESULT failed = WinSendMsg(hwnd, WM_CREATE, MPFROMP(pCtlData), MPFROMP(&cs));
  // A nonzero answer to WM_CREATE refuses the window. It is then destroyed like any other,
  // WM_DESTROY included, and the error is set last so that nothing done on the way replaces it.
  if (failed) {
    WinDestroyWindow(hwnd);
    SetError(PMERR_INVALID_PARAMETER);
    return NULLHANDLE;
  }
  return hwnd;
}

// Works in three steps: mark the whole tree under the lock, send WM_DESTROY without it, then take
// the windows out one by one. During the messages the handles still work, so procedures can query
// their windows.
BOOL WinDestroyWindow(HWND hwnd) {
  std::vector<HWND> tree;
  {
    auto lock = Lock();
    Window* w = WindowOrError(hwnd);
    // A second call for the same window, for example from its own WM_DESTROY, ends here instead of
    // starting over.
    if (!w || w->destroying) return FALSE;
    CollectTree(hwnd, tree);
    for (HWND h : tree) FindWindow(h)->destroying = true;
  }
  // WM_DESTROY goes to the window first, then to its children (parents first).
  for (HWND h : tree) WinSendMsg(h, WM_DESTROY, MPVOID, MPVOID);
  bool focusLost = false;
  auto lock = Lock();
  // Backwards through a list that has parents first, so each child is removed before its parent.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    Window* w = FindWindow(*it);
    // The lock was free during the messages and is freed again in each round, so a window may be
    // gone by now.
    if (!w) continue;
    Unlink(w);
    if (g_active == *it) g_active = NULLHANDLE;
    if (g_focus == *it) {
      g_focus = NULLHANDLE;
      focusLost = true;
    }
    // The window leaves the table before it is freed, so no other thread can find it while its
    // memory is released outside the lock.
    auto node = std::move(g_windows[*it]);
    g_windows.erase(*it);
    lock.unlock();
    node.reset();  // control state may free memory of its own
    lock.lock();
  }
  // The focus goes back to the window that is now the one in front for input: the newest
  // modal window still in its loop (a message box has gone, its dialog gets its focus back).
  Window* front = focusLost ? ActiveModalLocked() : nullptr;
  // Only the handle is kept, since the pointer may not outlive the release of the lock.
  const HWND back = front ? front->hwnd : NULLHANDLE;
  lock.unlock();
  if (back) WinPostMsg(back, PMI_RESTOREFOCUS, MPVOID, MPVOID);
  NoteScreenChanged();
  return TRUE;
}

BOOL WinIsWindow(HAB, HWND hwnd) {
  auto lock = Lock();
  return FindWindow(hwnd) && !FindWindow(hwnd)->destroying ? TRUE : FALSE;
}

// The previous procedure is returned so that the new one can pass messages on to it. The class of
// the window does not change.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  if (!w || !pfnwp) return nullptr;
  PFNWP old = w->proc;
  w->proc = pfnwp;
  return old;
}

HAB WinQueryAnchorBlock(HWND hwnd) {
  auto lock = Lock();
  Window* w = FindWindow(hwnd);
  return w && w->thread ? w->thread->hab : NULLHANDLE;
}

// Looks at direct children only, not deeper. When two share an id, the one nearer the front of the
// list is found.
HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  auto lock = Lock();
  Window* parent = WindowOrError(hwndParent);
  if (!parent) return NULLHANDLE;
  for (HWND c : parent->children) {
    Window* w = FindWindow(c);
    if (w && w->id == id && !w->destroying) return c;
  }
  return NULLHANDLE;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  if (!w) return NULLHANDLE;
  switch (cmd) {
    case QW_PARENT: return w->parent;
    case QW_OWNER: return w->owner;
    case QW_TOP:
    case QW_BOTTOM:
      if (w->children.empty()) return NULLHANDLE;
      return cmd == QW_TOP ? w->children.front() : w->children.back();
    case QW_NEXT:
    case QW_PREV: {
      Window* parent = FindWindow(w->parent);
      // Top-level windows have no parent Window and so no list of siblings: next and previous are
      // null for them.
      if (!parent) return NULLHANDLE;
      auto& c = parent->children;
      auto it = std::find(c.begin(), c.end(), hwnd);
      if (it == c.end()) return NULLHANDLE;
      // With the children A, B, C the next of B is C, while the next of C and the previous of A
      // are null.
      if (cmd == QW_NEXT) return ++it == c.end() ? NULLHANDLE : *it;
      return it == c.begin() ? NULLHANDLE : *--it;
    }
    case QW_FRAMEOWNER: return w->owner;
    default: SetError(PMERR_PARAMETER_OUT_OF_RANGE); return NULLHANDLE;
  }
}

BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL) {
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  if (!w) return FALSE;
  if (hwndNewParent != HWND_DESKTOP && hwndNewParent != HWND_OBJECT && !FindWindow(hwndNewParent)) {
    SetError(PMERR_INVALID_HWND);
    return FALSE;
  }
  // The walk starts at the new parent itself, so making a window its own parent is refused as
  // well. It must come before Unlink, so that a refused call changes nothing.
  for (Window* p = FindWindow(hwndNewParent); p; p = FindWindow(p->parent))
    if (p == w) {  // a window cannot become its own descendant
      SetError(PMERR_INVALID_PARAMETER);
      return FALSE;
    }
  Unlink(w);
  w->parent = hwndNewParent;
  // The window goes behind its new siblings. Its x and y keep their numbers, which now count from
  // the new parent.
  if (Window* parent = FindWindow(hwndNewParent)) parent->children.push_back(hwnd);
  return TRUE;
}

BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner) {
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  if (!w) return FALSE;
  w->owner = hwndNewOwner == HWND_DESKTOP ? NULLHANDLE : hwndNewOwner;
  return TRUE;
}

HWND WinQueryActiveWindow(HWND) {
  auto lock = Lock();
  return ActiveWindowLocked();
}

BOOL WinSetActiveWindow(HWND, HWND hwnd) {
  HWND old;
  {
    auto lock = Lock();
    if (!WindowOrError(hwnd)) return FALSE;
    old = ActiveWindowLocked();
    if (old == hwnd) return TRUE;
    // Set before the messages go out, so that a procedure asking for the active window during
    // WM_ACTIVATE gets the new one.
    g_active = hwnd;
  }
  if (old) WinSendMsg(old, WM_ACTIVATE, MPFROMSHORT(FALSE), MPFROMHWND(hwnd));
  WinSendMsg(hwnd, WM_ACTIVATE, MPFROMSHORT(TRUE), MPFROMHWND(hwnd));
  return TRUE;
}

// WM_SETFOCUS goes to the window losing the focus (mp2 FALSE), then to the one gaining it
// (TRUE), each with the other in mp1. A window of another thread hears of it by a posted
// message: that thread may be busy outside the window system, and focus is no reason to wait.
BOOL WinSetFocus(HWND, HWND hwnd) {
  HWND old;
  {
    auto lock = Lock();
    // A null handle is allowed and takes the focus away from whichever window has it.
    if (hwnd != NULLHANDLE && !WindowOrError(hwnd)) return FALSE;
    old = FocusWindowLocked();
    if (old == hwnd) return TRUE;
    g_focus = hwnd;
    // The top-level window remembers which window below it had the focus last. For a window not
    // under the desktop TopLevelOf gives null and nothing is remembered.
    if (Window* w = FindWindow(hwnd))
      if (Window* top = TopLevelOf(w)) top->lastFocus = hwnd;
  }
  // Looks the window up again, because the lock was released in between and it may have gone or be
  // on its way out; such a window is told nothing.
  auto tell = [](HWND to, HWND other, bool gaining) {
    bool own;
    {
      auto lock = Lock();
      Window* w = FindWindow(to);
      if (!w || w->destroying) return;
      own = w->thread == CurrentThread();
    }
    if (own) WinSendMsg(to, WM_SETFOCUS, MPFROMHWND(other), MPFROMSHORT(gaining));
    else WinPostMsg(to, WM_SETFOCUS, MPFROMHWND(other), MPFROMSHORT(gaining));
  };
  if (old) tell(old, hwnd, false);
  if (hwnd) tell(hwnd, old, true);
  NoteScreenChanged();
  return TRUE;
}

HWND WinQueryFocus(HWND) {
  auto lock = Lock();
  return FocusWindowLocked();
}

HWND WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren) {
  if (!pptl) return NULLHANDLE;
  auto lock = Lock();
  Window* w = hwnd == HWND_DESKTOP ? nullptr : WindowOrError(hwnd);
  if (hwnd != HWND_DESKTOP && !w) return NULLHANDLE;
  // The last argument is false, so disabled windows and static controls are found here, though the
  // mouse would pass them.
  Window* hit = WindowAtPoint(w, pptl->x, pptl->y, fChildren != FALSE, false);
  return hit ? hit->hwnd : NULLHANDLE;
}

// Texts go to the window as WM_SETWINDOWPARAMS, so that its class (an entry field, a frame)
// sees the change on its own thread and can report it.
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
  {
    auto lock = Lock();
    if (!WindowOrError(hwnd)) return FALSE;
  }
  // The copy must live until WinSendMsg returns, because wp points into it. A null text is sent as
  // an empty one.
  std::string text = pszText ? pszText : "";
  WNDPARAMS wp{};
  wp.fsStatus = WPM_TEXT;
  wp.cchText = static_cast<ULONG>(text.size());
  wp.pszText = text.data();
  return WinSendMsg(hwnd, WM_SETWINDOWPARAMS, MPFROMP(&wp), MPVOID) ? TRUE : FALSE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer) {
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  if (!w || !pchBuffer || cchBufferMax <= 0) return 0;
  // One byte is kept for the terminator: "Install" read into a buffer of 5 gives "Inst" and
  // returns 4. A buffer of 1 gets just the terminator.
  size_t n = std::min<size_t>(w->text.size(), static_cast<size_t>(cchBufferMax - 1));
  std::memcpy(pchBuffer, w->text.data(), n);
  pchBuffer[n] = '\0';
  return static_cast<LONG>(n);
}

LONG WinQueryWindowTextLength(HWND hwnd) {
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  return w ? static_cast<LONG>(w->text.size()) : 0;
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
  HWND item = WinWindowFromID(hwndDlg, idItem);
  return item ? WinSetWindowText(item, pszText) : FALSE;
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer) {
  HWND item = WinWindowFromID(hwndDlg, idItem);
  if (!item) {
    // Leaves an empty string when there is no such item, so that a caller who does not look at the
    // result reads no leftover bytes.
    if (pchBuffer && cchBufferMax > 0) pchBuffer[0] = '\0';
    return 0;
  }
  return static_cast<ULONG>(WinQueryWindowText(item, cchBufferMax, pchBuffer));
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
  bool changed;
  {
    auto lock = Lock();
    Window* w = WindowOrError(hwnd);
    if (!w) return FALSE;
    bool wasEnabled = !(w->style & WS_DISABLED);
    if (fEnable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
    // fEnable may be any nonzero value, so it is made a bool before comparing. WM_ENABLE is sent
    // only when the state really changed.
    changed = wasEnabled != bool(fEnable);
  }
  if (changed) WinSendMsg(hwnd, WM_ENABLE, MPFROMSHORT(fEnable ? TRUE : FALSE), MPVOID);
  return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd) {
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
  // The zeros are ignored: without the move, size and order flags only the visibility changes.
  return WinSetWindowPos(hwnd, NULLHANDLE, 0, 0, 0, 0, fShow ? SWP_SHOW : SWP_HIDE);
}

// Visible when the window and all its ancestors up to the desktop are.
BOOL WinIsWindowVisible(HWND hwnd) {
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  if (!w) return FALSE;
  for (; w; w = FindWindow(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    // Windows under HWND_OBJECT are never on the screen, whatever their own style says. The
    // desktop has no Window, so reaching it ends the loop with TRUE.
    if (w->parent == HWND_OBJECT) return FALSE;
  }
  return TRUE;
}

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
  if (!pswp) return FALSE;
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  if (!w) return FALSE;
  *pswp = SWP{};
  pswp->x = w->x;
  pswp->y = w->y;
  pswp->cx = w->cx;
  pswp->cy = w->cy;
  pswp->hwnd = hwnd;
  pswp->hwndInsertBehind = HWND_TOP;
  // fl starts at zero, and a visible window is known by the absence of SWP_HIDE; SWP_SHOW is not
  // reported.
  if (w->style & WS_MAXIMIZED) pswp->fl |= SWP_MAXIMIZE;
  if (w->style & WS_MINIMIZED) pswp->fl |= SWP_MINIMIZE;
  if (!(w->style & WS_VISIBLE)) pswp->fl |= SWP_HIDE;
  return TRUE;
}

// Changes position, size, visibility and activation; the window hears of each change that
// happened: WM_SIZE (old size in mp1, new in mp2), WM_SHOW, then WM_ACTIVATE.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  LONG oldCx, oldCy, newCx, newCy;
  bool showChanged = false, shown = false, activate = false;
  {
    auto lock = Lock();
    Window* w = WindowOrError(hwnd);
    if (!w) return FALSE;
    oldCx = w->cx;
    oldCy = w->cy;
    if (fl & SWP_MAXIMIZE) {
      // The frame's borders are pushed off the screen on all sides: with a screen 640 wide and a
      // border of 4, x is -4 and the width 648, so the inside fills exactly 640.
      LONG bx = FrameBorderX(w), by = FrameBorderY(w);
      w->x = -bx;
      w->y = -by;
      w->cx = ScreenWidth() + 2 * bx;
      w->cy = ScreenHeight() + 2 * by;
      w->style = (w->style | WS_MAXIMIZED) & ~WS_MINIMIZED;
    } else if (fl & SWP_RESTORE) {
      w->style &= ~(WS_MAXIMIZED | WS_MINIMIZED);
    } else if (fl & SWP_MINIMIZE) {
      w->style = (w->style | WS_MINIMIZED) & ~WS_MAXIMIZED;
    }
    // Applied after the state flags, so a position or size given in the same call overrides the
    // one set for maximizing.
    if (fl & SWP_MOVE) {
      w->x = x;
      w->y = y;
    }
    if (fl & SWP_SIZE) {
      w->cx = cx;
      w->cy = cy;
    }
    if (fl & (SWP_SHOW | SWP_HIDE)) {
      bool was = w->style & WS_VISIBLE;
      shown = (fl & SWP_SHOW) != 0;
      if (shown) w->style |= WS_VISIBLE;
      else w->style &= ~WS_VISIBLE;
      showChanged = was != shown;
    }
    newCx = w->cx;
    newCy = w->cy;
    // Tested after showing and hiding, so a window shown by this very call can be activated, and
    // one hidden by it cannot. Activating also raises it.
    activate = (fl & SWP_ACTIVATE) && (w->style & WS_VISIBLE);
    if (activate || ((fl & SWP_ZORDER) && hwndInsertBehind == HWND_TOP)) RaiseWindow(w);
  }
  NoteScreenChanged();
  if (newCx != oldCx || newCy != oldCy)
    WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(oldCx, oldCy), MPFROM2SHORT(newCx, newCy));
  if (showChanged) WinSendMsg(hwnd, WM_SHOW, MPFROMSHORT(shown ? TRUE : FALSE), MPVOID);
  if (activate) WinSetActiveWindow(HWND_DESKTOP, hwnd);
  return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl) {
  if (!prcl) return FALSE;
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  if (!w) return FALSE;
  *prcl = RECTL{0, 0, w->cx, w->cy};
  return TRUE;
}

// Nothing is drawn by the script driver; an invalidated window is drawn by a rendering driver
// the next time it renders the model.
BOOL WinInvalidateRect(HWND hwnd, PRECTL, BOOL) {
  if (hwnd == HWND_DESKTOP || hwnd == NULLHANDLE) return TRUE;
  auto lock = Lock();
  return WindowOrError(hwnd) ? TRUE : FALSE;
}

// An unknown index gives 0, which a caller cannot tell from a value that really is 0.
LONG WinQuerySysValue(HWND, LONG iSysValue) {
  switch (iSysValue) {
    case SV_CXSCREEN:
    case SV_CXFULLSCREEN: return ScreenWidth();
    case SV_CYSCREEN: return ScreenHeight();
    // The screen less the 18 of a title bar, as given for SV_CYTITLEBAR: a height of 480 gives
    // 462. The two numbers belong together.
    case SV_CYFULLSCREEN: return ScreenHeight() - 18;
    case SV_CXSIZEBORDER:
    case SV_CYSIZEBORDER: return 4;
    case SV_CXDLGFRAME:
    case SV_CYDLGFRAME: return 3;
    case SV_CXBORDER:
    case SV_CYBORDER: return 1;
    case SV_CYTITLEBAR: return 18;
    case SV_CXMINMAXBUTTON:
    case SV_CYMINMAXBUTTON: return 18;
    case SV_CXVSCROLL:
    case SV_CYHSCROLL: return 16;
    case SV_CXICON:
    case SV_CYICON: return 40;
    case SV_CXPOINTER:
    case SV_CYPOINTER: return 32;
    case SV_DBLCLKTIME: return 500;
    case SV_SWAPBUTTON:
    case SV_ALARM: return 0;
    case SV_CXDBLCLK:
    case SV_CYDBLCLK: return 4;
    default: return 0;
  }
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  if (!w) return 0;
  // Special indices are handled before the range check, which knows only the window's own data and
  // would refuse them.
  if (index == QWL_STYLE) return w->style;
  if (index == QWL_HMQ) return w->queue ? w->queue->hmq : 0;
  if (!WordInRange(w, index, 4)) return 0;
  ULONG v;
  // Copied bytewise because an index need not be a multiple of 4.
  std::memcpy(&v, w->words.data() + index, 4);
  return v;
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  if (!w) return FALSE;
  if (index == QWL_STYLE) {
    // Replaces all style bits at once and sends nothing, unlike WinEnableWindow and WinShowWindow,
    // which tell the window of a change.
    w->style = ul;
    return TRUE;
  }
  if (!WordInRange(w, index, 4)) return FALSE;
  std::memcpy(w->words.data() + index, &ul, 4);
  return TRUE;
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  if (!w) return 0;
  // Only the low 16 bits of the id are returned: 0x12345 reads as 0x2345.
  if (index == QWS_ID) return static_cast<USHORT>(w->id);
  if (!WordInRange(w, index, 2)) return 0;
  USHORT v;
  std::memcpy(&v, w->words.data() + index, 2);
  return v;
}

BOOL WinSetWindowUShort(HWND hwnd, LONG index, USHORT us) {
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  if (!w) return FALSE;
  if (index == QWS_ID) {
    w->id = us;
    return TRUE;
  }
  if (!WordInRange(w, index, 2)) return FALSE;
  std::memcpy(w->words.data() + index, &us, 2);
  return TRUE;
}

// A pointer occupies a 32-bit window word on OS/2; here it is wider, so it is kept beside the
// words, under the same index, which must still lie inside the window's data.
PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  if (!w) return nullptr;
  if (index == QWP_PFNWP) return reinterpret_cast<PVOID>(w->proc);
  if (!WordInRange(w, index, 4)) return nullptr;
  auto it = w->pointerWords.find(index);
  // Null when no pointer was stored at this index, even if WinSetWindowULong wrote a number there:
  // the two are kept apart.
  return it == w->pointerWords.end() ? nullptr : it->second;
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
  auto lock = Lock();
  Window* w = WindowOrError(hwnd);
  if (!w) return FALSE;
  if (!WordInRange(w, index, 4)) return FALSE;
  w->pointerWords[index] = p;
  return TRUE;
}

BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam) {
  {
    auto lock = Lock();
    Window* w = WindowOrError(hwnd);
    // A null pointer is accepted with a length of 0 and stores an empty value, which still counts
    // as present when parameters are looked up.
    if (!w || (cbParam && !pbParam)) return FALSE;
    const auto* p = static_cast<const uint8_t*>(pbParam);
    w->presParams[id].assign(p, p + cbParam);
  }
  WinSendMsg(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), MPVOID);
  return TRUE;
}

ULONG WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf, PVOID pbBuf, ULONG fs) {
  auto lock = Lock();
  // Both ids are tried on one window before its parent is asked, so the window's own id2 wins over
  // an inherited id1. An id of 0 is skipped.
  for (Window* w = WindowOrError(hwnd); w; w = FindWindow(w->parent)) {
    for (ULONG id : {id1, id2}) {
      if (id == 0) continue;
      auto it = w->presParams.find(id);
      if (it == w->presParams.end()) continue;
      // A value longer than the buffer is cut off without an error: 12 bytes into a buffer of 8
      // return 8.
      ULONG n = std::min<ULONG>(cbBuf, static_cast<ULONG>(it->second.size()));
      if (pbBuf && n) std::memcpy(pbBuf, it->second.data(), n);
      if (pulId) *pulId = id;
      return n;
    }
    if (fs & QPF_NOINHERIT) break;
  }
  return 0;
}
