// The standard controls the installer's pages use, except the container (container.cpp):
// buttons, static texts and pictures, the entry field, list and combo boxes, the multi-line
// entry field and the slider.
#include <algorithm>
#include <cstring>

#include "os2/pm/internal.h"
#include "os2/pm/render.h"
#include "os2/pm/resources.h"

namespace os2::pm {

namespace {

// These window procedures implement the controls by answering Presentation Manager messages. On
// WM_CREATE each attaches its own state struct to the window record, and later messages look that
// record up again by handle under the shared lock. Mouse and keyboard input goes to per-control
// helpers; for buttons, entry fields and lists these first tell the person's step and then take
// the route a program's or script's message takes. State is changed inside the lock, and the owner
// is notified after it is released, so a handler that queries the control sees the new state.
ULONG StyleOf(HWND hwnd) {
  auto lock = Lock();
  Window* w = FindWindow(hwnd);
  return w ? w->style : 0;
}

// A handle with no window reads as style 0 and so counts as enabled; callers still test the
// control state they fetch afterwards.
bool Enabled(HWND hwnd) { return !(StyleOf(hwnd) & WS_DISABLED); }

// The text in a WM_SETWINDOWPARAMS, or nothing when it carries none.
const WNDPARAMS* TextParams(ULONG msg, MPARAM mp1) {
  if (msg != WM_SETWINDOWPARAMS) return nullptr;
  auto* wp = static_cast<const WNDPARAMS*>(PVOIDFROMMP(mp1));
  return wp && (wp->fsStatus & WPM_TEXT) ? wp : nullptr;
}

// Replaces the whole text without a length limit and without telling the owner, unlike
// SetEntryText.
void StoreText(HWND hwnd, const std::string& text) {
  auto lock = Lock();
  if (Window* w = FindWindow(hwnd)) w->text = text;
}

// ---- the person's input, common to the controls ----------------------------------------------

bool IsMouse(ULONG msg) { return msg == WM_BUTTON1DOWN || msg == WM_BUTTON1UP || msg == WM_BUTTON1DBLCLK; }

// The halves of mp1 are unsigned, so the cast brings back the sign: 0xFFFF becomes -1 rather than
// 65535. ButtonMouse needs this to see that a release left of or below the window is outside it.
LONG PointX(MPARAM mp1) { return static_cast<SHORT>(SHORT1FROMMP(mp1)); }
LONG PointY(MPARAM mp1) { return static_cast<SHORT>(SHORT2FROMMP(mp1)); }

// A key going down (WM_CHAR): its virtual key, or 0 for a character or a release.
USHORT VirtualKeyDown(MPARAM mp1, MPARAM mp2) {
  const USHORT flags = CHARMSG_FS(mp1);
  // Callers switch on the result, and 0 matches none of their keys, so a release falls through to
  // the default handling and keys act on the way down.
  if ((flags & KC_KEYUP) || !(flags & KC_VIRTUALKEY)) return 0;
  return CHARMSG_VKEY(mp2);
}

// The character typed (WM_CHAR), or 0 when the key gives none (a release, an editing key).
unsigned char TypedCharacter(MPARAM mp1, MPARAM mp2) {
  const USHORT flags = CHARMSG_FS(mp1);
  if ((flags & KC_KEYUP) || !(flags & KC_CHAR)) return 0;
  const USHORT key = (flags & KC_VIRTUALKEY) ? CHARMSG_VKEY(mp2) : 0;
  const USHORT c = CHARMSG_CHR(mp2);
  // Space is the one key with a virtual code that also counts as text. The range keeps out control
  // characters such as 0x0D and the delete code 0x7F, and what is left fits in one byte.
  if ((key != 0 && key != VK_SPACE) || c < 0x20 || c > 0xFF || c == 0x7F) return 0;
  return static_cast<unsigned char>(c);
}

// Gives an empty string when the window is gone, so the step text can still be built.
std::string IdText(HWND hwnd) {
  auto lock = Lock();
  Window* w = FindWindow(hwnd);
  return w ? std::to_string(w->id) : std::string();
}

// The mouse presses a control: it takes the focus first, as the system gives it.
void FocusOnPress(HWND hwnd) {
  // The test avoids a needless focus change when the control already has it. Callers do this
  // before taking the lock, since a focus change sends messages to window procedures.
  if (WinQueryFocus(HWND_DESKTOP) != hwnd) WinSetFocus(HWND_DESKTOP, hwnd);
}

// ---- buttons --------------------------------------------------------------------------------

struct ButtonState : ControlState {
  // 0 is unchecked and 1 checked; a BS_AUTO3STATE button also reaches 2.
  ULONG checkedState = 0;
  // Set on a press and cleared on the release, so it also records that the press began on this
  // button.
  bool hilite = false;
  void describe(os2::emu::JsonObject&) const override {}
  ULONG checked() const override { return checkedState; }
  void look(ControlLook& out) const override { out.hilite = hilite; }
};

ULONG ButtonKind(ULONG style) { return style & BS_PRIMARYSTYLES; }
bool IsRadio(ULONG style) { return ButtonKind(style) == BS_RADIOBUTTON || ButtonKind(style) == BS_AUTORADIOBUTTON; }

}  // namespace

// Finds the run of siblings that belongs together: back to the nearest one with WS_GROUP (or the
// first child), then forward up to the next WS_GROUP. With children A (WS_GROUP), B, C, D
// (WS_GROUP), asking for C gives A, B, C. It walks the window records directly, so the caller
// holds the lock. Without a parent the button is a group of its own.
std::vector<HWND> GroupOf(Window* button) {
  std::vector<HWND> group;
  Window* parent = FindWindow(button->parent);
  if (!parent) return {button->hwnd};
  auto& c = parent->children;
  auto self = std::find(c.begin(), c.end(), button->hwnd);
  auto begin = self;
  while (begin != c.begin()) {
    Window* w = FindWindow(*begin);
    if (w && (w->style & WS_GROUP)) break;
    --begin;
  }
  for (auto it = begin; it != c.end(); ++it) {
    Window* w = FindWindow(*it);
    // The first member usually carries WS_GROUP itself, so the test applies from the second one
    // on.
    if (it != begin && w && (w->style & WS_GROUP)) break;
    group.push_back(*it);
  }
  return group;
}

namespace {

// Sets the chosen button and clears the other radio buttons of its group in one pass under one
// lock, so no other thread holding the lock sees two of them checked or none.
void CheckRadioInGroup(HWND hwnd) {
  auto lock = Lock();
  Window* self = FindWindow(hwnd);
  if (!self) return;
  for (HWND h : GroupOf(self)) {
    Window* w = FindWindow(h);
    auto* b = ControlOf<ButtonState>(w);
    // A group may also hold texts or push buttons; those are passed over and keep their state.
    if (b && IsRadio(w->style)) b->checkedState = h == hwnd ? 1 : 0;
  }
}

// The common end of a click, whether it comes from the mouse, the space bar, BM_CLICK or
// PMI_CLICK. Push buttons post a command and stop there; the other kinds update their check state,
// if they are automatic, and then notify the owner with BN_CLICKED.
void ClickButton(HWND hwnd) {
  ULONG style = StyleOf(hwnd);
  if (style & WS_DISABLED) return;
  ULONG kind = ButtonKind(style);
  if (kind == BS_PUSHBUTTON || kind == BS_USERBUTTON) {
    HWND owner;
    ULONG id;
    if (!OwnerAndId(hwnd, owner, id)) return;
    // Push buttons post their command, as a mouse click does.
    if (owner)
      WinPostMsg(owner, (style & BS_SYSCOMMAND) ? WM_SYSCOMMAND : WM_COMMAND, MPFROMSHORT(id),
                 MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
    return;
  }
  // The automatic kinds change their own state: a check box flips between 0 and 1, a three-state
  // box goes 0, 1, 2 and back to 0. Kinds that are not automatic, such as BS_CHECKBOX, keep their
  // state and leave it to the owner to send BM_SETCHECK.
  if (kind == BS_AUTOCHECKBOX || kind == BS_AUTO3STATE) {
    auto lock = Lock();
    if (auto* b = ControlOf<ButtonState>(FindWindow(hwnd)))
      b->checkedState = kind == BS_AUTO3STATE ? (b->checkedState + 1) % 3 : !b->checkedState;
  } else if (kind == BS_AUTORADIOBUTTON) {
    CheckRadioInGroup(hwnd);
  }
  // Comes after the state change and outside the lock, so an owner that asks BM_QUERYCHECK while
  // handling it gets the new value.
  NotifyOwner(hwnd, BN_CLICKED, MPFROMHWND(hwnd));
}

// Drawn pressed while the mouse holds it (BM_SETHILITE's state).
void SetHilite(HWND hwnd, bool on) {
  auto lock = Lock();
  if (auto* b = ControlOf<ButtonState>(FindWindow(hwnd))) b->hilite = on;
}

// The mouse on a button: it is pressed on the way down and clicks when the release comes
// inside it (the release outside lets it go without a click).
MRESULT ButtonMouse(HWND hwnd, ULONG msg, MPARAM mp1) {
  // The message counts as handled, so a disabled button swallows the mouse without taking the
  // focus or showing as pressed.
  if (!Enabled(hwnd)) return MRFROMSHORT(TRUE);
  // Button down and double click are treated alike, so the second press of a quick pair also
  // counts as a press and its release clicks again.
  if (msg != WM_BUTTON1UP) {
    if (!(StyleOf(hwnd) & BS_NOPOINTERFOCUS)) FocusOnPress(hwnd);
    SetHilite(hwnd, true);
    return MRFROMSHORT(TRUE);
  }
  bool held, inside;
  {
    auto lock = Lock();
    Window* w = FindWindow(hwnd);
    auto* b = ControlOf<ButtonState>(w);
    if (!b) return MRFROMSHORT(TRUE);
    // The flag is read and cleared in the same locked step, so one press leads to at most one
    // click, and the button is drawn released even when the mouse came up outside.
    held = b->hilite;
    b->hilite = false;
    const LONG x = PointX(mp1), y = PointY(mp1);
    // Coordinates are relative to the window, and the far edges are exclusive: in a button 80
    // wide, x = 79 is inside and x = 80 is not.
    inside = x >= 0 && y >= 0 && x < w->cx && y < w->cy;
  }
  if (held && inside) PressForPerson(hwnd);
  return MRFROMSHORT(TRUE);
}

}  // namespace

// Describes the press as a script step and then performs it. A disabled or missing button returns
// early, so no step is told for a press that does nothing.
void PressForPerson(HWND button) {
  std::string step;
  {
    auto lock = Lock();
    Window* w = FindWindow(button);
    if (!w || (w->style & WS_DISABLED)) return;
    const ULONG kind = ButtonKind(w->style);
    const Window* parent = FindWindow(w->parent);
    const std::string id = std::to_string(w->id);
    // In a message box the answer is named instead of the numeric id.
    if (parent && parent->kind == WindowKind::MessageBox) step = std::string("answer ") + AnswerName(w->id);
    else if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX)
      step = (w->control && w->control->checked() ? "uncheck " : "check ") + id;
    else step = "click " + id;
  }
  // Runs without the lock and ahead of the click, so the step is told before whatever the click
  // sets off.
  TellPersonStep(step);
  ClickButton(button);
}

MRESULT ButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (IsMouse(msg)) return ButtonMouse(hwnd, msg, mp1);
  switch (msg) {
    case WM_CHAR:
      if (VirtualKeyDown(mp1, mp2) == VK_SPACE) {
        PressForPerson(hwnd);
        return MRFROMSHORT(TRUE);
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_CREATE: {
      auto lock = Lock();
      // Until this runs ControlOf has no state to return, which is why the other cases test its
      // result for null.
      FindWindow(hwnd)->control = std::make_unique<ButtonState>();
      return nullptr;
    }
    case BM_QUERYCHECK: {
      auto lock = Lock();
      auto* b = ControlOf<ButtonState>(FindWindow(hwnd));
      return MRFROMSHORT(b ? b->checkedState : 0);
    }
    case BM_SETCHECK: {
      auto lock = Lock();
      auto* b = ControlOf<ButtonState>(FindWindow(hwnd));
      if (!b) return nullptr;
      ULONG old = b->checkedState;
      // Stores the value and returns the old one. The owner is not notified and the other radio
      // buttons of the group are left alone, unlike a click.
      b->checkedState = SHORT1FROMMP(mp1);
      return MRFROMSHORT(old);
    }
    case BM_QUERYCHECKINDEX: {
      auto lock = Lock();
      Window* self = FindWindow(hwnd);
      SHORT index = 0;
      // The index counts radio buttons, not group members. In a group of a text and three radio
      // buttons with the second one checked, the text is skipped and the result is 1.
      for (HWND h : GroupOf(self)) {
        Window* w = FindWindow(h);
        auto* b = ControlOf<ButtonState>(w);
        if (!b || !IsRadio(w->style)) continue;
        if (b->checkedState) return MRFROMSHORT(index);
        ++index;
      }
      // No radio button in the group is checked; the cast makes -1 the 16-bit value 0xFFFF.
      return MRFROMSHORT(static_cast<USHORT>(-1));
    }
    case BM_QUERYHILITE: {
      auto lock = Lock();
      auto* b = ControlOf<ButtonState>(FindWindow(hwnd));
      return MRFROMSHORT(b && b->hilite);
    }
    case BM_SETHILITE: {
      auto lock = Lock();
      auto* b = ControlOf<ButtonState>(FindWindow(hwnd));
      if (!b) return nullptr;
      bool old = b->hilite;
      b->hilite = SHORT1FROMMP(mp1) != 0;
      return MRFROMSHORT(old);
    }
    case BM_SETDEFAULT: {
      auto lock = Lock();
      Window* w = FindWindow(hwnd);
      if (SHORT1FROMMP(mp1)) w->style |= BS_DEFAULT;
      else w->style &= ~BS_DEFAULT;
      return MRFROMSHORT(TRUE);
    }
    case BM_CLICK:
    case PMI_CLICK: ClickButton(hwnd); return nullptr;
    // Clears a check box as if it had been clicked off. One that was already clear stays silent,
    // so sending this twice gives the owner one BN_CLICKED.
    case PMI_UNCHECK: {
      bool was;
      {
        auto lock = Lock();
        auto* b = ControlOf<ButtonState>(FindWindow(hwnd));
        if (!b) return nullptr;
        was = b->checkedState != 0;
        b->checkedState = 0;
      }
      if (was && ButtonKind(StyleOf(hwnd)) == BS_AUTOCHECKBOX) NotifyOwner(hwnd, BN_CLICKED, MPFROMHWND(hwnd));
      return nullptr;
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// ---- static controls ------------------------------------------------------------------------

namespace {

// A picture comes either from a resource named in the window text at creation or from a handle the
// program sets later; resourceId stays 0 for a plain text.
struct StaticState : ControlState {
  ULONG resourceId = 0;  // SS_BITMAP / SS_ICON
  bool loaded = false;
  ULONG handle = 0;  // SM_SETHANDLE
  LONG imageCx = 0, imageCy = 0;
  void describe(os2::emu::JsonObject& out) const override {
    if (resourceId) {
      out.add("resource", resourceId);
      out.addBool("loaded", loaded);
      // The size is known for bitmaps whose header could be read, so icons are reported without
      // one.
      if (loaded && imageCx) out.add("image_cx", imageCx).add("image_cy", imageCy);
    }
  }
  void look(ControlLook& out) const override {
    // A resource that was not found is withheld from drawing, while describe still reports its id
    // with "loaded" false.
    out.resourceId = loaded ? resourceId : 0;
    out.pointer = handle;
  }
};

// Reads n bytes, lowest first, starting from the last one: the bytes 40 01 give 0x01, then 0x0140,
// which is 320. It does no bounds check, so callers compare the size first; n is at most 4 for the
// result to fit.
uint32_t ReadLe(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Width and height from an OS/2 bitmap file (or the first bitmap of a bitmap array).
bool BitmapSize(const os2::pm::resources::BinaryResource& r, LONG& cx, LONG& cy) {
  const auto* p = static_cast<const uint8_t*>(r.data);
  size_t size = r.size;
  // A bitmap array starts with its own 14-byte header; stepping over it leaves p at the first
  // bitmap's header, and size shrinks with it so that the checks below stay true.
  if (size >= 14 && p[0] == 'B' && p[1] == 'A') {
    p += 14;
    size -= 14;
  }
  // 14 bytes of file header plus the 12 of the shortest info header, which covers the reads at
  // offsets 14 to 21 below.
  if (size < 14 + 12 || p[0] != 'B' || p[1] != 'M') return false;
  uint32_t cbFix = ReadLe(p + 14, 4);
  // The info header begins with its own length. The 12-byte form holds width and height as 16-bit
  // values at 18 and 20; the longer forms hold them as 32-bit values at 18 and 22.
  if (cbFix == 12) {
    cx = ReadLe(p + 18, 2);
    cy = ReadLe(p + 20, 2);
    return true;
  }
  if (size < 14 + 16) return false;
  cx = static_cast<LONG>(ReadLe(p + 18, 4));
  cy = static_cast<LONG>(ReadLe(p + 22, 4));
  return true;
}

}  // namespace

MRESULT StaticProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE: {
      auto state = std::make_unique<StaticState>();
      auto* cs = static_cast<const CREATESTRUCT*>(PVOIDFROMMP(mp2));
      ULONG kind = cs->flStyle & 0x000F;
      // A picture control names its resource in its text as "#" and a decimal number, so "#260"
      // loads resource 260. Other text leaves the picture unset until SM_SETHANDLE.
      if ((kind == SS_BITMAP || kind == SS_ICON || kind == SS_SYSICON) && cs->pszText && cs->pszText[0] == '#') {
        state->resourceId = static_cast<ULONG>(std::strtoul(cs->pszText + 1, nullptr, 10));
        if (kind == SS_BITMAP) {
          if (const os2::pm::resources::BinaryResource* r =
                  os2::pm::resources::FindBitmap(NULLHANDLE, state->resourceId)) {
            state->loaded = true;
            BitmapSize(*r, state->imageCx, state->imageCy);
          }
        } else {
          state->handle = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, state->resourceId);
          state->loaded = state->handle != 0;
        }
      }
      // The lock is taken after the resource has been looked up, so loading does not hold up other
      // threads. Until the move below, the state belongs to this function alone.
      auto lock = Lock();
      Window* w = FindWindow(hwnd);
      // The text was a resource reference and not something to show. When no number could be read
      // from it the id is 0 and the text stays.
      if (state->resourceId) w->text.clear();
      w->control = std::move(state);
      return nullptr;
    }
    case SM_SETHANDLE: {
      auto lock = Lock();
      auto* s = ControlOf<StaticState>(FindWindow(hwnd));
      if (s) s->handle = LONGFROMMP(mp1);
      return MRFROMLONG(TRUE);
    }
    case SM_QUERYHANDLE: {
      auto lock = Lock();
      auto* s = ControlOf<StaticState>(FindWindow(hwnd));
      return MRFROMLONG(s ? s->handle : 0);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// ---- entry field ----------------------------------------------------------------------------

namespace {

struct EntryState : ControlState {
  // Applies when the program passes no ENTRYFDATA at creation.
  USHORT limit = 32;
  bool changed = false;
  // Both are positions between characters, from 0 to the text's length; when they are equal there
  // is no selection.
  LONG caret = 0, anchor = 0;  // the insertion point and the selection's other end
  LONG firstShown = 0;         // scrolled so that the caret stays in view
  void describe(os2::emu::JsonObject& out) const override { out.add("limit", static_cast<unsigned>(limit)); }
  void look(ControlLook& out) const override {
    out.caret = caret;
    out.anchor = anchor;
    out.firstShown = firstShown;
  }
};

// After the caret moved: the field scrolls as far as it must to show it (lock held).
void FollowCaret(Window* w, EntryState* e) { e->firstShown = EntryFirstShown(*w, e->caret, e->firstShown); }

// Sets the text, cut to the limit; tells the owner when it changed. The insertion point goes
// to the end of the new text.
void SetEntryText(HWND hwnd, std::string text) {
  bool changed;
  {
    auto lock = Lock();
    Window* w = FindWindow(hwnd);
    auto* e = ControlOf<EntryState>(w);
    if (!e) return;
    // The cut comes before the comparison, so a difference beyond the limit is no change: with
    // limit 4 and "ABCD" in the field, setting "ABCDE" sends no EN_CHANGE.
    if (text.size() > e->limit) text.resize(e->limit);
    changed = text != w->text;
    w->text = text;
    // Set here and cleared by EM_QUERYCHANGED, so setting the same text again does not lose an
    // earlier change.
    if (changed) e->changed = true;
    e->caret = e->anchor = static_cast<LONG>(text.size());
    e->firstShown = 0;  // a text the program sets shows from its start
  }
  if (changed) NotifyOwner(hwnd, EN_CHANGE, MPFROMHWND(hwnd));
}

// What a key does to the text: the new text and insertion point, or nothing (not an edit).
struct Edit {
  // The text itself changed; EntryKey then tells the step and notifies the owner.
  bool edited = false;
  // The field used the key, even if nothing moved, as with Backspace at the start of the text.
  // When false, the key goes on to WinDefWindowProc.
  bool moved = false;
};

// One key of the person's on an entry field's text (lock held).
Edit EditEntry(Window* w, EntryState* e, USHORT key, bool shift, unsigned char typed) {
  std::string& text = w->text;
  const LONG size = static_cast<LONG>(text.size());
  // Other messages can shorten the text between keys, so both ends are brought back into range
  // before they are used as offsets.
  e->caret = std::clamp<LONG>(e->caret, 0, size);
  e->anchor = std::clamp<LONG>(e->anchor, 0, size);
  const LONG from = std::min(e->caret, e->anchor), to = std::max(e->caret, e->anchor);
  auto moveTo = [&](LONG at) {
    e->caret = std::clamp<LONG>(at, 0, size);
    // Without Shift the selection collapses to the insertion point; with Shift the anchor stays
    // behind and the selection grows or shrinks.
    if (!shift) e->anchor = e->caret;
    return Edit{false, true};
  };
  switch (key) {
    // With a selection, a plain Left or Right goes to that edge of it and no further, as opposed
    // to one step from the insertion point.
    case VK_LEFT: return moveTo(!shift && from != to ? from : e->caret - 1);
    case VK_RIGHT: return moveTo(!shift && from != to ? to : e->caret + 1);
    case VK_HOME: return moveTo(0);
    case VK_END: return moveTo(size);
    default: break;
  }
  const bool readOnly = w->style & ES_READONLY;
  auto cut = [&](LONG a, LONG b) {
    text.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
    // Both ends must move to the cut, or they could point past the shortened text. The constants
    // from, to and size still describe the text before it.
    e->caret = e->anchor = a;
  };
  if (key == VK_BACKSPACE || key == VK_DELETE) {
    if (readOnly) return {false, true};
    if (from != to) cut(from, to);
    else if (key == VK_BACKSPACE && e->caret > 0) cut(e->caret - 1, e->caret);
    else if (key == VK_DELETE && e->caret < size) cut(e->caret, e->caret + 1);
    else return {false, true};
    return {true, true};
  }
  if (!typed) return {};
  if (readOnly) return {false, true};
  // Typing replaces the selection; past the limit the character is refused.
  if (size - (to - from) >= static_cast<LONG>(e->limit)) return {false, true};
  if (from != to) cut(from, to);
  // Uses the caret and not the earlier offsets, because the cut above may have moved it.
  text.insert(text.begin() + e->caret, static_cast<char>(typed));
  e->caret = e->anchor = e->caret + 1;
  return {true, true};
}

MRESULT EntryKey(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  const USHORT key = VirtualKeyDown(mp1, mp2);
  const unsigned char typed = TypedCharacter(mp1, mp2);
  const bool shift = CHARMSG_FS(mp1) & KC_SHIFT;
  Edit edit;
  ULONG id = 0;
  std::string text;
  {
    auto lock = Lock();
    Window* w = FindWindow(hwnd);
    auto* e = ControlOf<EntryState>(w);
    // A disabled field reports the key as unhandled and does not pass it to WinDefWindowProc.
    if (!e || (w->style & WS_DISABLED)) return MRFROMSHORT(FALSE);
    edit = EditEntry(w, e, key, shift, typed);
    FollowCaret(w, e);
    if (edit.edited) {
      e->changed = true;
      id = w->id;
      // Copied under the lock, since the two calls below run without it and the window's text may
      // change meanwhile.
      text = w->text;
    }
  }
  if (!edit.moved) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
  if (edit.edited) {
    TellPersonTyping(id, text);
    NotifyOwner(hwnd, EN_CHANGE, MPFROMHWND(hwnd));
  }
  return MRFROMSHORT(TRUE);
}

}  // namespace

MRESULT EntryFieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (const WNDPARAMS* wp = TextParams(msg, mp1)) {
    // The text ends at its terminator or at cchText, whichever comes first, so it need not be
    // terminated within the given length. A null pointer clears the field.
    SetEntryText(hwnd, wp->pszText ? std::string(wp->pszText, strnlen(wp->pszText, wp->cchText)) : "");
    return MRFROMSHORT(TRUE);
  }
  switch (msg) {
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK: {
      if (!Enabled(hwnd)) return MRFROMSHORT(TRUE);
      FocusOnPress(hwnd);
      auto lock = Lock();
      Window* w = FindWindow(hwnd);
      if (auto* e = ControlOf<EntryState>(w)) {
        // A press drops the selection by putting both ends at the character position under the
        // pointer.
        e->caret = e->anchor = EntryPositionAt(*w, PointX(mp1));
        FollowCaret(w, e);
      }
      return MRFROMSHORT(TRUE);
    }
    case WM_CHAR: return EntryKey(hwnd, mp1, mp2);
    case EM_SETSEL: {
      auto lock = Lock();
      Window* w = FindWindow(hwnd);
      auto* e = ControlOf<EntryState>(w);
      if (!e) return MRFROMSHORT(FALSE);
      const LONG size = static_cast<LONG>(w->text.size());
      // The values are unsigned and capped at the text's length, so a second value of 0xFFFF
      // selects up to the end. The first is the anchor and the second the insertion point.
      e->anchor = std::min<LONG>(SHORT1FROMMP(mp1), size);
      e->caret = std::min<LONG>(SHORT2FROMMP(mp1), size);
      FollowCaret(w, e);
      return MRFROMSHORT(TRUE);
    }
    case EM_QUERYSEL: {
      auto lock = Lock();
      auto* e = ControlOf<EntryState>(FindWindow(hwnd));
      if (!e) return MRFROM2SHORT(0, 0);
      // Reports the lower end first, whichever way the selection was made.
      return MRFROM2SHORT(std::min(e->anchor, e->caret), std::max(e->anchor, e->caret));
    }
    case WM_CREATE: {
      auto state = std::make_unique<EntryState>();
      if (auto* data = static_cast<const ENTRYFDATA*>(PVOIDFROMMP(mp1))) state->limit = data->cchEditLimit;
      auto lock = Lock();
      Window* w = FindWindow(hwnd);
      // Trims the initial text to the limit before the insertion point is set from its length. The
      // owner is not notified at creation.
      if (w->text.size() > state->limit) w->text.resize(state->limit);
      state->caret = state->anchor = static_cast<LONG>(w->text.size());
      w->control = std::move(state);
      return nullptr;
    }
    case EM_SETTEXTLIMIT: {
      auto lock = Lock();
      auto* e = ControlOf<EntryState>(FindWindow(hwnd));
      if (!e) return nullptr;
      // Affects later input; text that is already longer stays, and typing is refused until it is
      // shorter than the limit.
      e->limit = SHORT1FROMMP(mp1);
      return MRFROMSHORT(TRUE);
    }
    case EM_QUERYCHANGED: {
      auto lock = Lock();
      auto* e = ControlOf<EntryState>(FindWindow(hwnd));
      if (!e) return nullptr;
      // Reading the flag clears it, so each query reports changes since the one before.
      bool was = e->changed;
      e->changed = false;
      return MRFROMSHORT(was);
    }
    case EM_SETREADONLY: {
      auto lock = Lock();
      Window* w = FindWindow(hwnd);
      bool was = w->style & ES_READONLY;
      if (SHORT1FROMMP(mp1)) w->style |= ES_READONLY;
      else w->style &= ~ES_READONLY;
      return MRFROMSHORT(was);
    }
    case EM_QUERYREADONLY: return MRFROMSHORT((StyleOf(hwnd) & ES_READONLY) != 0);
    case PMI_TYPE: {
      // The message hands over ownership of a heap string, which is deleted below whether or not
      // the field accepts it. The sender must allocate it with new and not touch it after sending.
      auto* text = static_cast<std::string*>(PVOIDFROMMP(mp1));
      if (Enabled(hwnd) && !(StyleOf(hwnd) & ES_READONLY)) SetEntryText(hwnd, *text);
      delete text;
      return nullptr;
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// ---- list box and combo box -----------------------------------------------------------------

namespace {

struct ListState : ControlState {
  struct Item {
    std::string text;
    ULONG handle = 0;
  };
  std::vector<Item> items;
  // Either LIT_NONE or a valid index into items. Inserting and deleting items shifts it so that it
  // stays on the same item.
  LONG selected = LIT_NONE;
  bool dropped = false;  // a drop-down combo box shows its list
  void describe(os2::emu::JsonObject& out) const override {
    os2::emu::JsonArray list;
    for (const Item& i : items) list.addRaw(os2::emu::JsonString(i.text));
    out.addRaw("items", list.text());
    out.add("selected", static_cast<long long>(selected));
  }
  void look(ControlLook& out) const override {
    for (const Item& i : items) out.items.push_back(i.text);
    out.selected = selected;
    out.dropped = dropped;
  }
};

bool IsCombo(HWND hwnd) {
  auto lock = Lock();
  return IsClass(FindWindow(hwnd), WC_COMBOBOX);
}

// Selects item index (LIT_NONE: none). The owner hears of it: a list box with LN_SELECT, a
// combo box with CBN_LBSELECT and, when its text changes with it, CBN_EFCHANGE.
MRESULT SelectItem(HWND hwnd, LONG index, bool select) {
  // Asked before the lock is taken below, because IsCombo takes the lock itself.
  bool combo = IsCombo(hwnd);
  bool textChanged = false;
  {
    auto lock = Lock();
    Window* w = FindWindow(hwnd);
    auto* l = ControlOf<ListState>(w);
    if (!l) return MRFROMSHORT(FALSE);
    if (index != LIT_NONE && (index < 0 || index >= static_cast<LONG>(l->items.size()))) return MRFROMSHORT(FALSE);
    if (!select || index == LIT_NONE) {
      // Deselecting an item other than the selected one does nothing but still succeeds. No
      // notification is sent on this path, and a combo box keeps its text.
      if (index == LIT_NONE || l->selected == index) l->selected = LIT_NONE;
      return MRFROMSHORT(TRUE);
    }
    l->selected = index;
    // A combo box shows the chosen item as its own text. Choosing an item whose text is already
    // shown sends CBN_LBSELECT but not CBN_EFCHANGE.
    if (combo && w->text != l->items[index].text) {
      w->text = l->items[index].text;
      textChanged = true;
    }
  }
  if (combo) {
    NotifyOwner(hwnd, CBN_LBSELECT, MPFROMHWND(hwnd));
    if (textChanged) NotifyOwner(hwnd, CBN_EFCHANGE, MPFROMHWND(hwnd));
  } else {
    NotifyOwner(hwnd, LN_SELECT, MPFROMHWND(hwnd));
  }
  return MRFROMSHORT(TRUE);
}

// The person selects item `index`: as the script's "select" does, and the step is told first.
void SelectForPerson(HWND hwnd, LONG index) {
  TellPersonStep("select " + IdText(hwnd) + " " + std::to_string(index));
  SelectItem(hwnd, index, true);
}

void SetDropped(HWND hwnd, bool dropped) {
  auto lock = Lock();
  if (auto* l = ControlOf<ListState>(FindWindow(hwnd))) l->dropped = dropped;
}

// A drop-down combo box opens its list on a press of its field and closes it on the next
// press, selecting the item pressed; a list box (or a simple combo box's list) selects the
// item pressed.
MRESULT ListMouse(HWND hwnd, ULONG msg, MPARAM mp1) {
  // Lists act on the press, so the release is swallowed.
  if (msg == WM_BUTTON1UP || !Enabled(hwnd)) return MRFROMSHORT(TRUE);
  FocusOnPress(hwnd);
  LONG item;
  bool dropDown, dropped;
  {
    auto lock = Lock();
    Window* w = FindWindow(hwnd);
    auto* l = ControlOf<ListState>(w);
    if (!l) return MRFROMSHORT(TRUE);
    const bool combo = IsClass(w, WC_COMBOBOX);
    dropDown = combo && (w->style & 0x0007) != CBS_SIMPLE;
    dropped = l->dropped;
    item = ListItemAt(combo, w->cy, PointY(mp1));
    // A press below the last item, or on a closed drop-down, selects nothing. With 3 items, row 3
    // gives -1 and an open list just closes.
    if (item >= static_cast<LONG>(l->items.size()) || (dropDown && !dropped)) item = -1;
  }
  // The list toggles first, so it is already closed when the owner hears of the selection.
  if (dropDown) SetDropped(hwnd, !dropped);
  if (item >= 0) SelectForPerson(hwnd, item);
  return MRFROMSHORT(TRUE);
}

// Up and Down move the selection, Home and End to the first and last item; Enter and Escape
// close a dropped list.
MRESULT ListKey(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  const USHORT key = VirtualKeyDown(mp1, mp2);
  LONG to = -1;
  bool close = false;
  const bool moves = key == VK_UP || key == VK_DOWN || key == VK_HOME || key == VK_END;
  {
    auto lock = Lock();
    Window* w = FindWindow(hwnd);
    auto* l = ControlOf<ListState>(w);
    if (!l || (w->style & WS_DISABLED)) return MRFROMSHORT(FALSE);
    const LONG count = static_cast<LONG>(l->items.size()), at = l->selected;
    switch (key) {
      // With nothing selected, Up and Down both start at the first item; otherwise they stop at
      // the ends.
      case VK_UP: to = at == LIT_NONE ? 0 : std::max<LONG>(at - 1, 0); break;
      case VK_DOWN: to = at == LIT_NONE ? 0 : std::min<LONG>(at + 1, count - 1); break;
      case VK_HOME: to = 0; break;
      case VK_END: to = count - 1; break;
      case VK_NEWLINE:
      case VK_ENTER:
      case VK_ESC: close = l->dropped; break;
      default: break;
    }
    // Drops moves that lead nowhere: an empty list, or Up on item 0, where to equals the present
    // selection. No step is told and the owner gets no repeated notification.
    if (to >= count || to == at) to = -1;
  }
  // Tests moves and not to, so a movement key at the end of the list is still consumed. Enter and
  // Escape are passed on unless they close a list.
  if (!moves && !close) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
  if (close) SetDropped(hwnd, false);
  if (to >= 0) SelectForPerson(hwnd, to);
  return MRFROMSHORT(TRUE);
}

// Works out the position, inserts, and returns the index where the item landed. With "A" and "C"
// in the list, adding "B" in ascending order passes "A", stops at "C" and returns 1.
MRESULT InsertItem(HWND hwnd, SHORT where, PCSZ text) {
  auto lock = Lock();
  auto* l = ControlOf<ListState>(FindWindow(hwnd));
  if (!l || !text) return MRFROMSHORT(static_cast<USHORT>(LIT_ERROR));
  LONG count = static_cast<LONG>(l->items.size());
  LONG at;
  if (where == LIT_END) {
    at = count;
  } else if (where == LIT_SORTASCENDING || where == LIT_SORTDESCENDING) {
    at = 0;
    // Stops at the first item that sorts after the new one, so equal texts keep their order of
    // insertion. The result is sorted only if the list was; the comparison is by byte values, with
    // capitals before small letters.
    while (at < count) {
      int cmp = l->items[at].text.compare(text);
      if (where == LIT_SORTASCENDING ? cmp > 0 : cmp < 0) break;
      ++at;
    }
  } else if (where >= 0 && where <= count) {
    at = where;
  } else {
    return MRFROMSHORT(static_cast<USHORT>(LIT_ERROR));
  }
  l->items.insert(l->items.begin() + at, ListState::Item{text, 0});
  // Keeps the selection on the same item: with item 1 selected, inserting at 0 or 1 makes it 2,
  // inserting at 2 leaves it.
  if (l->selected != LIT_NONE && l->selected >= at) l->selected++;
  return MRFROMSHORT(static_cast<USHORT>(at));
}

}  // namespace

MRESULT ListProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (IsMouse(msg)) return ListMouse(hwnd, msg, mp1);
  switch (msg) {
    case WM_CHAR: return ListKey(hwnd, mp1, mp2);
    case WM_SETFOCUS:
      if (!SHORT1FROMMP(mp2)) SetDropped(hwnd, false);  // a list dropped closes with the focus gone
      return nullptr;
    case WM_CREATE: {
      auto lock = Lock();
      FindWindow(hwnd)->control = std::make_unique<ListState>();
      return nullptr;
    }
    case LM_INSERTITEM:
      // The cast to SHORT matters because the special positions, such as LIT_END, are negative and
      // would otherwise look like large indexes.
      return InsertItem(hwnd, static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<PCSZ>(PVOIDFROMMP(mp2)));
    case LM_SELECTITEM: return SelectItem(hwnd, static_cast<SHORT>(SHORT1FROMMP(mp1)), SHORT1FROMMP(mp2) != 0);
    case PMI_SELECT:
      if (Enabled(hwnd)) SelectItem(hwnd, static_cast<LONG>(LONGFROMMP(mp1)), true);
      return nullptr;
    case LM_QUERYSELECTION: {
      auto lock = Lock();
      auto* l = ControlOf<ListState>(FindWindow(hwnd));
      SHORT after = static_cast<SHORT>(SHORT1FROMMP(mp1));
      // Programs list selections by passing the last index they received. This list has at most
      // one, so asking again with its own index gives LIT_NONE and ends such a loop.
      if (!l || l->selected == LIT_NONE || (after != LIT_FIRST && l->selected <= after))
        return MRFROMSHORT(static_cast<USHORT>(LIT_NONE));
      return MRFROMSHORT(static_cast<USHORT>(l->selected));
    }
    case LM_QUERYITEMCOUNT: {
      auto lock = Lock();
      auto* l = ControlOf<ListState>(FindWindow(hwnd));
      return MRFROMSHORT(l ? l->items.size() : 0);
    }
    case LM_QUERYITEMTEXT:
    case LM_QUERYITEMTEXTLENGTH:
    case LM_SETITEMTEXT:
    case LM_SETITEMHANDLE:
    case LM_QUERYITEMHANDLE:
    case LM_DELETEITEM: {
      auto lock = Lock();
      auto* l = ControlOf<ListState>(FindWindow(hwnd));
      SHORT index = static_cast<SHORT>(SHORT1FROMMP(mp1));
      // One check guards the six item messages. A bad index gives LIT_ERROR for the length query,
      // where 0 is a real answer for an empty item, and 0 for the others.
      if (!l || index < 0 || index >= static_cast<SHORT>(l->items.size()))
        return msg == LM_QUERYITEMTEXTLENGTH ? MRFROMSHORT(static_cast<USHORT>(LIT_ERROR)) : nullptr;
      ListState::Item& item = l->items[index];
      switch (msg) {
        case LM_QUERYITEMTEXT: {
          SHORT max = static_cast<SHORT>(SHORT2FROMMP(mp1));
          auto* buffer = static_cast<char*>(PVOIDFROMMP(mp2));
          if (!buffer || max <= 0) return MRFROMSHORT(0);
          // max includes the terminator: with max 5, "Drive C" is copied as "Driv" plus a zero
          // byte and 4 is returned.
          size_t n = std::min<size_t>(item.text.size(), static_cast<size_t>(max - 1));
          std::memcpy(buffer, item.text.data(), n);
          buffer[n] = '\0';
          return MRFROMSHORT(n);
        }
        case LM_QUERYITEMTEXTLENGTH: return MRFROMSHORT(item.text.size());
        case LM_SETITEMTEXT:
          item.text = PVOIDFROMMP(mp2) ? static_cast<PCSZ>(PVOIDFROMMP(mp2)) : "";
          return MRFROMSHORT(TRUE);
        case LM_SETITEMHANDLE: item.handle = LONGFROMMP(mp2); return MRFROMSHORT(TRUE);
        case LM_QUERYITEMHANDLE: return MRFROMLONG(item.handle);
        default:  // LM_DELETEITEM
          l->items.erase(l->items.begin() + index);
          // Deleting the selected item leaves none selected; deleting one before it shifts the
          // index, so 3 becomes 2. The owner is not notified.
          if (l->selected == index) l->selected = LIT_NONE;
          else if (l->selected > index) l->selected--;
          return MRFROMSHORT(l->items.size());
      }
    }
    case LM_DELETEALL: {
      auto lock = Lock();
      auto* l = ControlOf<ListState>(FindWindow(hwnd));
      if (!l) return nullptr;
      l->items.clear();
      l->selected = LIT_NONE;
      return MRFROMSHORT(TRUE);
    }
    case LM_SEARCHSTRING: {
      auto lock = Lock();
      auto* l = ControlOf<ListState>(FindWindow(hwnd));
      auto* text = static_cast<PCSZ>(PVOIDFROMMP(mp2));
      if (!l || !text) return MRFROMSHORT(static_cast<USHORT>(LIT_ERROR));
      for (size_t i = 0; i < l->items.size(); ++i)
        if (l->items[i].text.rfind(text, 0) == 0) return MRFROMSHORT(i);
      return MRFROMSHORT(static_cast<USHORT>(LIT_NONE));
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// ---- multi-line entry field -----------------------------------------------------------------

namespace {

struct MleState : ControlState {
  char* transfer = nullptr;  // the program's import/export buffer
  ULONG transferSize = 0;
  ULONG format = MLFIE_CFTEXT;
  LONG firstLine = 0;  // the line the person has scrolled to the top
  void describe(os2::emu::JsonObject&) const override {}
  void look(ControlLook& out) const override { out.firstLine = firstLine; }
};

// Scrolls by `lines` (a page: the lines shown less one), within the text (lock held).
void ScrollMle(Window* w, MleState* m, LONG lines) {
  const MleRows rows = MleRowsOf(*w);
  m->firstLine = std::clamp<LONG>(m->firstLine + lines, 0, std::max<LONG>(0, rows.lines - rows.shown));
}

// Leaving one line out keeps a line of the old page in view. The minimum of 1 lets paging still
// move in a field that shows one line or less.
LONG PageOf(const Window* w) { return std::max<LONG>(1, MleRowsOf(*w).shown - 1); }

// The mouse on an MLE: the focus, and on its scroll bar a line or a page.
MRESULT MleMouse(HWND hwnd, ULONG msg, MPARAM mp1) {
  if (msg == WM_BUTTON1UP || !Enabled(hwnd)) return MRFROMSHORT(TRUE);
  FocusOnPress(hwnd);
  auto lock = Lock();
  Window* w = FindWindow(hwnd);
  auto* m = ControlOf<MleState>(w);
  if (!m) return MRFROMSHORT(TRUE);
  // The sign gives the direction and the size the amount: 1 is a line, 2 a page. Other results are
  // presses outside the scroll bar's active parts.
  switch (MleScrollPartAt(*w, PointX(mp1), PointY(mp1))) {
    case -1: ScrollMle(w, m, -1); break;
    case 1: ScrollMle(w, m, 1); break;
    case -2: ScrollMle(w, m, -PageOf(w)); break;
    case 2: ScrollMle(w, m, PageOf(w)); break;
    default: break;
  }
  return MRFROMSHORT(TRUE);
}

// Handles the scrolling keys and consumes them even at the ends of the text. The rest, typed
// characters included, goes to WinDefWindowProc after the lock is released.
MRESULT MleKey(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  const USHORT key = VirtualKeyDown(mp1, mp2);
  {
    auto lock = Lock();
    Window* w = FindWindow(hwnd);
    auto* m = ControlOf<MleState>(w);
    if (m && !(w->style & WS_DISABLED)) {
      switch (key) {
        case VK_UP: ScrollMle(w, m, -1); return MRFROMSHORT(TRUE);
        case VK_DOWN: ScrollMle(w, m, 1); return MRFROMSHORT(TRUE);
        case VK_PAGEUP: ScrollMle(w, m, -PageOf(w)); return MRFROMSHORT(TRUE);
        case VK_PAGEDOWN: ScrollMle(w, m, PageOf(w)); return MRFROMSHORT(TRUE);
        default: break;
      }
    }
  }
  return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
}

}  // namespace

// Text is kept as the program imports it; an insertion point counts bytes of that text.
MRESULT MleProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (IsMouse(msg)) return MleMouse(hwnd, msg, mp1);
  switch (msg) {
    case WM_CHAR: return MleKey(hwnd, mp1, mp2);
    case WM_CREATE: {
      auto lock = Lock();
      FindWindow(hwnd)->control = std::make_unique<MleState>();
      return nullptr;
    }
    case MLM_SETIMPORTEXPORT: {
      auto lock = Lock();
      auto* m = ControlOf<MleState>(FindWindow(hwnd));
      if (!m) return nullptr;
      // Only the pointer is kept, so the buffer remains the program's and must stay valid until it
      // is replaced by another MLM_SETIMPORTEXPORT.
      m->transfer = static_cast<char*>(PVOIDFROMMP(mp1));
      m->transferSize = LONGFROMMP(mp2);
      return MRFROMSHORT(TRUE);
    }
    case MLM_IMPORT: {
      auto lock = Lock();
      Window* w = FindWindow(hwnd);
      auto* m = ControlOf<MleState>(w);
      auto* ipt = static_cast<PIPT>(PVOIDFROMMP(mp1));
      if (!m || !ipt || !m->transfer) return MRFROMLONG(0);
      // Limits the read to the buffer size the program declared. The bytes are taken by count, so
      // the buffer needs no terminator.
      ULONG count = std::min<ULONG>(LONGFROMMP(mp2), m->transferSize);
      LONG at = *ipt;
      // An insertion point that is negative or past the end means the end of the text. The point
      // is then moved past the imported bytes, so repeated imports with the same variable follow
      // one another.
      if (at < 0 || static_cast<size_t>(at) > w->text.size()) at = static_cast<LONG>(w->text.size());
      w->text.insert(static_cast<size_t>(at), m->transfer, count);
      *ipt = at + static_cast<LONG>(count);
      return MRFROMLONG(count);
    }
    case MLM_EXPORT: {
      auto lock = Lock();
      Window* w = FindWindow(hwnd);
      auto* m = ControlOf<MleState>(w);
      auto* ipt = static_cast<PIPT>(PVOIDFROMMP(mp1));
      auto* count = static_cast<PULONG>(PVOIDFROMMP(mp2));
      if (!m || !ipt || !count || !m->transfer || *ipt < 0) return MRFROMLONG(0);
      size_t from = std::min<size_t>(static_cast<size_t>(*ipt), w->text.size());
      // Takes the smallest of what is asked for, what the buffer holds and what is left. Exporting
      // 250 bytes through a buffer of 100 takes three calls giving 100, 100 and 50; the insertion
      // point ends at 250 and the count at 0. No terminator is added.
      ULONG n = std::min<ULONG>({*count, m->transferSize, static_cast<ULONG>(w->text.size() - from)});
      std::memcpy(m->transfer, w->text.data() + from, n);
      *ipt += static_cast<LONG>(n);
      *count -= n;
      return MRFROMLONG(n);
    }
    case MLM_FORMAT: {
      auto lock = Lock();
      auto* m = ControlOf<MleState>(FindWindow(hwnd));
      if (!m) return nullptr;
      ULONG old = m->format;
      m->format = SHORT1FROMMP(mp1);
      return MRFROMSHORT(old);
    }
    case MLM_QUERYTEXTLENGTH: {
      auto lock = Lock();
      return MRFROMLONG(FindWindow(hwnd)->text.size());
    }
    case MLM_QUERYLINECOUNT: {
      auto lock = Lock();
      const std::string& t = FindWindow(hwnd)->text;
      // Counts line breaks in the stored text, not wrapped rows, so an empty text has one line and
      // "a\nb" has two.
      return MRFROMLONG(std::count(t.begin(), t.end(), '\n') + 1);
    }
    case MLM_SETREADONLY:
    case MLM_QUERYREADONLY: {
      auto lock = Lock();
      Window* w = FindWindow(hwnd);
      bool was = w->style & MLS_READONLY;
      if (msg == MLM_SETREADONLY) {
        if (SHORT1FROMMP(mp1)) w->style |= MLS_READONLY;
        else w->style &= ~MLS_READONLY;
      }
      return MRFROMSHORT(was);
    }
    case MLM_INSERT: {
      auto lock = Lock();
      if (auto* text = static_cast<PCSZ>(PVOIDFROMMP(mp1))) FindWindow(hwnd)->text += text;
      return MRFROMSHORT(TRUE);
    }
    case MLM_DELETE: {
      auto lock = Lock();
      Window* w = FindWindow(hwnd);
      LONG from = LONGFROMMP(mp1);
      ULONG n = LONGFROMMP(mp2);
      if (from < 0 || static_cast<size_t>(from) > w->text.size()) return MRFROMLONG(0);
      // Cuts the count to what follows the start: from 10, a count of 100 in a text of 30 removes
      // 20 and returns 20.
      n = std::min<ULONG>(n, static_cast<ULONG>(w->text.size() - from));
      w->text.erase(static_cast<size_t>(from), n);
      return MRFROMLONG(n);
    }
    case PMI_TYPE: {
      auto* text = static_cast<std::string*>(PVOIDFROMMP(mp1));
      // The typed string replaces the whole text. As with the entry field, the string belongs to
      // this message and is deleted even when the field refuses it.
      if (Enabled(hwnd) && !(StyleOf(hwnd) & MLS_READONLY)) StoreText(hwnd, *text);
      delete text;
      return nullptr;
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// ---- slider -----------------------------------------------------------------------------------

namespace {

struct SliderState : ControlState {
  SLDCDATA data{};
  LONG arm = 0;  // arm position in pixels from the home end, as the program set it
  LONG length = 0;
  void describe(os2::emu::JsonObject& out) const override {
    out.add("position", static_cast<long long>(arm)).add("length", static_cast<long long>(length));
  }
  void look(ControlLook& out) const override {
    out.arm = arm;
    out.shaft = length;
  }
};

// The usable length of the shaft in pixels: the scale's increments times their spacing, or
// the window's width less room for the arm when the spacing is left to the slider.
LONG ShaftLength(const SliderState& s, LONG cx) {
  // The spacing lies between the marks, so there is one gap fewer than there are increments: 11
  // increments spaced 20 apart give 200 pixels.
  if (s.data.usScale1Increments > 1 && s.data.usScale1Spacing > 0)
    return (s.data.usScale1Increments - 1) * s.data.usScale1Spacing;
  // The 10 is the arm width that SMA_SLIDERARMDIMENSIONS reports; a window narrower than that gets
  // a shaft of 0.
  return std::max<LONG>(cx - 10, 0);
}

// Moves the arm where the person put it; the owner hears of a change (lock not held).
void MoveArm(HWND hwnd, LONG arm) {
  bool changed;
  {
    auto lock = Lock();
    auto* s = ControlOf<SliderState>(FindWindow(hwnd));
    if (!s) return;
    // Clamping before the comparison keeps the owner from hearing of a push past the end: at 200
    // of 200, a step of 20 gives 220, is cut back to 200, and is no change.
    arm = std::clamp<LONG>(arm, 0, s->length);
    changed = arm != s->arm;
    s->arm = arm;
  }
  if (changed) NotifyOwner(hwnd, SLN_CHANGE, MPFROMHWND(hwnd));
}

// Whether the person can move the arm: an enabled slider that is not read-only (a progress
// bar is one).
bool Movable(HWND hwnd) { return (StyleOf(hwnd) & (WS_DISABLED | SLS_READONLY)) == 0; }

MRESULT SliderMouse(HWND hwnd, ULONG msg, MPARAM mp1) {
  if (msg == WM_BUTTON1UP || !Movable(hwnd)) return MRFROMSHORT(TRUE);
  FocusOnPress(hwnd);
  LONG arm;
  {
    auto lock = Lock();
    Window* w = FindWindow(hwnd);
    if (!w) return MRFROMSHORT(TRUE);
    arm = SliderArmAt(*w, PointX(mp1));
  }
  MoveArm(hwnd, arm);
  return MRFROMSHORT(TRUE);
}

// The arrow keys move the arm by one step of the scale (one pixel when it has none) towards
// the end they point to; Home and End to the ends.
MRESULT SliderKey(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  const USHORT key = VirtualKeyDown(mp1, mp2);
  LONG arm = 0;
  bool moves = true;
  {
    auto lock = Lock();
    Window* w = FindWindow(hwnd);
    auto* s = ControlOf<SliderState>(w);
    if (!s) return MRFROMSHORT(FALSE);
    const LONG step = std::max<LONG>(1, s->data.usScale1Spacing);
    // The arm is measured from the home end. With SLS_HOMERIGHT that end is on the right, so
    // moving right brings the arm closer to 0 and the step turns negative.
    const LONG towardsEnd = (w->style & SLS_HOMERIGHT) ? -step : step;
    switch (key) {
      case VK_RIGHT:
      case VK_UP: arm = s->arm + towardsEnd; break;
      case VK_LEFT:
      case VK_DOWN: arm = s->arm - towardsEnd; break;
      case VK_HOME: arm = 0; break;
      case VK_END: arm = s->length; break;
      default: moves = false;
    }
  }
  // Checked after the locked block, because Movable takes the lock itself. A read-only or disabled
  // slider passes its keys on.
  if (!moves || !Movable(hwnd)) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
  MoveArm(hwnd, arm);
  return MRFROMSHORT(TRUE);
}

}  // namespace

MRESULT SliderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (IsMouse(msg)) return SliderMouse(hwnd, msg, mp1);
  switch (msg) {
    case WM_CHAR: return SliderKey(hwnd, mp1, mp2);
    case WM_CREATE: {
      auto state = std::make_unique<SliderState>();
      // Without control data the scale stays zeroed, and ShaftLength then goes by the window's
      // width.
      if (auto* d = static_cast<const SLDCDATA*>(PVOIDFROMMP(mp1))) state->data = *d;
      auto lock = Lock();
      Window* w = FindWindow(hwnd);
      state->length = ShaftLength(*state, w->cx);
      w->control = std::move(state);
      return nullptr;
    }
    case WM_SIZE: {
      auto lock = Lock();
      Window* w = FindWindow(hwnd);
      // Reads the width from the window record, so the record must have its new size before this
      // message arrives. A slider whose scale gives increments and spacing keeps its length.
      if (auto* s = ControlOf<SliderState>(w)) s->length = ShaftLength(*s, w->cx);
      return nullptr;
    }
    case SLM_QUERYSLIDERINFO: {
      auto lock = Lock();
      auto* s = ControlOf<SliderState>(FindWindow(hwnd));
      if (!s) return nullptr;
      USHORT what = SHORT1FROMMP(mp1), usage = SHORT2FROMMP(mp1);
      switch (what) {
        case SMA_SLIDERARMPOSITION:
          if (usage == SMA_INCREMENTVALUE) {
            USHORT spacing = s->data.usScale1Spacing;
            // Adding half a spacing rounds to the nearest mark: with a spacing of 20, arm 29 gives
            // 1 and arm 30 gives 2. Without a spacing the answer is 0, which also avoids a
            // division by zero.
            return MRFROMSHORT(spacing ? (s->arm + spacing / 2) / spacing : 0);
          }
          // In pixels, the position comes in the low half and the shaft length in the high half,
          // so a program can work out the proportion from one call.
          return MRFROM2SHORT(s->arm, s->length);
        case SMA_SHAFTDIMENSIONS: return MRFROM2SHORT(s->length, 10);
        case SMA_SLIDERARMDIMENSIONS: return MRFROM2SHORT(10, 14);
        default: return nullptr;
      }
    }
    case SLM_SETSLIDERINFO: {
      bool changed;
      {
        auto lock = Lock();
        auto* s = ControlOf<SliderState>(FindWindow(hwnd));
        if (!s || SHORT1FROMMP(mp1) != SMA_SLIDERARMPOSITION) return MRFROMSHORT(FALSE);
        LONG arm = static_cast<LONG>(LONGFROMMP(mp2));
        // A position given in increments is turned into pixels, the unit in which arm is kept:
        // increment 3 at a spacing of 20 is 60.
        if (SHORT2FROMMP(mp1) == SMA_INCREMENTVALUE) arm = arm * s->data.usScale1Spacing;
        changed = arm != s->arm;
        s->arm = arm;
      }
      // A move by the program is reported to the owner as one by the person is, but setting the
      // same position again is not.
      if (changed) NotifyOwner(hwnd, SLN_CHANGE, MPFROMHWND(hwnd));
      return MRFROMSHORT(TRUE);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace os2::pm
