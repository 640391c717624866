// The container control: records and detail columns the program allocates through the
// container, inserts, removes and frees; CN_ENTER when the user opens a record.
//
// The container owns every record and column it allocated until the program frees it
// (CMA_FREE, CM_FREERECORD, ...) or the container is destroyed, which frees what is left. The
// strings records point to belong to the program.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "os2/pm/internal.h"
#include "os2/pm/render.h"

namespace os2::pm {

namespace {

// The state behind one container window, built at WM_CREATE and kept in the window's control slot.
// Two maps record what the container allocated, and two vectors record what is inserted and in
// which order. A pointer in a vector must also be in its map, because the text, icon and column
// code dereferences the inserted pointers. The insert paths check the maps first, and the freeing
// paths take a record or column out of its vector before freeing it, or refuse a record that is
// still inserted.
struct ContainerState : ControlState {
  // The size kept is the base structure plus the program's extra bytes, even where the block
  // itself was made larger. FirstColumnValue checks column offsets against it.
  std::map<void*, size_t> allocatedRecords;  // record -> bytes allocated
  std::map<void*, bool> allocatedFields;
  std::vector<PRECORDCORE> records;  // inserted, in order
  std::vector<PFIELDINFO> fields;    // inserted columns, in order
  CNRINFO info{};
  // Set once at creation from CCS_MINIRECORDCORE. It decides the base size of new records and
  // whether pszText may be read.
  bool mini = false;

  // Freeing goes by the maps and not the vectors, so records and columns that were never inserted,
  // or were removed without CMA_FREE, are released as well.
  ~ContainerState() override {
    for (auto& [p, size] : allocatedRecords) std::free(p);
    for (auto& [p, unused] : allocatedFields) std::free(p);
  }

  // What the user reads for a record: the first string column in the details view, otherwise
  // the record's icon text.
  std::string RecordText(PRECORDCORE r) const {
    // The lookup compares the address and does not dereference it, so a pointer the container does
    // not own reads as an empty text.
    if (!Owns(r)) return {};
    PSZ text;
    // A string column whose pointer is null gives an empty text here. The fall back to the
    // record's own texts happens when there is no string column or the record is too short for it.
    if ((info.flWindowAttr & CV_DETAIL) && FirstColumnValue(r, CFA_STRING, text)) return text ? text : "";
    // MINIRECORDCORE has no pszText. In a mini record, the bytes at that offset may be the
    // program's extra data, so they must not be followed as a pointer.
    if (!mini && (info.flWindowAttr & CV_TEXT) && r->pszText) return r->pszText;
    return r->pszIcon ? r->pszIcon : "";
  }

  // The value in the record of the first inserted column whose data is of `kind` (CFA_STRING,
  // CFA_BITMAPORICON, ...); false when there is none or the record is too short to hold it.
  template <typename T>
  bool FirstColumnValue(PRECORDCORE r, ULONG kind, T& value) const {
    // The map entry gives both the proof of ownership and the length for the bounds check below.
    auto it = allocatedRecords.find(r);
    if (it == allocatedRecords.end()) return false;
    for (PFIELDINFO f : fields) {
      if (!(f->flData & kind)) continue;
      // The value must end within the recorded size. With 100 bytes recorded and a 4-byte value,
      // offset 96 is accepted and 97 refused. The first column of the kind decides: if it does not
      // fit, later ones are not tried.
      if (f->offStruct + sizeof(T) > it->second) return false;
      // The program chooses the offset, so the value may be unaligned; memcpy reads it without
      // needing alignment.
      std::memcpy(&value, reinterpret_cast<const char*>(r) + f->offStruct, sizeof value);
      return true;
    }
    return false;
  }

  // Adds the record texts in inserted order, as the current view reads them, and the view
  // attributes in hexadecimal.
  void describe(os2::emu::JsonObject& out) const override {
    os2::emu::JsonArray list;
    for (PRECORDCORE r : records) list.addRaw(os2::emu::JsonString(RecordText(r)));
    out.addRaw("records", list.text());
    char attr[16];
    std::snprintf(attr, sizeof attr, "0x%X", static_cast<unsigned>(info.flWindowAttr));
    out.add("view", attr);
  }

  // Takes a snapshot for drawing and hit testing. Its records keep the order of the records
  // vector, so an index found in the look can be used as an index there.
  void look(ControlLook& out) const override {
    out.view = info.flWindowAttr;
    out.iconCx = info.slBitmapOrIcon.cx;
    out.iconCy = info.slBitmapOrIcon.cy;
    for (PRECORDCORE r : records)
      out.records.push_back({RecordText(r), RecordIcon(r), (r->flRecordAttr & CRA_SELECTED) != 0});
  }

  // The icon a record shows: in the details view that of the first icon column, otherwise
  // the record's own.
  HPOINTER RecordIcon(PRECORDCORE r) const {
    if (!Owns(r)) return NULLHANDLE;
    HPOINTER icon;
    if ((info.flWindowAttr & CV_DETAIL) && FirstColumnValue(r, CFA_BITMAPORICON, icon)) return icon;
    return r->hptrIcon;
  }

  bool Owns(void* record) const { return allocatedRecords.count(record) != 0; }
  bool Inserted(PRECORDCORE r) const { return std::find(records.begin(), records.end(), r) != records.end(); }
};

// Callers hold the lock for as long as they use the result, and test it for null.
ContainerState* StateOf(HWND hwnd) { return ControlOf<ContainerState>(FindWindow(hwnd)); }

// Allocates `count` records linked through preccNextRecord and returns the first. They are owned
// from here on, but not shown until InsertRecords takes them.
MRESULT AllocRecords(ContainerState* c, ULONG extra, USHORT count) {
  if (count == 0) return nullptr;
  size_t base = c->mini ? sizeof(MINIRECORDCORE) : sizeof(RECORDCORE);
  PRECORDCORE first = nullptr, prev = nullptr;
  for (USHORT i = 0; i < count; ++i) {
    // The code handles mini records through PRECORDCORE too, so a block is at least as large as a
    // full RECORDCORE. The zero fill leaves the last record's link, the texts and the emphasis
    // bits empty.
    auto* r = static_cast<PRECORDCORE>(std::calloc(1, std::max(base + extra, sizeof(RECORDCORE))));
    // When memory runs out, the shorter chain made so far is returned: if the third of five fails,
    // the program gets two linked records.
    if (!r) return MRFROMP(first);
    // The program's extra bytes are not counted in cb; the full size is in allocatedRecords.
    r->cb = static_cast<ULONG>(base);
    c->allocatedRecords[r] = base + extra;
    if (prev) prev->preccNextRecord = r;
    else first = r;
    prev = r;
  }
  return MRFROMP(first);
}

// Inserts cRecordsInsert records, following the links from `first`, and returns the new total, or
// 0 when it refuses. The whole chain and the position are checked before the list changes, so a
// refusal leaves it as it was.
MRESULT InsertRecords(ContainerState* c, PRECORDCORE first, const RECORDINSERT* ri) {
  if (!first || !ri || ri->cRecordsInsert == 0) return MRFROMLONG(0);
  std::vector<PRECORDCORE> chain;
  PRECORDCORE r = first;
  for (ULONG i = 0; i < ri->cRecordsInsert; ++i) {
    // Refuses a chain shorter than the count, a record not allocated here and one already
    // inserted. Ownership is tested before the link of `r` is read.
    if (!r || !c->Owns(r) || c->Inserted(r)) return MRFROMLONG(0);
    chain.push_back(r);
    r = r->preccNextRecord;
  }
  auto at = c->records.end();
  // pRecordOrder holds either one of the constants CMA_FIRST and CMA_END or the record to insert
  // after, so it is compared as a number first. With A, B, C inserted, inserting X, Y after A
  // gives A, X, Y, B, C and returns 5.
  uintptr_t order = reinterpret_cast<uintptr_t>(ri->pRecordOrder);
  if (order == CMA_FIRST) at = c->records.begin();
  else if (order != CMA_END) {
    auto it = std::find(c->records.begin(), c->records.end(), ri->pRecordOrder);
    if (it == c->records.end()) return MRFROMLONG(0);
    at = it + 1;
  }
  c->records.insert(at, chain.begin(), chain.end());
  return MRFROMLONG(c->records.size());
}

void FreeRecord(ContainerState* c, void* r) {
  // Erasing first makes a repeated call for the same pointer harmless: the second finds no entry
  // and frees nothing.
  if (c->allocatedRecords.erase(r)) std::free(r);
}

// Removes the listed records, or the whole contents when count is 0, and returns how many remain.
// Without CMA_FREE the records stay owned and can be inserted again.
MRESULT RemoveRecords(ContainerState* c, PRECORDCORE* list, USHORT count, USHORT flags) {
  std::vector<PRECORDCORE> gone;
  if (count == 0) {
    // This has to be a copy, since the loop below shrinks the vector it came from.
    gone = c->records;
  } else {
    if (!list) return MRFROMLONG(static_cast<ULONG>(-1));
    for (USHORT i = 0; i < count; ++i) {
      // One record that is not inserted refuses the request with -1 before anything is removed.
      if (!c->Inserted(list[i])) return MRFROMLONG(static_cast<ULONG>(-1));
      gone.push_back(list[i]);
    }
  }
  for (PRECORDCORE r : gone) {
    c->records.erase(std::remove(c->records.begin(), c->records.end(), r), c->records.end());
    if (flags & CMA_FREE) FreeRecord(c, r);
  }
  return MRFROMLONG(c->records.size());
}

// Null means there is no record in that direction; -1 means the reference record is not inserted
// or the command is unknown. CMA_FIRST and CMA_LAST ignore the reference.
MRESULT QueryRecord(ContainerState* c, PRECORDCORE ref, USHORT cmd) {
  auto& v = c->records;
  switch (cmd) {
    case CMA_FIRST: return MRFROMP(v.empty() ? nullptr : v.front());
    case CMA_LAST: return MRFROMP(v.empty() ? nullptr : v.back());
    case CMA_NEXT:
    case CMA_PREV: {
      auto it = std::find(v.begin(), v.end(), ref);
      if (it == v.end()) return MRFROMLONG(static_cast<ULONG>(-1));
      if (cmd == CMA_NEXT) return MRFROMP(it + 1 == v.end() ? nullptr : *(it + 1));
      return MRFROMP(it == v.begin() ? nullptr : *(it - 1));
    }
    default: return MRFROMLONG(static_cast<ULONG>(-1));
  }
}

// Works as AllocRecords does, with columns linked through pNextFieldInfo and a partial chain
// returned when memory runs out.
MRESULT AllocFields(ContainerState* c, USHORT count) {
  if (count == 0) return nullptr;
  PFIELDINFO first = nullptr, prev = nullptr;
  for (USHORT i = 0; i < count; ++i) {
    auto* f = static_cast<PFIELDINFO>(std::calloc(1, sizeof(FIELDINFO)));
    if (!f) return MRFROMP(first);
    f->cb = sizeof(FIELDINFO);
    c->allocatedFields[f] = true;
    if (prev) prev->pNextFieldInfo = f;
    else first = f;
    prev = f;
  }
  return MRFROMP(first);
}

// Follows the same pattern as InsertRecords: it collects and checks the chain, finds the position,
// then inserts in one step and returns the new total.
MRESULT InsertFields(ContainerState* c, PFIELDINFO first, const FIELDINFOINSERT* fi) {
  if (!first || !fi || fi->cFieldInfoInsert == 0) return MRFROMSHORT(0);
  std::vector<PFIELDINFO> chain;
  PFIELDINFO f = first;
  for (ULONG i = 0; i < fi->cFieldInfoInsert; ++i) {
    if (!f || !c->allocatedFields.count(f)) return MRFROMSHORT(0);
    chain.push_back(f);
    f = f->pNextFieldInfo;
  }
  auto at = c->fields.end();
  uintptr_t order = reinterpret_cast<uintptr_t>(fi->pFieldInfoOrder);
  if (order == CMA_FIRST) at = c->fields.begin();
  else if (order != CMA_END) {
    auto it = std::find(c->fields.begin(), c->fields.end(), fi->pFieldInfoOrder);
    if (it == c->fields.end()) return MRFROMSHORT(0);
    at = it + 1;
  }
  c->fields.insert(at, chain.begin(), chain.end());
  // The column count is kept current at each insertion and removal, whereas the record count is
  // filled in when CM_QUERYCNRINFO asks.
  c->info.cFields = static_cast<ULONG>(c->fields.size());
  return MRFROMSHORT(c->fields.size());
}

// Copies the members selected by the mask and leaves the rest. The size and the record and column
// counts have no branch here, so a program cannot overwrite them.
void SetInfo(ContainerState* c, const CNRINFO* in, ULONG mask) {
  CNRINFO& i = c->info;
  if (mask & CMA_PSORTRECORD) i.pSortRecord = in->pSortRecord;
  if (mask & CMA_PFIELDINFOLAST) i.pFieldInfoLast = in->pFieldInfoLast;
  if (mask & CMA_PFIELDINFOOBJECT) i.pFieldInfoObject = in->pFieldInfoObject;
  // The pointer is stored, not the text, so the program's title string must stay valid while it is
  // set.
  if (mask & CMA_CNRTITLE) i.pszCnrTitle = in->pszCnrTitle;
  // The attributes are replaced as a whole, not merged: passing CV_DETAIL alone drops the CV_ICON
  // set at creation.
  if (mask & CMA_FLWINDOWATTR) i.flWindowAttr = in->flWindowAttr;
  if (mask & CMA_PTLORIGIN) i.ptlOrigin = in->ptlOrigin;
  if (mask & CMA_DELTA) i.cDelta = in->cDelta;
  if (mask & CMA_SLBITMAPORICON) i.slBitmapOrIcon = in->slBitmapOrIcon;
  if (mask & CMA_SLTREEBITMAPORICON) i.slTreeBitmapOrIcon = in->slTreeBitmapOrIcon;
  if (mask & CMA_TREEBITMAP) {
    i.hbmExpanded = in->hbmExpanded;
    i.hbmCollapsed = in->hbmCollapsed;
  }
  if (mask & CMA_TREEICON) {
    i.hptrExpanded = in->hptrExpanded;
    i.hptrCollapsed = in->hptrCollapsed;
  }
  if (mask & CMA_CYLINESPACING) i.cyLineSpacing = in->cyLineSpacing;
  if (mask & CMA_CXTREEINDENT) i.cxTreeIndent = in->cxTreeIndent;
  if (mask & CMA_CXTREELINE) i.cxTreeLine = in->cxTreeLine;
  if (mask & CMA_XVERTSPLITBAR) i.xVertSplitbar = in->xVertSplitbar;
}

// The user opens the record that reads `name` (Enter): the owner gets CN_ENTER.
void OpenRecord(HWND hwnd, const std::string& name) {
  // Filled in under the lock, but sent after the inner block has released it, so the owner is not
  // called with this lock held. The first record in inserted order whose text matches is the one
  // reported.
  NOTIFYRECORDENTER nre{hwnd, TRUE, nullptr};
  {
    auto lock = Lock();
    ContainerState* c = StateOf(hwnd);
    if (!c) return;
    for (PRECORDCORE r : c->records)
      if (c->RecordText(r) == name) {
        nre.pRecord = r;
        break;
      }
  }
  if (nre.pRecord) NotifyOwner(hwnd, CN_ENTER, MPFROMP(&nre));
}

// The record the person points at or moves to becomes the selected (and cursored) one; the
// owner hears CN_EMPHASIS when that changes. Index -1 leaves things as they are.
void SelectRecordForPerson(HWND hwnd, LONG index) {
  PRECORDCORE chosen = nullptr;
  {
    auto lock = Lock();
    ContainerState* c = StateOf(hwnd);
    if (!c || index < 0 || index >= static_cast<LONG>(c->records.size())) return;
    chosen = c->records[static_cast<size_t>(index)];
    // A record that is already selected causes no second CN_EMPHASIS, for instance when End is
    // pressed on the last record.
    if (chosen->flRecordAttr & CRA_SELECTED) return;
    // Both bits are cleared on every record first, which leaves a single selection even if the
    // program had marked several.
    for (PRECORDCORE r : c->records) r->flRecordAttr &= ~(CRA_SELECTED | CRA_CURSORED);
    chosen->flRecordAttr |= CRA_SELECTED | CRA_CURSORED;
  }
  NOTIFYRECORDEMPHASIS nre{hwnd, chosen, CRA_SELECTED};
  NotifyOwner(hwnd, CN_EMPHASIS, MPFROMP(&nre));
}

// The person opens record `index` (double click, Enter): as the script's "open" does.
void OpenForPerson(HWND hwnd, LONG index) {
  // The text and the window id are copied out under the lock because the step is reported and the
  // record opened after its release.
  std::string name;
  ULONG id;
  {
    auto lock = Lock();
    Window* w = FindWindow(hwnd);
    ContainerState* c = StateOf(hwnd);
    if (!c || index < 0 || index >= static_cast<LONG>(c->records.size())) return;
    name = c->RecordText(c->records[static_cast<size_t>(index)]);
    id = w->id;
  }
  TellPersonStep("open " + std::to_string(id) + " " + name);
  OpenRecord(hwnd, name);
}

// The record under a point of the container (-1: none).
LONG RecordUnder(HWND hwnd, MPARAM where) {
  auto lock = Lock();
  Window* w = FindWindow(hwnd);
  if (!w || !w->control) return -1;
  ControlLook look;
  w->control->look(look);
  // The casts to SHORT keep the sign of the coordinates: a low word of 0xFFFF is -1, not 65535.
  return ContainerRecordAt(look, w->cx, w->cy, static_cast<SHORT>(SHORT1FROMMP(where)),
                           static_cast<SHORT>(SHORT2FROMMP(where)));
}

// Gives the first selected record in inserted order, since the program can mark several through
// CM_SETRECORDEMPHASIS, or -1 when none is.
LONG SelectedRecord(HWND hwnd) {
  auto lock = Lock();
  ContainerState* c = StateOf(hwnd);
  if (!c) return -1;
  for (size_t i = 0; i < c->records.size(); ++i)
    if (c->records[i]->flRecordAttr & CRA_SELECTED) return static_cast<LONG>(i);
  return -1;
}

LONG RecordCount(HWND hwnd) {
  auto lock = Lock();
  ContainerState* c = StateOf(hwnd);
  return c ? static_cast<LONG>(c->records.size()) : 0;
}

// A press selects the record under the pointer; a double click opens it.
MRESULT ContainerMouse(HWND hwnd, ULONG msg, MPARAM mp1) {
  // Button releases, and mouse messages to a disabled container, are answered as handled and
  // change nothing.
  if (msg == WM_BUTTON1UP || (WinQueryWindowULong(hwnd, QWL_STYLE) & WS_DISABLED)) return MRFROMSHORT(TRUE);
  if (WinQueryFocus(HWND_DESKTOP) != hwnd) WinSetFocus(HWND_DESKTOP, hwnd);
  const LONG index = RecordUnder(hwnd, mp1);
  // Over no record the index is -1, which this call and OpenForPerson both ignore, so such a press
  // does no more than take the focus.
  SelectRecordForPerson(hwnd, index);
  if (msg == WM_BUTTON1DBLCLK) OpenForPerson(hwnd, index);
  return MRFROMSHORT(TRUE);
}

// Up and Down move the selection, Home and End to the ends; Enter opens the selected record.
MRESULT ContainerKey(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  const USHORT flags = CHARMSG_FS(mp1);
  // Key releases and keys without a virtual key code become 0, which matches no case and goes on
  // to the default procedure.
  const USHORT key = (flags & KC_KEYUP) || !(flags & KC_VIRTUALKEY) ? 0 : CHARMSG_VKEY(mp2);
  const LONG at = SelectedRecord(hwnd), count = RecordCount(hwnd);
  switch (key) {
    case VK_UP: SelectRecordForPerson(hwnd, at < 0 ? 0 : std::max<LONG>(at - 1, 0)); return MRFROMSHORT(TRUE);
    // With nothing selected `at` is -1, so Down picks record 0. On the last of three records,
    // min(3, 2) stays at 2. In an empty container the result is -1, which is ignored.
    case VK_DOWN: SelectRecordForPerson(hwnd, std::min<LONG>(at + 1, count - 1)); return MRFROMSHORT(TRUE);
    case VK_HOME: SelectRecordForPerson(hwnd, 0); return MRFROMSHORT(TRUE);
    case VK_END: SelectRecordForPerson(hwnd, count - 1); return MRFROMSHORT(TRUE);
    case VK_NEWLINE:
    case VK_ENTER:
      // With nothing selected, Enter is passed to the default procedure instead of being consumed.
      if (at < 0) break;
      OpenForPerson(hwnd, at);
      return MRFROMSHORT(TRUE);
    default: break;
  }
  return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
}

}  // namespace

// True when the container shows a record reading `name` (lock held).
bool ContainerHasRecord(Window* w, const std::string& name) {
  // Compares the text as the current view reads it, so switching to the details view can change
  // the answer.
  auto* c = ControlOf<ContainerState>(w);
  if (!c) return false;
  for (PRECORDCORE r : c->records)
    if (c->RecordText(r) == name) return true;
  return false;
}

// Creation, mouse, keyboard and PMI_OPEN are handled before the lock is taken below, because their
// helpers take it themselves and release it before notifying the owner. The CM_ messages after
// that run with the lock held throughout.
MRESULT ContainerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CREATE) {
    auto state = std::make_unique<ContainerState>();
    auto* cs = static_cast<const CREATESTRUCT*>(PVOIDFROMMP(mp2));
    state->mini = (cs->flStyle & CCS_MINIRECORDCORE) != 0;
    state->info.cb = sizeof(CNRINFO);
    state->info.flWindowAttr = CV_ICON;
    auto lock = Lock();
    // The window owns the state from here; until this is done StateOf has nothing to find, and
    // messages go to the default procedure.
    FindWindow(hwnd)->control = std::move(state);
    return nullptr;
  }
  if (msg == WM_BUTTON1DOWN || msg == WM_BUTTON1UP || msg == WM_BUTTON1DBLCLK) return ContainerMouse(hwnd, msg, mp1);
  if (msg == WM_CHAR) return ContainerKey(hwnd, mp1, mp2);
  if (msg == PMI_OPEN) {
    auto* name = static_cast<std::string*>(PVOIDFROMMP(mp1));
    if (!(WinQueryWindowULong(hwnd, QWL_STYLE) & WS_DISABLED)) OpenRecord(hwnd, *name);
    // The sender hands over a heap-allocated string, which is deleted here even when the container
    // is disabled and nothing is opened.
    delete name;
    return nullptr;
  }
  auto lock = Lock();
  ContainerState* c = StateOf(hwnd);
  if (!c) {
    // The lock is released before the default procedure is called, here and in the switch's
    // default case.
    lock.unlock();
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
  switch (msg) {
    case CM_ALLOCRECORD: return AllocRecords(c, LONGFROMMP(mp1), SHORT1FROMMP(mp2));
    case CM_INSERTRECORD:
      return InsertRecords(c, static_cast<PRECORDCORE>(PVOIDFROMMP(mp1)),
                           static_cast<const RECORDINSERT*>(PVOIDFROMMP(mp2)));
    case CM_REMOVERECORD:
      return RemoveRecords(c, static_cast<PRECORDCORE*>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
    case CM_FREERECORD: {
      auto* list = static_cast<PRECORDCORE*>(PVOIDFROMMP(mp1));
      USHORT count = SHORT1FROMMP(mp2);
      if (!list) return MRFROMSHORT(FALSE);
      // The whole list is checked before anything is freed, so one bad entry leaves every record
      // intact. A record that is still inserted must be removed first.
      for (USHORT i = 0; i < count; ++i)
        if (c->Inserted(list[i]) || !c->Owns(list[i])) return MRFROMSHORT(FALSE);
      for (USHORT i = 0; i < count; ++i) FreeRecord(c, list[i]);
      return MRFROMSHORT(TRUE);
    }
    case CM_QUERYRECORD: return QueryRecord(c, static_cast<PRECORDCORE>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2));
    case CM_ALLOCDETAILFIELDINFO: return AllocFields(c, SHORT1FROMMP(mp1));
    case CM_INSERTDETAILFIELDINFO:
      return InsertFields(c, static_cast<PFIELDINFO>(PVOIDFROMMP(mp1)),
                          static_cast<const FIELDINFOINSERT*>(PVOIDFROMMP(mp2)));
    case CM_QUERYDETAILFIELDINFO: {
      auto& v = c->fields;
      USHORT cmd = SHORT1FROMMP(mp2);
      if (cmd == CMA_FIRST) return MRFROMP(v.empty() ? nullptr : v.front());
      if (cmd == CMA_LAST) return MRFROMP(v.empty() ? nullptr : v.back());
      auto it = std::find(v.begin(), v.end(), static_cast<PFIELDINFO>(PVOIDFROMMP(mp1)));
      if (it == v.end()) return MRFROMLONG(static_cast<ULONG>(-1));
      if (cmd == CMA_NEXT) return MRFROMP(it + 1 == v.end() ? nullptr : *(it + 1));
      return MRFROMP(it == v.begin() ? nullptr : *(it - 1));
    }
    case CM_REMOVEDETAILFIELDINFO: {
      auto* list = static_cast<PFIELDINFO*>(PVOIDFROMMP(mp1));
      USHORT count = SHORT1FROMMP(mp2), flags = SHORT2FROMMP(mp2);
      // A count of 0 selects every inserted column, copied because the loop changes the vector.
      // Listed columns that are not inserted are not refused, so with CMA_FREE this also frees
      // ones that were allocated but never inserted.
      std::vector<PFIELDINFO> gone = count == 0 ? c->fields : std::vector<PFIELDINFO>();
      for (USHORT i = 0; list && i < count; ++i) gone.push_back(list[i]);
      for (PFIELDINFO f : gone) {
        c->fields.erase(std::remove(c->fields.begin(), c->fields.end(), f), c->fields.end());
        // Only a pointer found in the ownership map is freed, so a column listed twice is freed
        // once.
        if ((flags & CMA_FREE) && c->allocatedFields.erase(f)) std::free(f);
      }
      c->info.cFields = static_cast<ULONG>(c->fields.size());
      return MRFROMSHORT(c->fields.size());
    }
    case CM_SETCNRINFO: {
      auto* in = static_cast<const CNRINFO*>(PVOIDFROMMP(mp1));
      if (!in) return MRFROMSHORT(FALSE);
      SetInfo(c, in, LONGFROMMP(mp2));
      return MRFROMSHORT(TRUE);
    }
    case CM_QUERYCNRINFO: {
      auto* out = static_cast<CNRINFO*>(PVOIDFROMMP(mp1));
      // The caller gives its buffer size in mp2. A smaller buffer receives just the leading bytes,
      // a larger one no more than the structure, and the number copied is returned.
      size_t n = std::min<size_t>(SHORT1FROMMP(mp2), sizeof(CNRINFO));
      if (!out) return MRFROMSHORT(0);
      c->info.cRecords = static_cast<ULONG>(c->records.size());
      std::memcpy(out, &c->info, n);
      return MRFROMSHORT(n);
    }
    case CM_SETRECORDEMPHASIS: {
      auto* r = static_cast<PRECORDCORE>(PVOIDFROMMP(mp1));
      if (!r || !c->Inserted(r)) return MRFROMSHORT(FALSE);
      ULONG attr = SHORT2FROMMP(mp2);
      // A nonzero low word sets the bits in the high word and zero clears them. Other records keep
      // their emphasis, and the owner is not notified from here.
      if (SHORT1FROMMP(mp2)) r->flRecordAttr |= attr;
      else r->flRecordAttr &= ~attr;
      return MRFROMSHORT(TRUE);
    }
    case CM_QUERYRECORDEMPHASIS: {
      ULONG attr = SHORT1FROMMP(mp2);  // the emphasis mask is the low word
      auto& v = c->records;
      // The search starts at the first record for null or CMA_FIRST, otherwise just after the
      // given one. With A and C selected among A, B, C, successive calls give A, then C, then
      // null. A record that is not inserted leaves the search at the end, which also gives null.
      auto it = v.begin();
      if (auto* after = static_cast<PRECORDCORE>(PVOIDFROMMP(mp1));
          after && after != reinterpret_cast<PRECORDCORE>(CMA_FIRST)) {
        it = std::find(v.begin(), v.end(), after);
        if (it != v.end()) ++it;
      }
      for (; it != v.end(); ++it)
        if ((*it)->flRecordAttr & attr) return MRFROMP(*it);
      return nullptr;
    }
    // These are acknowledged with TRUE and change nothing in the container's state.
    case CM_INVALIDATERECORD:
    case CM_INVALIDATEDETAILFIELDINFO:
    case CM_ARRANGE: return MRFROMSHORT(TRUE);
    default: lock.unlock(); return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace os2::pm
