// Frame windows, standard windows, dialogs from templates and their modal loop, and the
// default window and dialog procedures.
#include <algorithm>
#include <cstring>

#include "os2/pm/internal.h"
#include "os2/pm/resources.h"

namespace os2::pm {

namespace {

// In their modal loop, in the order they became modal (the active one last); never destroyed.
std::vector<HWND>& g_modal = *new std::vector<HWND>;

// The presentation-parameter block of one font name, as WinCreateWindow takes it.
std::vector<uint8_t> FontBlock(PCSZ font) {
  // Example for "8.Helv": cb is 7 with the terminator, total is 8 + 7 = 15, and the block has 19
  // bytes. The total at offset 0 does not count itself; the parameter id is at 4, the length at 8
  // and the text at 12. An empty block means no font, and callers then pass a null pointer.
  std::vector<uint8_t> block;
  if (!font || !*font) return block;
  ULONG cb = static_cast<ULONG>(std::strlen(font) + 1);
  ULONG total = 8 + cb;
  ULONG id = PP_FONTNAMESIZE;
  block.resize(4 + total);
  std::memcpy(block.data(), &total, 4);
  std::memcpy(block.data() + 4, &id, 4);
  std::memcpy(block.data() + 8, &cb, 4);
  std::memcpy(block.data() + 12, font, cb);
  return block;
}

// Creates the frame controls the flags ask for: the title bar (the others are drawn by a
// rendering driver from the flags alone).
void CreateFrameControls(HWND frame, ULONG flags, PCSZ title) {
  // The title bar is created with no size. LayoutFrame places it, so callers lay out the frame
  // after this call.
  if (flags & FCF_TITLEBAR)
    WinCreateWindow(frame, WC_TITLEBAR, title, WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP, FID_TITLEBAR, nullptr, nullptr);
}

// Creation flags and window styles are separate bit sets. FrameBorderX and FrameBorderY look at
// the style only, so a border asked for by flag has to be translated here before the frame is
// created.
ULONG FrameStyleFromFlags(ULONG flags) {
  ULONG style = 0;
  if (flags & FCF_SIZEBORDER) style |= FS_SIZEBORDER;
  if (flags & FCF_DLGBORDER) style |= FS_DLGBORDER;
  if (flags & FCF_BORDER) style |= FS_BORDER;
  if (flags & FCF_TASKLIST) style |= FS_TASKLIST;
  if (flags & FCF_SHELLPOSITION) style |= FS_SHELLPOSITION;
  if (flags & FCF_SYSMODAL) style |= FS_SYSMODAL;
  return style;
}

void SetKind(HWND hwnd, WindowKind kind, ULONG flags) {
  auto lock = Lock();
  if (Window* w = FindWindow(hwnd)) {
    w->kind = kind;
    w->frameFlags = flags;
  }
}

// A control the keyboard can reach in its dialog (lock held). The dialog itself need not be
// shown yet: its first focus is given before it is.
bool Reachable(const Window* w) {
  return w && !w->destroying && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) && !IsClass(w, WC_STATIC);
}

bool IsTabStop(const Window* w) { return Reachable(w) && (w->style & WS_TABSTOP); }

HWND FirstTabStopLocked(Window* d) {
  if (!d) return NULLHANDLE;
  for (HWND c : d->children)
    if (IsTabStop(FindWindow(c))) return c;
  return NULLHANDLE;
}

HWND FirstTabStop(HWND dialog) {
  auto lock = Lock();
  return FirstTabStopLocked(FindWindow(dialog));
}

// The child of `dialog` that is or holds `w` (lock held); null when w is not inside it.
Window* ChildHolding(Window* dialog, Window* w) {
  for (; w; w = FindWindow(w->parent))
    if (w->parent == dialog->hwnd) return w;
  return nullptr;
}

bool IsPushButton(const Window* w) {
  return IsClass(w, WC_BUTTON) && ((w->style & BS_PRIMARYSTYLES) == BS_PUSHBUTTON ||
                                   (w->style & BS_PRIMARYSTYLES) == BS_USERBUTTON);
}

// Gives the focus back to what had it last in the dialog, or to its first tab stop; returns
// the window that has it (NULLHANDLE: nothing in the dialog can take it).
HWND RestoreFocus(HWND dialog) {
  HWND to;
  {
    auto lock = Lock();
    Window* d = FindWindow(dialog);
    if (!d) return NULLHANDLE;
    Window* last = FindWindow(d->lastFocus);
    to = last && TakesFocus(last) && ChildHolding(d, last) ? last->hwnd : FirstTabStopLocked(d);
    // A frame without tab stops (the text viewer) gives it to its first control.
    for (auto it = d->children.begin(); !to && it != d->children.end(); ++it) {
      Window* c = FindWindow(*it);
      const bool control = c && c->cls && c->cls->name.rfind('#', 0) == 0;  // a predefined class
      if (control && Reachable(c) && !IsClass(c, WC_TITLEBAR) && !IsClass(c, WC_FRAME)) to = *it;
    }
  }
  if (to) WinSetFocus(HWND_DESKTOP, to);
  return to;
}

// The next (step +1) or previous (-1) window from `from` among `candidates`, wrapping round.
HWND Neighbour(const std::vector<HWND>& candidates, HWND from, int step) {
  if (candidates.empty()) return NULLHANDLE;
  auto it = std::find(candidates.begin(), candidates.end(), from);
  const long n = static_cast<long>(candidates.size());
  if (it == candidates.end()) return step > 0 ? candidates.front() : candidates.back();
  const long at = (it - candidates.begin() + step + n) % n;
  return candidates[static_cast<size_t>(at)];
}

// Tab and Shift+Tab: the next or previous tab stop of the dialog. An entry field reached so
// has its text selected, as typing then replaces it.
void MoveTab(HWND dialog, HWND focus, int step) {
  HWND to;
  bool entry;
  {
    auto lock = Lock();
    Window* d = FindWindow(dialog);
    if (!d) return;
    std::vector<HWND> stops;
    for (HWND c : d->children)
      if (IsTabStop(FindWindow(c))) stops.push_back(c);
    Window* holder = ChildHolding(d, FindWindow(focus));
    to = Neighbour(stops, holder ? holder->hwnd : NULLHANDLE, step);
    entry = IsClass(FindWindow(to), WC_ENTRYFIELD);
  }
  if (!to) return;
  WinSetFocus(HWND_DESKTOP, to);
  if (entry) WinSendMsg(to, EM_SETSEL, MPFROM2SHORT(0, 0xFFFF), MPVOID);
}

// The arrow keys: the next or previous control of the focus window's group; a radio button
// reached so is checked, as a click would.
void MoveInGroup(HWND focus, int step) {
  HWND to;
  bool press;
  {
    auto lock = Lock();
    Window* f = FindWindow(focus);
    if (!f) return;
    std::vector<HWND> members;
    for (HWND h : GroupOf(f))
      if (h == focus || Reachable(FindWindow(h))) members.push_back(h);
    to = Neighbour(members, focus, step);
    Window* t = FindWindow(to);
    const ULONG kind = t ? t->style & BS_PRIMARYSTYLES : 0;
    press = to != focus && IsClass(t, WC_BUTTON) && kind == BS_AUTORADIOBUTTON && !(t->control && t->control->checked());
  }
  if (!to || to == focus) return;
  WinSetFocus(HWND_DESKTOP, to);
  if (press) PressForPerson(to);
}

// Enter: the focused push button, else the dialog's default push button.
bool PressDefault(HWND dialog, HWND focus) {
  HWND button = NULLHANDLE;
  {
    auto lock = Lock();
    Window* d = FindWindow(dialog);
    if (!d) return false;
    if (Window* f = FindWindow(focus); IsPushButton(f) && Reachable(f)) button = focus;
    for (HWND c : d->children) {
      if (button) break;
      Window* w = FindWindow(c);
      if (IsPushButton(w) && (w->style & BS_DEFAULT) && Reachable(w)) button = c;
    }
  }
  if (!button) return false;
  PressForPerson(button);
  return true;
}

// Escape: a message box closes (its Cancel, or its only button); a dialog presses its Cancel
// button (id DID_CANCEL) when it has one, else gets WM_COMMAND DID_CANCEL.
void Escape(HWND dialog) {
  HWND cancel = NULLHANDLE;
  bool box;
  {
    auto lock = Lock();
    Window* d = FindWindow(dialog);
    if (!d) return;
    box = d->kind == WindowKind::MessageBox;
    for (HWND c : d->children)
      if (Window* w = FindWindow(c); w && w->id == DID_CANCEL && IsPushButton(w) && Reachable(w)) cancel = c;
  }
  if (box) WinPostMsg(dialog, PMI_PERSONCLOSE, MPVOID, MPVOID);
  else if (cancel) PressForPerson(cancel);
  else WinPostMsg(dialog, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
}

// Puts the window into the modal stack at its place by `modalSince` (lock held). The windows
// that rank above it are drawn above it again: entering its loop activated it, but a window
// that became modal later (another thread's message box) stays on top.
void EnterModalStack(HWND hwnd) {
  Window* w = FindWindow(hwnd);
  const uint64_t since = w ? w->modalSince : 0;
  // Example: with windows ranked 5 and 9 in the stack, one ranked 7 goes between them, and the
  // window ranked 9 is then raised again.
  auto place = std::find_if(g_modal.begin(), g_modal.end(), [&](HWND other) {
    const Window* o = FindWindow(other);
    return o && o->modalSince > since;
  });
  // Inserting can move the vector's storage, so the loop below must start from the iterator that
  // insert returns.
  place = g_modal.insert(place, hwnd);
  for (auto above = place + 1; above != g_modal.end(); ++above)
    if (Window* o = FindWindow(*above)) RaiseWindow(o);
}

}  // namespace

LONG FrameBorderX(const Window* w) {
  // A plain window has a border only if its class carries CS_FRAME; dialogs, boxes and standard
  // frames go on to the style checks. When several border styles are set, the size border wins
  // over the dialog border, and that over the thin one.
  if (w->kind == WindowKind::Plain && !(w->cls && w->cls->style & CS_FRAME)) return 0;
  if (w->style & FS_SIZEBORDER) return WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  if (w->style & FS_DLGBORDER) return WinQuerySysValue(HWND_DESKTOP, SV_CXDLGFRAME);
  if (w->style & FS_BORDER) return WinQuerySysValue(HWND_DESKTOP, SV_CXBORDER);
  return 0;
}

// Must keep the same tests in the same order as FrameBorderX, or the two directions would use
// different kinds of border.
LONG FrameBorderY(const Window* w) {
  if (w->kind == WindowKind::Plain && !(w->cls && w->cls->style & CS_FRAME)) return 0;
  if (w->style & FS_SIZEBORDER) return WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
  if (w->style & FS_DLGBORDER) return WinQuerySysValue(HWND_DESKTOP, SV_CYDLGFRAME);
  if (w->style & FS_BORDER) return WinQuerySysValue(HWND_DESKTOP, SV_CYBORDER);
  return 0;
}

// Title bar along the top inside the border; the client fills the rest.
void LayoutFrame(HWND frame) {
  // The geometry is copied under the lock and the lock released before the windows are moved,
  // because WinSetWindowPos can send messages to window procedures.
  HWND title, client;
  LONG bx, by, cx, cy;
  {
    auto lock = Lock();
    Window* w = FindWindow(frame);
    if (!w) return;
    bx = FrameBorderX(w);
    by = FrameBorderY(w);
    cx = w->cx;
    cy = w->cy;
  }
  title = WinWindowFromID(frame, FID_TITLEBAR);
  client = WinWindowFromID(frame, FID_CLIENT);
  // Coordinates start at the bottom left. For a 200 by 100 frame with borders of 4 and a title
  // height of 20, the title bar lies at (4, 76) with size 192 by 20, and the client at (4, 4) with
  // size 192 by 72. Without a title bar the client gets its height too. Sizes that would be
  // negative in a tiny frame become 0.
  LONG titleHeight = title ? WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) : 0;
  if (title)
    WinSetWindowPos(title, HWND_TOP, bx, cy - by - titleHeight, std::max<LONG>(cx - 2 * bx, 0), titleHeight,
                    SWP_MOVE | SWP_SIZE);
  if (client)
    WinSetWindowPos(client, HWND_TOP, bx, by, std::max<LONG>(cx - 2 * bx, 0),
                    std::max<LONG>(cy - 2 * by - titleHeight, 0), SWP_MOVE | SWP_SIZE);
}

// Returns a copy and takes no lock itself, so the caller holds the window lock while it reads the
// stack and resolves the handles.
std::vector<HWND> ModalStack() { return g_modal; }

Window* ActiveModalLocked() {
  for (auto it = g_modal.rbegin(); it != g_modal.rend(); ++it) {
    Window* w = FindWindow(*it);
    if (w && w->inModalLoop && !w->dismissed && !w->destroying) return w;
  }
  return nullptr;
}

MRESULT DialogKeys(HWND dialog, MPARAM mp1, MPARAM mp2) {
  const USHORT flags = CHARMSG_FS(mp1);
  if ((flags & KC_KEYUP) || !(flags & KC_VIRTUALKEY)) return MRFROMSHORT(FALSE);
  const USHORT key = CHARMSG_VKEY(mp2);
  HWND focus;
  bool inside;
  {
    auto lock = Lock();
    Window* d = FindWindow(dialog);
    Window* f = FindWindow(FocusWindowLocked());
    focus = f ? f->hwnd : NULLHANDLE;
    inside = d && f && TakesFocus(f) && ChildHolding(d, f);
  }
  if (!inside) {
    // The key came to the dialog itself (nothing of it had the focus): the focus goes back
    // where it was, and the key to the window that has it now.
    HWND back = RestoreFocus(dialog);
    return back ? WinSendMsg(back, WM_CHAR, mp1, mp2) : MRFROMSHORT(FALSE);
  }
  switch (key) {
    case VK_TAB: MoveTab(dialog, focus, 1); return MRFROMSHORT(TRUE);
    case VK_BACKTAB: MoveTab(dialog, focus, -1); return MRFROMSHORT(TRUE);
    case VK_LEFT:
    case VK_UP: MoveInGroup(focus, -1); return MRFROMSHORT(TRUE);
    case VK_RIGHT:
    case VK_DOWN: MoveInGroup(focus, 1); return MRFROMSHORT(TRUE);
    case VK_NEWLINE:
    case VK_ENTER: return MRFROMSHORT(PressDefault(dialog, focus));
    case VK_ESC: Escape(dialog); return MRFROMSHORT(TRUE);
    default: return MRFROMSHORT(FALSE);
  }
}

// Lists visible standard frames that sit directly on the desktop and are not being destroyed. The
// caller holds the window lock.
std::vector<HWND> OpenStdFrames() {
  std::vector<HWND> out;
  for (HWND h : AllWindows()) {
    Window* w = FindWindow(h);
    if (w && w->kind == WindowKind::StdFrame && (w->style & WS_VISIBLE) && !w->destroying && w->parent == HWND_DESKTOP)
      out.push_back(h);
  }
  return out;
}

ULONG RunModalLoop(HWND hwnd) {
  HAB hab;
  {
    auto lock = Lock();
    Window* w = WindowOrError(hwnd);
    if (!w) return DID_ERROR;
    if (w->thread != CurrentThread() || !CurrentThread()->queue) {
      SetError(PMERR_NO_MSG_QUEUE);
      return DID_ERROR;
    }
    hab = CurrentThread()->hab;
  }
  auto dismissed = [&] {
    auto lock = Lock();
    Window* w = FindWindow(hwnd);
    return !w || w->dismissed;
  };
  if (!dismissed()) {
    WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
  }
  {
    auto lock = Lock();
    if (Window* w = FindWindow(hwnd)) {
      w->inModalLoop = true;
      if (w->modalSince == 0) w->modalSince = NextWindowSerial();
    }
    EnterModalStack(hwnd);
  }
  NoteScreenChanged();  // another window is the one in front for input
  QMSG q;
  bool quit = false;
  while (!dismissed()) {
    if (!WinGetMsg(hab, &q, NULLHANDLE, 0, 0)) {
      quit = true;
      break;
    }
    WinDispatchMsg(hab, &q);
  }
  ULONG result = DID_CANCEL;
  {
    auto lock = Lock();
    g_modal.erase(std::remove(g_modal.begin(), g_modal.end(), hwnd), g_modal.end());
    if (Window* w = FindWindow(hwnd)) {
      w->inModalLoop = false;
      w->modalSince = 0;  // a later WinProcessDlg of the same dialog ranks from its own call
      if (w->dismissed) result = w->result;
    }
  }
  NoteScreenChanged();
  // The loop of the caller has to see WM_QUIT as well.
  if (quit) WinPostMsg(NULLHANDLE, WM_QUIT, q.mp1, q.mp2);
  return result;
}

// The default procedure of frame windows (dialogs and standard windows reach it through
// WinDefDlgProc / WinDefWindowProc of their own procedure).
MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_SETWINDOWPARAMS: {
      MRESULT r = WinDefWindowProc(hwnd, msg, mp1, mp2);
      auto* wp = static_cast<PWNDPARAMS>(PVOIDFROMMP(mp1));
      if (wp && (wp->fsStatus & WPM_TEXT))
        if (HWND title = WinWindowFromID(hwnd, FID_TITLEBAR)) WinSetWindowText(title, wp->pszText);
      return r;
    }
    case WM_SIZE: LayoutFrame(hwnd); return nullptr;
    case PMI_PERSONCLOSE: {
      bool viewer;
      {
        auto lock = Lock();
        Window* w = FindWindow(hwnd);
        viewer = w && w->kind == WindowKind::StdFrame;
      }
      TellPersonStep(viewer ? "close viewer" : "close");
      // As the title bar's close: the window's own procedure hears of it first.
      WinSendMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
      return nullptr;
    }
    case PMI_RESTOREFOCUS:
      if (!WinQueryFocus(HWND_DESKTOP)) RestoreFocus(hwnd);
      return nullptr;
    case WM_CHAR: {
      // A key that reached the frame itself: nothing of it has the focus yet (the text viewer
      // just opened). Its control takes it, and the key.
      bool inside;
      {
        auto lock = Lock();
        Window* f = FindWindow(FocusWindowLocked());
        inside = f && TopLevelOf(f) == FindWindow(hwnd);
      }
      if (inside) return WinDefWindowProc(hwnd, msg, mp1, mp2);
      HWND to = RestoreFocus(hwnd);
      return to ? WinSendMsg(to, WM_CHAR, mp1, mp2) : MRFROMSHORT(FALSE);
    }
    case WM_SETICON: {
      auto lock = Lock();
      if (Window* w = FindWindow(hwnd)) w->icon = LONGFROMMP(mp1);
      return MRFROMSHORT(TRUE);
    }
    case WM_QUERYICON: {
      auto lock = Lock();
      Window* w = FindWindow(hwnd);
      return MRFROMLONG(w ? w->icon : 0);
    }
    case WM_SYSCOMMAND:
      if (SHORT1FROMMP(mp1) == SC_CLOSE) {
        HWND client = WinWindowFromID(hwnd, FID_CLIENT);
        WinSendMsg(client ? client : hwnd, WM_CLOSE, MPVOID, MPVOID);
      } else if (SHORT1FROMMP(mp1) == SC_MAXIMIZE) {
        WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_MAXIMIZE);
      } else if (SHORT1FROMMP(mp1) == SC_RESTORE) {
        WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE);
      }
      return nullptr;
    case WM_CLOSE:
      if (HWND client = WinWindowFromID(hwnd, FID_CLIENT)) {
        WinSendMsg(client, WM_CLOSE, mp1, mp2);
        return nullptr;
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

MRESULT TitleBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

}  // namespace os2::pm

using namespace os2::pm;

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  RequireLockNotHeld("WinDefWindowProc", hwnd, msg);
  switch (msg) {
    case WM_CLOSE: WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID); return nullptr;
    case WM_CHAR: {
      // A key the window does not use goes on to its owner (a control's dialog).
      HWND owner;
      {
        auto lock = Lock();
        Window* w = FindWindow(hwnd);
        owner = w && FindWindow(w->owner) && w->owner != hwnd ? w->owner : NULLHANDLE;
      }
      return owner ? WinSendMsg(owner, WM_CHAR, mp1, mp2) : MRFROMSHORT(FALSE);
    }
    case WM_SETWINDOWPARAMS: {
      auto* wp = static_cast<PWNDPARAMS>(PVOIDFROMMP(mp1));
      if (!wp) return MRFROMSHORT(FALSE);
      if (wp->fsStatus & WPM_TEXT) {
        auto lock = Lock();
        Window* w = FindWindow(hwnd);
        if (!w) return MRFROMSHORT(FALSE);
        w->text = wp->pszText ? std::string(wp->pszText, strnlen(wp->pszText, wp->cchText)) : "";
      }
      return MRFROMSHORT(TRUE);
    }
    case WM_QUERYWINDOWPARAMS: {
      auto* wp = static_cast<PWNDPARAMS>(PVOIDFROMMP(mp1));
      if (!wp) return MRFROMSHORT(FALSE);
      auto lock = Lock();
      Window* w = FindWindow(hwnd);
      if (!w) return MRFROMSHORT(FALSE);
      if (wp->fsStatus & WPM_CCHTEXT) wp->cchText = static_cast<ULONG>(w->text.size());
      if ((wp->fsStatus & WPM_TEXT) && wp->pszText && wp->cchText) {
        size_t n = std::min<size_t>(w->text.size(), wp->cchText - 1);
        std::memcpy(wp->pszText, w->text.data(), n);
        wp->pszText[n] = '\0';
      }
      return MRFROMSHORT(TRUE);
    }
    default: return nullptr;
  }
}

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass, PCSZ pszTitle,
                        ULONG styleClient, HMODULE, ULONG, PHWND phwndClient) {
  ULONG flags = pflCreateFlags ? *pflCreateFlags : 0;
  LONG sx = ScreenWidth(), sy = ScreenHeight();
  LONG x = 0, y = 0, cx = 0, cy = 0;
  // On a 1024 by 768 screen this gives position (128, 96) and size 768 by 576. Without the flag
  // the frame starts with no size, and its creator has to place it.
  if (flags & FCF_SHELLPOSITION) {  // the shell's place for a new window
    x = sx / 8;
    y = sy / 8;
    cx = sx * 3 / 4;
    cy = sy * 3 / 4;
  }
  // Visible and maximized are held back until the client exists and the frame is laid out; the
  // last WinSetWindowPos call applies them.
  ULONG frameStyle = (flStyle & ~(WS_VISIBLE | WS_MAXIMIZED)) | FrameStyleFromFlags(flags);
  HWND frame = WinCreateWindow(hwndParent, WC_FRAME, pszTitle, frameStyle, x, y, cx, cy, NULLHANDLE, HWND_TOP, 0,
                               &flags, nullptr);
  if (!frame) return NULLHANDLE;
  SetKind(frame, WindowKind::StdFrame, flags);
  CreateFrameControls(frame, flags, pszTitle);
  HWND client = NULLHANDLE;
  // Predefined classes are numbers in pointer form, such as 0xFFFF0003, and must not be read as
  // strings. The range test therefore comes before the test for an empty name. With no class the
  // frame is created without a client.
  if (pszClientClass && (reinterpret_cast<uintptr_t>(pszClientClass) >> 16 == 0xFFFF || *pszClientClass)) {
    client = WinCreateWindow(frame, pszClientClass, nullptr, styleClient, 0, 0, 0, 0, frame, HWND_BOTTOM, FID_CLIENT,
                             nullptr, nullptr);
    // A frame whose client failed is not handed out: it is destroyed and both handles come back
    // null.
    if (!client) {
      WinDestroyWindow(frame);
      if (phwndClient) *phwndClient = NULLHANDLE;
      return NULLHANDLE;
    }
  }
  LayoutFrame(frame);
  if (phwndClient) *phwndClient = client;
  ULONG fl = 0;
  if (flStyle & WS_MAXIMIZED) fl |= SWP_MAXIMIZE;
  if (flStyle & WS_VISIBLE) fl |= SWP_SHOW | SWP_ACTIVATE;
  if (fl) WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, fl);
  return frame;
}

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams) {
  const DLGTEMPLATE* t = os2::pm::resources::FindDialog(hmod, idDlg);
  if (!t) {
    SetError(PMERR_RESOURCE_NOT_FOUND);
    return NULLHANDLE;
  }
  std::vector<uint8_t> dialogFont = FontBlock(t->pszFont);
  ULONG flags = t->flCreateFlags;
  ULONG style = (t->flStyle & ~WS_VISIBLE) | FrameStyleFromFlags(flags);
  HWND dlg =
      WinCreateWindow(hwndParent, WC_FRAME, t->pszTitle, style, os2::pm::resources::DialogUnitsToPixelsX(t->x),
                      os2::pm::resources::DialogUnitsToPixelsY(t->y), os2::pm::resources::DialogUnitsToPixelsX(t->cx),
                      os2::pm::resources::DialogUnitsToPixelsY(t->cy), hwndOwner, HWND_TOP, idDlg, &flags,
                      dialogFont.empty() ? nullptr : dialogFont.data());
  if (!dlg) return NULLHANDLE;
  {
    auto lock = Lock();
    Window* w = FindWindow(dlg);
    w->kind = WindowKind::Dialog;
    w->frameFlags = flags;
    w->dialogId = idDlg;
    if (pfnDlgProc) w->proc = pfnDlgProc;
  }
  CreateFrameControls(dlg, flags, t->pszTitle);
  LayoutFrame(dlg);
  for (size_t i = 0; i < t->cControls && t->controls; ++i) {
    const DLGITEMTEMPLATE& c = t->controls[i];
    std::vector<uint8_t> font = FontBlock(c.pszFont);
    std::string text = c.pszText ? c.pszText : "";
    if (c.idResource) text = "#" + std::to_string(c.idResource);
    HWND item =
        WinCreateWindow(dlg, c.pszClass, text.c_str(), c.flStyle, os2::pm::resources::DialogUnitsToPixelsX(c.x),
                        os2::pm::resources::DialogUnitsToPixelsY(c.y), os2::pm::resources::DialogUnitsToPixelsX(c.cx),
                        os2::pm::resources::DialogUnitsToPixelsY(c.cy), dlg, HWND_BOTTOM, c.id,
                        const_cast<void*>(c.pCtlData), font.empty() ? nullptr : font.data());
    if (!item) {
      WinDestroyWindow(dlg);
      return NULLHANDLE;
    }
  }
  const HWND first = FirstTabStop(dlg);
  // FALSE: the procedure leaves the focus to the system, which gives it to the first tab stop.
  if (!WinSendMsg(dlg, WM_INITDLG, MPFROMHWND(first), MPFROMP(pCreateParams)) && first)
    WinSetFocus(HWND_DESKTOP, first);
  bool show;
  {
    auto lock = Lock();
    Window* w = FindWindow(dlg);
    if (!w) return NULLHANDLE;
    show = (t->flStyle & WS_VISIBLE) && !w->dismissed;
  }
  if (show) WinShowWindow(dlg, TRUE);
  return dlg;
}

ULONG WinProcessDlg(HWND hwndDlg) { return RunModalLoop(hwndDlg); }

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams) {
  HWND dlg = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
  if (!dlg) return DID_ERROR;
  {
    auto lock = Lock();
    // Ranks the dialog from its creation instead of its loop entry. A message box that another
    // thread opened while WM_INITDLG was running therefore stays above it.
    if (Window* w = FindWindow(dlg)) w->modalSince = w->created;
  }
  ULONG result = WinProcessDlg(dlg);
  WinDestroyWindow(dlg);
  return result;
}

// Ends the dialog without destroying it: the window is hidden and its controls can still be
// queried until WinDestroyWindow. A second call replaces the result.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
  {
    auto lock = Lock();
    Window* w = WindowOrError(hwndDlg);
    if (!w) return FALSE;
    // Flag and result change under one lock, so the modal loop cannot see the dismissal without
    // its result.
    w->dismissed = true;
    w->result = usResult;
    // The modal loop waits in WinGetMsg, which a sent message does not end: wake it.
    if (w->inModalLoop && w->thread) {
      w->thread->loopWake = true;
      WakeThread(w->thread);
    }
  }
  WinShowWindow(hwndDlg, FALSE);
  return TRUE;
}

MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  RequireLockNotHeld("WinDefDlgProc", hwndDlg, msg);
  switch (msg) {
    case WM_INITDLG: return MRFROMSHORT(FALSE);
    case WM_COMMAND: WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1)); return nullptr;
    case WM_CLOSE:
      WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
      return nullptr;
    case WM_CONTROL: return nullptr;
    case WM_CHAR: return DialogKeys(hwndDlg, mp1, mp2);
    default: return FrameProc(hwndDlg, msg, mp1, mp2);
  }
}
