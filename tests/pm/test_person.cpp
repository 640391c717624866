// A person at the screen (os2/pm/person.h) on a dialog from a template: the keyboard's focus
// paths, entry-field editing, where the mouse lands and the messages a click produces, the
// controls' mouse and keys, the modal rule, and the screen's serial number.
#include "os2/pm/person.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <semaphore>
#include <thread>

#include "os2/process.h"

#include "os2/pm/host_display.h"
#include "os2/pm/interactive.h"
#include "os2/pm/internal.h"
#include "os2/pm/render.h"
#include "tests/pm/pm_fixture.h"

using os2::pm::person::Key;
using pmtest::Log;

namespace {

constexpr ULONG PersonDialog = 740;
constexpr ULONG Next = 371, Back = 370, Exit = 258, One = 362, Two = 363, Agree = 361, Entry = 367, Drives = 368,
                Folders = 366, Arm = 369, Progress = 372, Licence = 360;

const ENTRYFDATA EntryData = {sizeof(ENTRYFDATA), 12, 0, 0};
const SLDCDATA ArmData = {sizeof(SLDCDATA), 11, 10, 0, 0};  // 10 steps of 10 pixels

constexpr ULONG Push = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// The tab stops in order: Next, Exit (Back is disabled), One, Two, Agree, Entry, Drives,
// Folders, Arm, Licence. Statics start the groups, as on the installer's pages.
const DLGITEMTEMPLATE PersonItems[] = {
    {WC_BUTTON, Next, "Next >>", 321, 5, 48, 12, Push | BS_DEFAULT, nullptr, 0, nullptr},
    {WC_BUTTON, Back, "<< Back", 275, 5, 46, 12, Push | WS_DISABLED, nullptr, 0, nullptr},
    {WC_BUTTON, Exit, "Exit Installation", 12, 5, 59, 12, Push, nullptr, 0, nullptr},
    {WC_STATIC, 373, nullptr, 10, 150, 120, 50, WS_VISIBLE | WS_GROUP | SS_GROUPBOX, nullptr, 0, nullptr},
    {WC_BUTTON, One, "One", 20, 180, 60, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON, nullptr, 0, nullptr},
    {WC_BUTTON, Two, "Two", 20, 165, 60, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON, nullptr, 0, nullptr},
    {WC_STATIC, 356, "Text", 10, 135, 100, 8, WS_VISIBLE | WS_GROUP | SS_TEXT, nullptr, 0, nullptr},
    {WC_BUTTON, Agree, "Agree", 10, 120, 100, 10, WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX, nullptr, 0,
     nullptr},
    {WC_ENTRYFIELD, Entry, "abc", 10, 100, 100, 8, WS_VISIBLE | WS_TABSTOP | ES_AUTOSCROLL | ES_MARGIN, nullptr, 0,
     &EntryData},
    {WC_COMBOBOX, Drives, "", 150, 150, 100, 50, WS_VISIBLE | WS_GROUP | WS_TABSTOP | CBS_DROPDOWNLIST, nullptr, 0,
     nullptr},
    {WC_CONTAINER, Folders, nullptr, 150, 40, 100, 60, WS_VISIBLE | WS_TABSTOP | CCS_SINGLESEL | CCS_READONLY, nullptr,
     0, nullptr},
    {WC_SLIDER, Arm, nullptr, 270, 150, 110, 12, WS_VISIBLE | WS_TABSTOP, nullptr, 0, &ArmData},
    {WC_SLIDER, Progress, nullptr, 270, 120, 110, 12, WS_VISIBLE | SLS_READONLY | SLS_RIBBONSTRIP, nullptr, 0,
     &ArmData},
    {WC_MLE, Licence, nullptr, 270, 40, 110, 60,
     WS_VISIBLE | WS_TABSTOP | MLS_READONLY | MLS_VSCROLL | MLS_BORDER | MLS_WORDWRAP, nullptr, 0, nullptr},
};
const DLGTEMPLATE PersonTemplate = {PersonDialog, "Installer", 0, 0,           395,
                                    224,          WS_VISIBLE,  FCF_TITLEBAR, "9.WarpSans",
                                    PersonItems,  std::size(PersonItems)};
const os2::pm::resources::Registrar PersonRegistrar({&PersonTemplate});

struct Record {
  RECORDCORE core;
};
char g_folders[3][8] = {"..", "OS2", "TOOLS"};
bool g_modal = false;  // the dialog runs in WinDlgBox: a command ends it

// What the dialog held when a command ended it.
struct Final {
  ULONG one = 0, two = 0, agree = 0;
  std::string entry;
  LONG drive = -1;
  bool operator==(const Final&) const = default;
};
Final g_final;

Final Snapshot(HWND d) {
  Final f;
  f.one = SHORT1FROMMR(WinSendDlgItemMsg(d, One, BM_QUERYCHECK, MPVOID, MPVOID));
  f.two = SHORT1FROMMR(WinSendDlgItemMsg(d, Two, BM_QUERYCHECK, MPVOID, MPVOID));
  f.agree = SHORT1FROMMR(WinSendDlgItemMsg(d, Agree, BM_QUERYCHECK, MPVOID, MPVOID));
  char text[32];
  WinQueryDlgItemText(d, Entry, sizeof text, text);
  f.entry = text;
  f.drive = static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(d, Drives, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
  return f;
}

void FillControls(HWND dialog) {
  for (const char* drive : {"Drive C:", "Drive D:", "Drive E:"})
    WinSendDlgItemMsg(dialog, Drives, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(drive));
  HWND cnr = WinWindowFromID(dialog, Folders);
  CNRINFO info{};
  info.flWindowAttr = CV_TEXT;
  WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_FLWINDOWATTR));
  auto* first = static_cast<Record*>(PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(0), MPFROMSHORT(3))));
  Record* r = first;
  for (auto& name : g_folders) {
    r->core.pszIcon = r->core.pszName = r->core.pszText = name;
    r = reinterpret_cast<Record*>(r->core.preccNextRecord);
  }
  RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMA_TOP, 3};
  WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(first), MPFROMP(&ri));
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "Line " + std::to_string(i) + "\n";
  WinSetDlgItemText(dialog, Licence, text.c_str());
}

MRESULT PersonDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: FillControls(hwnd); return MRFROMSHORT(FALSE);
    case WM_CONTROL:
      Log().add("control " + std::to_string(SHORT1FROMMP(mp1)) + " " + std::to_string(SHORT2FROMMP(mp1)));
      if (SHORT2FROMMP(mp1) == CN_ENTER) {
        auto* enter = static_cast<NOTIFYRECORDENTER*>(PVOIDFROMMP(mp2));
        Log().add(std::string("enter ") + (enter && enter->pRecord ? enter->pRecord->pszIcon : "?"));
      }
      return nullptr;
    case WM_COMMAND:
      Log().add("command " + std::to_string(SHORT1FROMMP(mp1)));
      if (g_modal) {
        g_final = Snapshot(hwnd);
        WinDismissDlg(hwnd, SHORT1FROMMP(mp1));
      }
      return nullptr;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The messages of the person's input as the windows' procedures handled them, named by the
// window's id: the table a click or a key is checked against.
std::string TraceName(ULONG msg) {
  switch (msg) {
    case WM_BUTTON1DOWN: return "WM_BUTTON1DOWN";
    case WM_BUTTON1UP: return "WM_BUTTON1UP";
    case WM_BUTTON1DBLCLK: return "WM_BUTTON1DBLCLK";
    case WM_SETFOCUS: return "WM_SETFOCUS";
    case WM_CHAR: return "WM_CHAR";
    case WM_COMMAND: return "WM_COMMAND";
    case WM_CONTROL: return "WM_CONTROL";
    default: return {};
  }
}

class Person : public pmtest::PmTest {
 protected:
  void SetUp() override {
    PmTest::SetUp();
    g_modal = false;
    dialog_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, PersonDlgProc, NULLHANDLE, PersonDialog, nullptr);
    ASSERT_NE(dialog_, 0u);
    Log().take();
  }
  void TearDown() override {
    if (dialog_) WinDestroyWindow(dialog_);
    os2::pm::SetPersonStepsForTesting({});
    PmTest::TearDown();
  }

  // Handles what the person's input posted, and what that posted in turn.
  void Pump() {
    QMSG q;
    while (WinPeekMsg(hab_, &q, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab_, &q);
  }
  void Press(Key key, bool shift = false) {
    os2::pm::person::KeyStroke(key, shift);
    Pump();
  }
  void Type(const std::string& text) {
    os2::pm::person::Typed(text);
    Pump();
  }
  HWND Item(ULONG id) const { return WinWindowFromID(dialog_, id); }
  ULONG FocusId() const {
    HWND f = WinQueryFocus(HWND_DESKTOP);
    return f ? WinQueryWindowUShort(f, QWS_ID) : 0;
  }
  ULONG Checked(ULONG id) const { return SHORT1FROMMR(WinSendDlgItemMsg(dialog_, id, BM_QUERYCHECK, MPVOID, MPVOID)); }
  std::string Text(ULONG id) const {
    char buffer[64];
    WinQueryDlgItemText(dialog_, id, sizeof buffer, buffer);
    return buffer;
  }

 public:
  // The screen point at (dx, dy) from the control's lower-left corner; negative: from the
  // right or upper edge, -1 being the last pixel.
  static POINTL At(HWND control, LONG dx, LONG dy) {
    SWP swp;
    WinQueryWindowPos(control, &swp);
    POINTL p{swp.x + (dx < 0 ? swp.cx + dx : dx), swp.y + (dy < 0 ? swp.cy + dy : dy)};
    for (HWND parent = WinQueryWindow(control, QW_PARENT); parent && parent != HWND_DESKTOP;
         parent = WinQueryWindow(parent, QW_PARENT)) {
      WinQueryWindowPos(parent, &swp);
      p.x += swp.x;
      p.y += swp.y;
    }
    return p;
  }
  static POINTL Centre(HWND control) {
    SWP swp;
    WinQueryWindowPos(control, &swp);
    return At(control, swp.cx / 2, swp.cy / 2);
  }

 protected:
  void Click(POINTL p) {
    ClickAt(p);
    Pump();
  }
  // A click from inside the program's own wait (the idle hook): its loop handles it.
  static void ClickAt(POINTL p) {
    os2::pm::person::PointerButton(p.x, p.y, true);
    os2::pm::person::PointerButton(p.x, p.y, false);
  }
  void DoubleClick(POINTL p) {
    os2::pm::person::PointerButton(p.x, p.y, true);
    os2::pm::person::PointerButton(p.x, p.y, false);
    os2::pm::person::PointerDoubleClick(p.x, p.y);
    os2::pm::person::PointerButton(p.x, p.y, false);
    Pump();
  }
  // Records the input messages the windows handle as "ID MESSAGE" (the dialog as "dialog"),
  // with the focus messages' direction and the commands' ids.
  void TraceInput() {
    trace_.clear();
    const HWND dialog = dialog_;
    os2::pm::SetMessageTraceForTesting([this, dialog](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
      std::string name = TraceName(msg);
      if (name.empty()) return;
      std::string who = hwnd == dialog ? "dialog" : std::to_string(WinQueryWindowUShort(hwnd, QWS_ID));
      if (msg == WM_SETFOCUS) name += SHORT1FROMMP(mp2) ? " gain" : " lose";
      if (msg == WM_COMMAND) name += " " + std::to_string(SHORT1FROMMP(mp1));
      if (msg == WM_CONTROL) name += " " + std::to_string(SHORT1FROMMP(mp1)) + ":" + std::to_string(SHORT2FROMMP(mp1));
      trace_.push_back(who + " " + name);
    });
  }
  std::vector<std::string> TakeTrace() { return std::move(trace_); }

  HWND dialog_ = 0;
  std::vector<std::string> trace_;
};

// The point of list item `index` of a combo box whose list is shown.
POINTL ComboItem(HWND combo, LONG index) {
  SWP swp;
  WinQueryWindowPos(combo, &swp);
  for (LONG y = swp.cy - 1; y >= 0; --y)
    if (os2::pm::ListItemAt(true, swp.cy, y) == index) return Person::At(combo, 10, y);
  ADD_FAILURE() << "no item " << index;
  return {0, 0};
}

// The point of record `index` of a container in the text view: rows from the top.
POINTL RecordRow(HWND cnr, LONG index) {
  SWP swp;
  WinQueryWindowPos(cnr, &swp);
  os2::pm::ControlLook look;
  look.view = CV_TEXT;
  look.records.resize(3);
  for (LONG y = swp.cy - 1; y >= 0; --y)
    if (os2::pm::ContainerRecordAt(look, swp.cx, swp.cy, 10, y) == index) return Person::At(cnr, 10, y);
  ADD_FAILURE() << "no record " << index;
  return {0, 0};
}

// ---- focus and the dialog keyboard ----------------------------------------------------------

struct KeyCase {
  const char* what;
  std::vector<std::pair<Key, bool>> keys;  // key, shift
  ULONG focus;
  std::vector<ULONG> checked;  // One, Two, Agree afterwards
};

TEST_F(Person, KeysMoveTheFocusThroughTabStopsAndGroups) {
  const KeyCase cases[] = {
      {"first focus: the first tab stop", {}, Next, {0, 0, 0}},
      {"Tab passes the disabled button", {{Key::Tab, false}}, Exit, {0, 0, 0}},
      {"Tab reaches the radio buttons", {{Key::Tab, false}, {Key::Tab, false}}, One, {0, 0, 0}},
      {"Shift+Tab wraps to the last tab stop", {{Key::Tab, true}}, Licence, {0, 0, 0}},
      {"Tab wraps to the first", {{Key::Tab, true}, {Key::Tab, false}}, Next, {0, 0, 0}},
      {"Down moves inside the group and checks", {{Key::Tab, false}, {Key::Tab, false}, {Key::Down, false}}, Two,
       {0, 1, 0}},
      {"Down wraps inside the group, past its group box",
       {{Key::Tab, false}, {Key::Tab, false}, {Key::Down, false}, {Key::Down, false}},
       One,
       {1, 0, 0}},
      {"Up wraps the other way", {{Key::Tab, false}, {Key::Tab, false}, {Key::Up, false}}, Two, {0, 1, 0}},
      {"Space toggles the focused check box",
       {{Key::Tab, false}, {Key::Tab, false}, {Key::Tab, false}, {Key::Tab, false}, {Key::Space, false}},
       Agree,
       {0, 0, 1}},
      {"Space twice toggles it back",
       {{Key::Tab, false}, {Key::Tab, false}, {Key::Tab, false}, {Key::Tab, false}, {Key::Space, false},
        {Key::Space, false}},
       Agree,
       {0, 0, 0}},
      {"an arrow moves on to the entry field in the check box's group",
       {{Key::Tab, true}, {Key::Tab, true}, {Key::Tab, true}, {Key::Tab, true}, {Key::Tab, true}, {Key::Tab, true},
        {Key::Down, false}},
       Entry,
       {0, 0, 0}},
  };
  for (const KeyCase& c : cases) {
    WinDestroyWindow(dialog_);
    dialog_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, PersonDlgProc, NULLHANDLE, PersonDialog, nullptr);
    for (auto [key, shift] : c.keys) Press(key, shift);
    EXPECT_EQ(FocusId(), c.focus) << c.what;
    EXPECT_EQ((std::vector<ULONG>{Checked(One), Checked(Two), Checked(Agree)}), c.checked) << c.what;
  }
}

TEST_F(Person, FocusMovesWithSetFocusMessagesToBothWindows) {
  TraceInput();
  Press(Key::Tab);
  // The button passes the key to its dialog, whose Tab moves the focus.
  EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"371 WM_SETFOCUS lose", "258 WM_SETFOCUS gain", "dialog WM_CHAR",
                                                   "371 WM_CHAR"}));
}

// A procedure that sets the focus itself and says so keeps it; the transcript names the
// control that has it.
MRESULT FocusOnEntryProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    FillControls(hwnd);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, Entry));
    return MRFROMSHORT(TRUE);
  }
  return PersonDlgProc(hwnd, msg, mp1, mp2);
}

TEST_F(Person, TheDialogsChoiceOfFirstFocusStandsAndTheTranscriptShowsIt) {
  os2::pm::UseScriptText("expect 740\nclick 258\n");
  g_modal = true;
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, FocusOnEntryProc, NULLHANDLE, PersonDialog, nullptr), Exit);
  auto dialogs = pmtest::LinesWith(TranscriptLines(), "\"event\":\"dialog\"");
  ASSERT_FALSE(dialogs.empty());
  const std::string& d = dialogs.front();
  const size_t entry = d.find("{\"id\":367,");
  ASSERT_NE(entry, std::string::npos);
  EXPECT_NE(d.substr(entry, d.find('}', entry) - entry).find("\"focus\":true"), std::string::npos) << d;
  EXPECT_EQ(d.find("\"focus\":true"), d.rfind("\"focus\":true")) << "one control has the focus";
}

// Enter presses the focused push button, else the default one; Escape is DID_CANCEL.
TEST_F(Person, EnterAndEscapeInADialog) {
  Press(Key::Tab);  // Exit has the focus
  Press(Key::Enter);
  EXPECT_EQ(Log().take(), std::vector<std::string>{"command 258"});
  Press(Key::Tab);  // One: no push button has the focus, the default one answers
  Press(Key::Enter);
  EXPECT_EQ(Log().take(), std::vector<std::string>{"command 371"});
  Press(Key::Escape);
  EXPECT_EQ(Log().take(), std::vector<std::string>{"command 2"});
}

// ---- the entry field ------------------------------------------------------------------------

struct Stroke {
  Key key;
  bool shift = false;
  const char* typed = nullptr;  // instead of the key
};

struct EditCase {
  const char* what;
  const char* start;
  std::vector<Stroke> strokes;
  const char* text;
  USHORT selFrom, selTo;  // EM_QUERYSEL afterwards
};

TEST_F(Person, EntryFieldEditing) {
  const Key Any = Key::Space;
  const EditCase cases[] = {
      {"typing at the end", "abc", {{Any, false, "de"}}, "abcde", 5, 5},
      {"Home, then typing", "abc", {{Key::Home}, {Any, false, "x"}}, "xabc", 1, 1},
      {"Left moves the caret", "abc", {{Key::Left}, {Key::Left}, {Any, false, "-"}}, "a-bc", 2, 2},
      {"Right stops at the end", "ab", {{Key::Right}, {Key::Right}, {Any, false, "!"}}, "ab!", 3, 3},
      {"Backspace before the caret", "abc", {{Key::Backspace}, {Key::Backspace}}, "a", 1, 1},
      {"Backspace at the start does nothing", "abc", {{Key::Home}, {Key::Backspace}}, "abc", 0, 0},
      {"Delete after the caret", "abc", {{Key::Home}, {Key::Delete}}, "bc", 0, 0},
      {"Shift+Right selects", "abcd", {{Key::Home}, {Key::Right}, {Key::Right, true}, {Key::Right, true}}, "abcd", 1, 3},
      {"typing replaces the selection", "abcd", {{Key::Home}, {Key::Right}, {Key::Right, true}, {Any, false, "Z"}},
       "aZcd", 2, 2},
      {"Shift+Home and Delete clear the text", "abc", {{Key::Home, true}, {Key::Delete}}, "", 0, 0},
      {"Left ends a selection at its start", "abcd", {{Key::Home, true}, {Key::Left}}, "abcd", 0, 0},
      {"Space types a blank", "a", {{Key::Space}}, "a ", 2, 2},
      {"a typed backspace is the key", "abc", {{Any, false, "x\b\by"}}, "aby", 3, 3},
      {"the limit refuses what does not fit", "abcdefghij", {{Any, false, "klmn"}}, "abcdefghijkl", 12, 12},
      {"over the limit a selection is still replaced", "abcdefghijkl", {{Key::Left, true}, {Any, false, "X"}},
       "abcdefghijkX", 12, 12},
  };
  HWND entry = Item(Entry);
  for (const EditCase& c : cases) {
    WinSetWindowText(entry, c.start);
    WinSetFocus(HWND_DESKTOP, entry);
    for (const Stroke& s : c.strokes) {
      if (s.typed) Type(s.typed);
      else Press(s.key, s.shift);
    }
    EXPECT_EQ(Text(Entry), c.text) << c.what;
    const MRESULT sel = WinSendMsg(entry, EM_QUERYSEL, MPVOID, MPVOID);
    EXPECT_EQ(SHORT1FROMMR(sel), c.selFrom) << c.what;
    EXPECT_EQ(SHORT2FROMMR(sel), c.selTo) << c.what;
  }
}

TEST_F(Person, EntryFieldTellsItsOwnerAndIgnoresTypingWhenReadOnly) {
  HWND entry = Item(Entry);
  WinSetFocus(HWND_DESKTOP, entry);
  Log().take();
  Type("d");
  EXPECT_EQ(Log().take(), std::vector<std::string>{"control 367 4"});  // EN_CHANGE
  WinSendMsg(entry, EM_SETREADONLY, MPFROMSHORT(TRUE), MPVOID);
  Type("e");
  Press(Key::Backspace);
  Press(Key::Home);
  EXPECT_EQ(Text(Entry), "abcd");
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(entry, EM_QUERYSEL, MPVOID, MPVOID)), 0u);  // moving still works
  EXPECT_TRUE(Log().take().empty());
}

// Tab into an entry field selects its text, so that typing replaces it.
TEST_F(Person, TabbingIntoAnEntryFieldSelectsItsText) {
  for (int i = 0; i < 5; ++i) Press(Key::Tab);
  ASSERT_EQ(FocusId(), Entry);
  Type("new");
  EXPECT_EQ(Text(Entry), "new");
}

TEST_F(Person, AClickPlacesTheCaret) {
  HWND entry = Item(Entry);
  Click(At(entry, 2, 4));  // left of the first character
  EXPECT_EQ(FocusId(), Entry);
  Type("<");
  Click(At(entry, -3, 4));  // right of the last
  Type(">");
  EXPECT_EQ(Text(Entry), "<abc>");
}

// A text longer than the field scrolls with the caret: a click at the field's left edge then
// lands inside the text, and Home brings its start back.
TEST_F(Person, ALongTextScrollsWithTheCaret) {
  HWND entry = Item(Entry);
  WinSendMsg(entry, EM_SETTEXTLIMIT, MPFROMSHORT(80), MPVOID);
  WinSetWindowText(entry, "");
  WinSetFocus(HWND_DESKTOP, entry);
  Type(std::string(60, 'W'));
  Click(At(entry, 2, 4));
  Type("<");
  const std::string text = Text(Entry);
  ASSERT_EQ(text.size(), 61u);
  EXPECT_GT(text.find('<'), 0u) << "the field shows the end of its text";
  Press(Key::Home);
  Click(At(entry, 2, 4));
  Type(">");
  EXPECT_EQ(Text(Entry)[0], '>');
}

// ---- where the mouse lands, and what a click sends ------------------------------------------

TEST_F(Person, AClickOnAPushButtonPressesOnTheWayDownAndCommandsOnTheWayUp) {
  TraceInput();
  const POINTL p = Centre(Item(Exit));
  os2::pm::person::PointerButton(p.x, p.y, true);
  Pump();
  EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dialog_, Exit, BM_QUERYHILITE, MPVOID, MPVOID)), TRUE);
  os2::pm::person::PointerButton(p.x, p.y, false);
  Pump();
  EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dialog_, Exit, BM_QUERYHILITE, MPVOID, MPVOID)), FALSE);
  EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"371 WM_SETFOCUS lose", "258 WM_SETFOCUS gain",
                                                   "258 WM_BUTTON1DOWN", "258 WM_BUTTON1UP", "dialog WM_COMMAND 258"}));
  EXPECT_EQ(FocusId(), Exit);
}

TEST_F(Person, AReleaseOutsideTheButtonLetsItGoWithoutACommand) {
  const POINTL p = Centre(Item(Exit));
  os2::pm::person::PointerButton(p.x, p.y, true);
  os2::pm::person::PointerButton(p.x, p.y + 100, false);
  Pump();
  EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dialog_, Exit, BM_QUERYHILITE, MPVOID, MPVOID)), FALSE);
  EXPECT_TRUE(Log().take().empty());
}

TEST_F(Person, AClickOnACheckBoxTogglesItAndTellsTheOwner) {
  TraceInput();
  Click(Centre(Item(Agree)));
  EXPECT_EQ(Checked(Agree), 1u);
  EXPECT_EQ(TakeTrace(),
            (std::vector<std::string>{"371 WM_SETFOCUS lose", "361 WM_SETFOCUS gain", "361 WM_BUTTON1DOWN",
                                      "dialog WM_CONTROL 361:1", "361 WM_BUTTON1UP"}));
  Click(Centre(Item(Agree)));
  EXPECT_EQ(Checked(Agree), 0u);
  Click(Centre(Item(Two)));
  Click(Centre(Item(One)));
  EXPECT_EQ(Checked(One), 1u);
  EXPECT_EQ(Checked(Two), 0u);
}

struct HitCase {
  const char* what;
  POINTL point;
  const char* window;  // the "ID" (or "dialog") that gets WM_BUTTON1DOWN; empty: none
};

TEST_F(Person, TheButtonMessageGoesToTheEnabledWindowUnderThePointer) {
  const HitCase cases[] = {
      {"a push button", Centre(Item(Next)), "371"},
      {"a disabled button: its dialog", Centre(Item(Back)), "dialog"},
      {"a group box's empty middle: the dialog, not the group box", At(Item(373), 5, 5), "dialog"},
      {"the desktop", {1000, 760}, ""},
  };
  for (const HitCase& c : cases) {
    TraceInput();
    os2::pm::person::PointerButton(c.point.x, c.point.y, true);
    os2::pm::person::PointerButton(c.point.x, c.point.y, false);
    Pump();
    std::vector<std::string> downs;
    for (const std::string& t : TakeTrace())
      if (t.find("WM_BUTTON1DOWN") != std::string::npos) downs.push_back(t.substr(0, t.find(' ')));
    EXPECT_EQ(downs, c.window[0] ? std::vector<std::string>{c.window} : std::vector<std::string>{}) << c.what;
  }
  // The static's group box is there, under the point: the system's own hit test finds it.
  POINTL inDialog = At(Item(373), 5, 5);
  SWP swp;
  WinQueryWindowPos(dialog_, &swp);
  inDialog.x -= swp.x;
  inDialog.y -= swp.y;
  EXPECT_EQ(WinWindowFromPoint(dialog_, &inDialog, TRUE), Item(373));
}

TEST_F(Person, TheMouseMessageCarriesWindowCoordinates) {
  std::vector<std::pair<LONG, LONG>> points;
  os2::pm::SetMessageTraceForTesting([&](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    if (msg == WM_BUTTON1DOWN)
      points.emplace_back(static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1)));
  });
  Click(At(Item(Next), 7, 3));
  EXPECT_EQ(points, (std::vector<std::pair<LONG, LONG>>{{7, 3}}));
}

// While a message box runs its loop, the dialog below it gets nothing; the box's buttons work.
TEST_F(Person, AModalMessageBoxTakesTheInputFromTheWindowsBelowIt) {
  TraceInput();
  int idle = 0;
  std::vector<std::string> underBox;
  os2::pm::SetIdleHookForTesting([&] {
    switch (idle++) {
      case 0: {
        Click(Centre(Item(Exit)));  // the dialog, outside the box
        os2::pm::person::KeyStroke(Key::Tab, false);
        underBox = TakeTrace();
        HWND box = os2::pm::ActiveModalWindow();
        const POINTL no = Centre(WinWindowFromID(box, MBID_NO));
        os2::pm::person::PointerButton(no.x, no.y, true);
        os2::pm::person::PointerButton(no.x, no.y, false);
        return true;
      }
      default: return false;
    }
  });
  const ULONG answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Delete?", "Installer", 0, MB_YESNO);
  EXPECT_EQ(answer, static_cast<ULONG>(MBID_NO));
  for (const std::string& t : underBox)
    EXPECT_EQ(t.find("258"), std::string::npos) << "the dialog below got " << t;
  EXPECT_TRUE(Log().take().empty());
}

struct BoxKeyCase {
  ULONG style;
  std::vector<Key> keys;
  ULONG answer;
};

// A box starts with the focus on its default button: Enter answers with it, Tab moves on,
// Escape answers Cancel where there is one (and is ignored where the box has no close).
TEST_F(Person, MessageBoxKeys) {
  const BoxKeyCase cases[] = {
      {MB_YESNO, {Key::Enter}, MBID_YES},
      {MB_YESNO | MB_DEFBUTTON2, {Key::Enter}, MBID_NO},
      {MB_YESNO, {Key::Tab, Key::Enter}, MBID_NO},
      {MB_YESNO, {Key::Tab, Key::Space}, MBID_NO},
      {MB_OKCANCEL, {Key::Escape}, MBID_CANCEL},
      {MB_OK, {Key::Escape}, MBID_OK},
      {MB_YESNO, {Key::Escape, Key::Enter}, MBID_YES},
  };
  for (const BoxKeyCase& c : cases) {
    size_t next = 0;
    os2::pm::SetIdleHookForTesting([&] {
      if (next >= c.keys.size()) return false;
      os2::pm::person::KeyStroke(c.keys[next++], false);
      return true;
    });
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Text", "Caption", 0, c.style), c.answer)
        << "style " << c.style << ", " << c.keys.size() << " keys";
  }
}

// A modal dialog played by the keyboard alone, as a person would: the closing Enter presses
// the default button and ends the dialog.
TEST_F(Person, AModalDialogByTheKeyboardAlone) {
  WinDestroyWindow(dialog_);
  dialog_ = 0;
  g_modal = true;
  // Exit, One, Down to Two, Agree (Space), the entry field (its text selected, End keeps it),
  // Backspace, Enter on the default button.
  const std::vector<std::pair<Key, bool>> keys = {{Key::Tab, false}, {Key::Tab, false},  {Key::Down, false},
                                                  {Key::Tab, false}, {Key::Space, false}, {Key::Tab, false},
                                                  {Key::End, false}, {Key::Backspace, false}, {Key::Enter, false}};
  size_t next = 0;
  ULONG two = 0, agree = 0;
  std::string entry;
  os2::pm::SetIdleHookForTesting([&] {
    HWND d = os2::pm::ActiveModalWindow();
    if (next == keys.size() - 1) {
      two = SHORT1FROMMR(WinSendDlgItemMsg(d, Two, BM_QUERYCHECK, MPVOID, MPVOID));
      agree = SHORT1FROMMR(WinSendDlgItemMsg(d, Agree, BM_QUERYCHECK, MPVOID, MPVOID));
      char text[16];
      WinQueryDlgItemText(d, Entry, sizeof text, text);
      entry = text;
    }
    if (next >= keys.size()) return false;
    os2::pm::person::KeyStroke(keys[next].first, keys[next].second);
    ++next;
    return true;
  });
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, PersonDlgProc, NULLHANDLE, PersonDialog, nullptr), Next);
  EXPECT_EQ(two, 1u);
  EXPECT_EQ(agree, 1u);
  EXPECT_EQ(entry, "ab");
}

TEST_F(Person, CloseActiveClosesTheModalWindowAsItsTitleBarWould) {
  WinDestroyWindow(dialog_);
  dialog_ = 0;
  g_modal = true;
  bool closed = false;
  os2::pm::SetIdleHookForTesting([&] {
    if (closed) return false;
    closed = true;
    os2::pm::person::CloseActive();
    return true;
  });
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, PersonDlgProc, NULLHANDLE, PersonDialog, nullptr),
            static_cast<ULONG>(DID_CANCEL));
}

// ---- the other controls -------------------------------------------------------------------

TEST_F(Person, AComboBoxDropsItsListAndAClickOnAnItemSelectsIt) {
  HWND combo = Item(Drives);
  const POINTL field = At(combo, 10, -4);
  const POINTL item1 = ComboItem(combo, 1);
  // With its list closed, the combo box is only its field: below it lies the dialog.
  EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, const_cast<POINTL*>(&item1), TRUE), dialog_);
  Click(field);
  EXPECT_EQ(FocusId(), Drives);
  EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, const_cast<POINTL*>(&item1), TRUE), combo);
  Log().take();
  Click(item1);
  EXPECT_EQ(Text(Drives), "Drive D:");
  EXPECT_EQ(Log().take(), (std::vector<std::string>{"control 368 4", "control 368 1"}));  // CBN_LBSELECT, EFCHANGE
  EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, const_cast<POINTL*>(&item1), TRUE), dialog_) << "the list closed";
  Press(Key::Down);
  EXPECT_EQ(Text(Drives), "Drive E:");
  Press(Key::Down);  // the last item stays
  EXPECT_EQ(Text(Drives), "Drive E:");
  Press(Key::Up);
  Press(Key::Up);
  EXPECT_EQ(Text(Drives), "Drive C:");
  // A click on the field and one outside: the list closes with the focus.
  Click(field);
  Click(Centre(Item(Exit)));
  EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, const_cast<POINTL*>(&item1), TRUE), dialog_);
}

TEST_F(Person, TheContainerSelectsOnAClickAndOpensOnADoubleClickOrEnter) {
  HWND cnr = Item(Folders);
  const POINTL row1 = RecordRow(cnr, 1);
  Click(row1);
  auto* selected = static_cast<PRECORDCORE>(
      PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYRECORDEMPHASIS, MPFROMP(CMA_FIRST), MPFROMSHORT(CRA_SELECTED))));
  ASSERT_NE(selected, nullptr);
  EXPECT_STREQ(selected->pszIcon, "OS2");
  EXPECT_EQ(Log().take(), std::vector<std::string>{"control 366 108"});  // CN_EMPHASIS
  DoubleClick(row1);
  EXPECT_EQ(Log().take(), (std::vector<std::string>{"control 366 106", "enter OS2"}));
  Press(Key::Down);
  Press(Key::Enter);
  EXPECT_EQ(Log().take(), (std::vector<std::string>{"control 366 108", "control 366 106", "enter TOOLS"}));
}

LONG ArmOf(HWND dialog, ULONG id) {
  return SHORT1FROMMR(WinSendDlgItemMsg(dialog, id, SLM_QUERYSLIDERINFO,
                                        MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPVOID));
}

TEST_F(Person, ASliderMovesWhereClickedAndByTheArrowKeysUnlessReadOnly) {
  HWND arm = Item(Arm);
  SWP swp;
  WinQueryWindowPos(arm, &swp);
  const LONG shaftStart = (swp.cx - 100) / 2;  // a shaft of 100 pixels, centred
  Click(At(arm, shaftStart + 40, swp.cy / 2));
  EXPECT_EQ(ArmOf(dialog_, Arm), 40);
  Press(Key::Right);
  EXPECT_EQ(ArmOf(dialog_, Arm), 50);  // one step of the scale
  Press(Key::Left);
  Press(Key::Left);
  EXPECT_EQ(ArmOf(dialog_, Arm), 30);
  Press(Key::End);
  EXPECT_EQ(ArmOf(dialog_, Arm), 100);
  Click(At(Item(Progress), shaftStart + 40, swp.cy / 2));
  EXPECT_EQ(ArmOf(dialog_, Progress), 0);
}

// The MLE scrolls by lines and pages; what it shows comes back when scrolled back.
TEST_F(Person, TheMleScrollsByKeysAndItsScrollBar) {
  HWND mle = Item(Licence);
  auto picture = [&] {
    const os2::pm::Framebuffer fb = os2::pm::RenderScreen();
    const POINTL lo = At(mle, 0, 0), hi = At(mle, -1, -1);
    std::vector<uint32_t> px;
    for (long y = lo.y; y <= hi.y; ++y)
      for (long x = lo.x; x <= hi.x; ++x) px.push_back(fb.at(x, fb.height - 1 - y));
    return px;
  };
  WinSetFocus(HWND_DESKTOP, mle);
  const auto top = picture();
  Press(Key::Up);
  EXPECT_EQ(picture(), top) << "Up at the top changes nothing";
  Press(Key::Down);
  const auto down1 = picture();
  EXPECT_NE(down1, top);
  Press(Key::PageDown);
  EXPECT_NE(picture(), down1);
  Press(Key::PageUp);
  EXPECT_EQ(picture(), down1);
  Press(Key::Up);
  EXPECT_EQ(picture(), top);
  // The scroll bar: its lower arrow a line down, its upper arrow back.
  Click(At(mle, -5, 5));
  EXPECT_EQ(picture(), down1);
  Click(At(mle, -5, -5));
  EXPECT_EQ(picture(), top);
}

// ---- the steps the person's input comes to ---------------------------------------------------

// Edits run together into one "type" step, as the driver writes them.
std::vector<std::string> Coalesced(const std::vector<std::string>& steps) {
  std::vector<std::string> out;
  for (const std::string& s : steps) {
    const bool typing = s.rfind("type ", 0) == 0;
    if (typing && !out.empty() && out.back().rfind(s.substr(0, s.find(' ', 5) + 1), 0) == 0) out.back() = s;
    else out.push_back(s);
  }
  return out;
}

// A session by mouse and keyboard says its steps as a script would; played as an answer
// script on a fresh dialog, they give the same dialog and the same end.
TEST_F(Person, TheStepsOfASessionPlayBackToTheSameResult) {
  WinDestroyWindow(dialog_);
  dialog_ = 0;
  g_modal = true;
  std::vector<std::string> steps;
  os2::pm::SetPersonStepsForTesting([&](const std::string& step) { steps.push_back(step); });
  const std::vector<std::function<void(HWND)>> actions = {
      [](HWND d) { Person::ClickAt(Centre(WinWindowFromID(d, Two))); },
      [](HWND d) { Person::ClickAt(Centre(WinWindowFromID(d, Agree))); },
      [](HWND d) {
        Person::ClickAt(At(WinWindowFromID(d, Entry), -3, 4));
        os2::pm::person::Typed("de");
        os2::pm::person::KeyStroke(Key::Backspace, false);
      },
      [](HWND d) { Person::ClickAt(At(WinWindowFromID(d, Drives), 10, -4)); },
      [](HWND d) { Person::ClickAt(ComboItem(WinWindowFromID(d, Drives), 2)); },
      [](HWND d) {
        const POINTL row = RecordRow(WinWindowFromID(d, Folders), 1);
        os2::pm::person::PointerButton(row.x, row.y, true);
        os2::pm::person::PointerButton(row.x, row.y, false);
        os2::pm::person::PointerDoubleClick(row.x, row.y);
        os2::pm::person::PointerButton(row.x, row.y, false);
      },
      [](HWND d) { Person::ClickAt(Centre(WinWindowFromID(d, Next))); },
  };
  size_t next = 0;
  os2::pm::SetIdleHookForTesting([&] {
    if (next >= actions.size()) return false;
    actions[next++](os2::pm::ActiveModalWindow());
    return true;
  });
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, PersonDlgProc, NULLHANDLE, PersonDialog, nullptr), Next);
  const Final byPerson = g_final;
  const std::vector<std::string> enteredByPerson = pmtest::LinesWith(Log().take(), "enter ");
  EXPECT_EQ(byPerson, (Final{0, 1, 1, "abcd", 2}));
  EXPECT_EQ(enteredByPerson, std::vector<std::string>{"enter OS2"});

  const std::vector<std::string> script = Coalesced(steps);
  EXPECT_EQ(script, (std::vector<std::string>{"click 363", "check 361", "type 367 abcd", "select 368 2", "open 366 OS2",
                                              "click 371"}));
  os2::pm::SetIdleHookForTesting({});
  std::string text;
  for (const std::string& s : script) text += s + "\n";
  os2::pm::UseScriptText(text, "recorded.answers");
  g_final = Final{};
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, PersonDlgProc, NULLHANDLE, PersonDialog, nullptr), Next);
  EXPECT_EQ(g_final, byPerson);
  EXPECT_EQ(pmtest::LinesWith(Log().take(), "enter "), enteredByPerson);
}

// Closing, and answering a message box, are steps too.
TEST_F(Person, ClosingAndAnsweringAreSteps) {
  std::vector<std::string> steps;
  os2::pm::SetPersonStepsForTesting([&](const std::string& step) { steps.push_back(step); });
  bool done = false;
  os2::pm::SetIdleHookForTesting([&] {
    if (done) return false;
    done = true;
    os2::pm::person::KeyStroke(Key::Tab, false);
    os2::pm::person::KeyStroke(Key::Enter, false);
    return true;
  });
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Delete?", "Installer", 0, MB_YESNOCANCEL), MBID_NO);
  done = false;
  os2::pm::SetIdleHookForTesting([&] {
    if (done) return false;
    done = true;
    os2::pm::person::CloseActive();
    return true;
  });
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Delete?", "Installer", 0, MB_YESNOCANCEL), MBID_CANCEL);
  EXPECT_EQ(steps, (std::vector<std::string>{"answer no", "close"}));
}

// ---- what is drawn ------------------------------------------------------------------------

std::vector<uint32_t> PictureOf(HWND control) {
  const os2::pm::Framebuffer fb = os2::pm::RenderScreen();
  const POINTL lo = Person::At(control, 0, 0), hi = Person::At(control, -1, -1);
  std::vector<uint32_t> px;
  for (long y = lo.y; y <= hi.y; ++y)
    for (long x = lo.x; x <= hi.x; ++x) px.push_back(fb.at(x, fb.height - 1 - y));
  return px;
}

// The columns of a control in which two pictures of it differ.
std::vector<long> ChangedColumns(HWND control, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  SWP swp;
  WinQueryWindowPos(control, &swp);
  std::vector<long> columns;
  for (long x = 0; x < swp.cx; ++x)
    for (long y = 0; y < swp.cy; ++y)
      if (a[static_cast<size_t>(y * swp.cx + x)] != b[static_cast<size_t>(y * swp.cx + x)]) {
        columns.push_back(x);
        break;
      }
  return columns;
}

TEST_F(Person, TheFocusTheCaretAndTheDroppedListAreDrawn) {
  HWND next = Item(Next), entry = Item(Entry), combo = Item(Drives);
  const auto nextFocused = PictureOf(next), entryAlone = PictureOf(entry);
  WinSetFocus(HWND_DESKTOP, entry);
  EXPECT_NE(PictureOf(next), nextFocused) << "the button's focus mark went";
  const auto withCaret = PictureOf(entry);
  // The caret, at the end of the text: one column of the field.
  EXPECT_EQ(ChangedColumns(entry, entryAlone, withCaret).size(), 1u);
  Press(Key::Home);
  const auto caretHome = PictureOf(entry);
  const auto moved = ChangedColumns(entry, withCaret, caretHome);
  ASSERT_EQ(moved.size(), 2u) << "the caret left one column for another";
  Press(Key::End, true);  // the selection, drawn over the text
  EXPECT_GT(ChangedColumns(entry, caretHome, PictureOf(entry)).size(), 5u);
  const auto closed = PictureOf(combo);
  Click(At(combo, 10, -4));
  EXPECT_NE(PictureOf(combo), closed);
}

// A driver runs on a thread of its own, outside the window system: it waits for the screen to
// change, and its input wakes the dialog's loop.
TEST_F(Person, ADriversOwnThreadPlaysTheDialog) {
  WinDestroyWindow(dialog_);
  dialog_ = 0;
  g_modal = true;
  os2::pm::SetIdleHookForTesting([] { return false; });  // nobody but the driver answers
  std::thread driver([] {
    uint64_t seen = os2::pm::person::ScreenSerial();
    while (!os2::pm::ActiveModalWindow()) seen = os2::pm::person::AwaitScreenChange(seen, 60000);
    os2::pm::person::KeyStroke(Key::Tab, false);
    os2::pm::person::KeyStroke(Key::Enter, false);
  });
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, PersonDlgProc, NULLHANDLE, PersonDialog, nullptr), Exit);
  driver.join();
}

// ---- record mode: a step taken while the program is busy ------------------------------------

// A host that shows nothing: the test is the person.
class QuietHost : public os2::pm::HostDisplay {
 public:
  const char* Name() const override { return "test"; }
  bool Open(std::string&) override { return true; }
  void Run() override {
    std::unique_lock lock(mutex_);
    closed_.wait(lock, [this] { return done_; });
  }
  void Close() override {
    std::lock_guard lock(mutex_);
    done_ = true;
    closed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable closed_;
  bool done_ = false;
};

constexpr int ProgressBeforeTheClick = 3;
std::atomic<HWND> g_busyDialog{0};
std::binary_semaphore g_progressSent{0}, g_goOn{0}, g_workerDone{0};

// The install thread's part: progress messages sent and waited for, then work outside any
// wait of the window system, while the person clicks.
void BusyWorker(void*) {
  const HAB hab = WinInitialize(0);
  const HMQ hmq = WinCreateMsgQueue(hab, 0);
  for (int i = 0; i < ProgressBeforeTheClick; ++i) WinSendMsg(g_busyDialog, WM_USER, MPVOID, MPVOID);
  g_progressSent.release();
  g_goOn.acquire();
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  g_workerDone.release();
}

MRESULT BusyDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    g_busyDialog = hwnd;
    _beginthread(BusyWorker, nullptr, 65536, nullptr);
  }
  if (msg == WM_USER) return nullptr;
  return PersonDlgProc(hwnd, msg, mp1, mp2);
}

TEST_F(Person, AClickWhileTheProgramIsBusyIsRecordedAfterTheProgressItCameAt) {
  WinDestroyWindow(dialog_);
  dialog_ = 0;
  g_modal = true;
  const std::string record = ::testing::TempDir() + "busy-" + std::to_string(::getpid()) + ".answers";
  ::setenv("OS2_RECORD", record.c_str(), 1);
  ASSERT_TRUE(os2::pm::UseHostDisplayForTesting(std::make_unique<QuietHost>()));
  std::thread person([] {
    g_progressSent.acquire();
    const POINTL p = Centre(WinWindowFromID(g_busyDialog, Exit));
    os2::pm::person::PointerButton(p.x, p.y, true);
    os2::pm::person::PointerButton(p.x, p.y, false);
  });
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, BusyDlgProc, NULLHANDLE, PersonDialog, nullptr), Exit);
  person.join();
  g_goOn.release();
  g_workerDone.acquire();
  os2::pm::CloseInteractiveDisplay();
  ::unsetenv("OS2_RECORD");
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::remove(record.c_str());
  EXPECT_EQ(lines, (std::vector<std::string>{"# recorded with the test driver",
                                             "after progress " + std::to_string(ProgressBeforeTheClick),
                                             "click " + std::to_string(Exit)}));
}

// ---- the text viewer above a modal dialog ---------------------------------------------------

std::atomic<HWND> g_viewerMle{0};

MRESULT ViewerClient(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

// A viewer as the wizard opens one: a standard frame of its own thread with an MLE.
void ViewerThread(void*) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "PersonViewer", ViewerClient, 0, 4);
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
  HWND client;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "PersonViewer", "readme.txt", 0, NULLHANDLE, 0,
                                  &client);
  WinSetWindowPos(frame, HWND_TOP, 100, 100, 400, 300, SWP_MOVE | SWP_SIZE);
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "Readme line " + std::to_string(i) + "\n";
  g_viewerMle = WinCreateWindow(frame, WC_MLE, text.c_str(), WS_VISIBLE | MLS_READONLY | MLS_VSCROLL, 10, 10, 380, 200,
                                frame, HWND_TOP, 999, nullptr, nullptr);
  QMSG q;
  while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &q);
  g_viewerMle = 0;
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

// The viewer raised above the dialog takes the keys and the close; when it has gone, the
// dialog has its focus back.
TEST_F(Person, TheViewerAboveTheDialogTakesTheKeysAndTheClose) {
  WinDestroyWindow(dialog_);
  dialog_ = 0;
  g_modal = true;
  std::vector<std::string> steps;
  os2::pm::SetPersonStepsForTesting([&](const std::string& step) { steps.push_back(step); });
  int idle = 0;
  std::vector<uint32_t> viewerTop;
  bool scrolled = false, focusInViewer = false;
  os2::pm::SetIdleHookForTesting([&] {
    switch (idle++) {
      case 0: _beginthread(ViewerThread, nullptr, 65536, nullptr); return true;
      case 1:
        viewerTop = PictureOf(g_viewerMle);
        os2::pm::person::KeyStroke(Key::Down, false);
        os2::pm::person::KeyStroke(Key::Down, false);
        return true;
      case 2:
        focusInViewer = WinQueryFocus(HWND_DESKTOP) == g_viewerMle;
        scrolled = PictureOf(g_viewerMle) != viewerTop;
        os2::pm::person::CloseActive();
        return true;
      case 3:
        if (g_viewerMle) return true;  // the viewer's thread is still ending
        os2::pm::person::KeyStroke(Key::Enter, false);
        return true;
      default: return false;
    }
  });
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, PersonDlgProc, NULLHANDLE, PersonDialog, nullptr), Next);
  EXPECT_TRUE(focusInViewer);
  EXPECT_TRUE(scrolled);
  EXPECT_EQ(steps, (std::vector<std::string>{"close viewer", "click 371"}));
}

// ---- the screen's serial number -----------------------------------------------------------

TEST_F(Person, TheScreenSerialMovesWithTheModelAndWakesItsWaiter) {
  const uint64_t before = os2::pm::person::ScreenSerial();
  EXPECT_EQ(os2::pm::person::AwaitScreenChange(before, 0), before) << "nothing changed";
  uint64_t seen = before, woke = before;
  std::thread driver([&] { woke = os2::pm::person::AwaitScreenChange(seen, 60000); });
  WinSetDlgItemText(dialog_, 356, "Changed");
  driver.join();
  EXPECT_NE(woke, before);
  const uint64_t now = os2::pm::person::ScreenSerial();
  Press(Key::Tab);
  EXPECT_NE(os2::pm::person::ScreenSerial(), now) << "a focus move is a change";
}

}  // namespace
