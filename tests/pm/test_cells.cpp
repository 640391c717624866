// The character-cell renderer: a dialog of every control drawn as cells (a table of the lines a
// terminal shows), the focus and the caret, the active window on top, the view a terminal
// shows, and code page 850 shown as UTF-8.
#include <algorithm>

#include "os2/pm/cells.h"
#include "os2/pm/cp850.h"
#include "tests/pm/pm_fixture.h"

namespace {

namespace cells = os2::pm::cells;

// The template, the Registrar and both WinLoadDlg calls are tied together by this number alone.
constexpr ULONG CellsDialog = 760;
constexpr ULONG Ok = 1, Cancel = 2, Agree = 10, Alpha = 11, Beta = 12, Words = 20, Group = 21, Entry = 22, Drives = 23,
                Names = 24, Notes = 25, Progress = 26, Records = 27;
// Five increments 55 pixels apart on the first scale. The template below refers to this by
// address, so it must live as long as the template does.
const SLDCDATA Scales = {sizeof(SLDCDATA), 5, 55, 5, 5};

// Window coordinates grow upwards from the bottom-left corner, so OK at y = 5 lands on the last
// row of the expected table and the container at y = 140 near the top. The positions and sizes
// here determine that table, so a change to either needs the table redrawn.
const DLGITEMTEMPLATE CellsItems[] = {
    {WC_BUTTON, Ok, "~OK", 10, 5, 50, 12, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT, nullptr, 0, nullptr},
    {WC_BUTTON, Cancel, "Cancel", 70, 5, 50, 12, WS_VISIBLE | WS_DISABLED | BS_PUSHBUTTON, nullptr, 0, nullptr},
    {WC_STATIC, Group, "Choice", 10, 18, 115, 44, WS_VISIBLE | SS_GROUPBOX, nullptr, 0, nullptr},
    {WC_BUTTON, Agree, "Agree", 16, 42, 80, 10, WS_VISIBLE | BS_AUTOCHECKBOX, nullptr, 0, nullptr},
    {WC_BUTTON, Alpha, "Alpha", 16, 33, 80, 10, WS_VISIBLE | BS_AUTORADIOBUTTON, nullptr, 0, nullptr},
    {WC_BUTTON, Beta, "Beta", 16, 24, 80, 10, WS_VISIBLE | BS_AUTORADIOBUTTON, nullptr, 0, nullptr},
    {WC_STATIC, Words, "Every word of this text goes on a line of its own or shares one", 10, 100, 110, 30,
     WS_VISIBLE | SS_TEXT | DT_LEFT | DT_TOP | DT_WORDBREAK, nullptr, 0, nullptr},
    {WC_ENTRYFIELD, Entry, "c:\\gwq", 140, 125, 90, 8, WS_VISIBLE | ES_MARGIN, nullptr, 0, nullptr},
    {WC_COMBOBOX, Drives, "c: OS/2", 140, 80, 90, 40, WS_VISIBLE | CBS_DROPDOWNLIST, nullptr, 0, nullptr},
    {WC_LISTBOX, Names, nullptr, 140, 45, 90, 28, WS_VISIBLE, nullptr, 0, nullptr},
    {WC_MLE, Notes, nullptr, 10, 65, 110, 30, WS_VISIBLE | MLS_WORDWRAP | MLS_VSCROLL | MLS_READONLY, nullptr, 0,
     nullptr},
    {WC_SLIDER, Progress, nullptr, 140, 25, 90, 9, WS_VISIBLE | SLS_READONLY | SLS_RIBBONSTRIP, nullptr, 0, &Scales},
    {WC_CONTAINER, Records, nullptr, 10, 140, 220, 20, WS_VISIBLE | CCS_READONLY, nullptr, 0, nullptr},
};
// The style has no WS_VISIBLE, so the dialog stays hidden until it is shown explicitly.
const DLGTEMPLATE CellsTemplate = {CellsDialog, "Cells", 200, 100, 250, 200,       FS_DLGBORDER, FCF_TITLEBAR,
                                   "9.WarpSans", CellsItems, std::size(CellsItems)};
// At namespace scope, so the template is registered before any test runs. It must stay below
// CellsTemplate, whose address it takes.
const os2::pm::resources::Registrar CellsRegistrar({&CellsTemplate}, {});

// Handles nothing itself, so the drawn state comes only from the template, the default procedure
// and the messages the tests send.
MRESULT DialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefDlgProc(hwnd, msg, mp1, mp2); }

// The lines of a rectangle of the grid, as UTF-8.
std::vector<std::string> Lines(const cells::Grid& grid, const cells::Rect& r) {
  // The rectangle is half-open: row1 and col1 lie just past the last row and column taken.
  std::vector<std::string> lines;
  for (long row = r.row0; row < r.row1; ++row) lines.push_back(os2::pm::Cp850ToUtf8(grid.text(row, r.col0, r.col1)));
  return lines;
}

// One string lets a failed comparison show the whole picture, and the bars make trailing blanks
// visible.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "|" + l + "|\n";
  return out;
}

// Brings every control into a fixed state by messages alone, without simulated input, so that each
// test starts from the same picture.
class Cells : public pmtest::PmTest {
 protected:
  void SetUp() override {
    PmTest::SetUp();
    // The base set-up must come first: windows need the anchor block and the message queue it
    // creates.
    dialog_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DialogProc, NULLHANDLE, CellsDialog, nullptr);
    ASSERT_NE(dialog_, 0u);
    WinShowWindow(dialog_, TRUE);
    WinSendDlgItemMsg(dialog_, Agree, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    WinSendDlgItemMsg(dialog_, Alpha, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    // The drop-down's list stays closed, so its field shows only the template's text. The list box
    // shows both items, which is why "d: DATA" appears just once in the grid.
    for (const char* item : {"c: OS/2", "d: DATA"}) {
      WinSendDlgItemMsg(dialog_, Drives, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(item));
      WinSendDlgItemMsg(dialog_, Names, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(item));
    }
    // Item indexes start at 0, so this selects "d: DATA".
    WinSendDlgItemMsg(dialog_, Names, LM_SELECTITEM, MPFROMSHORT(1), MPFROMSHORT(TRUE));
    // Mixes hard line breaks with a line too long for the control, so both kinds of break are
    // drawn and there is more text than the three visible rows hold.
    const char notes[] = "First line of the notes\nand a second one that wraps at a word\nthird\nfourth";
    WinSendDlgItemMsg(dialog_, Notes, MLM_INSERT, MPFROMP(notes), MPVOID);
    // With five increments the positions run from 0 to 4, so 2 is halfway: 7.5 of the bar's 15
    // cells, which the expected table shows as 8 filled.
    WinSendDlgItemMsg(dialog_, Progress, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                      MPFROMLONG(2));
    HWND container = WinWindowFromID(dialog_, Records);
    CNRINFO info{};
    info.cb = sizeof info;
    info.flWindowAttr = CV_TEXT;
    // CMA_FLWINDOWATTR limits the change to the view attributes; the zeroed fields of info are not
    // applied.
    WinSendMsg(container, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_FLWINDOWATTR));
    // The records keep pointers to these texts rather than copies, so the arrays are static to
    // outlive SetUp.
    static char os2[] = "OS2", gwq[] = "GWQ";
    for (char* name : {os2, gwq}) {
      // Records must come from the container's own allocation; this asks for one with no extra
      // bytes.
      auto* record =
          static_cast<PRECORDCORE>(PVOIDFROMMR(WinSendMsg(container, CM_ALLOCRECORD, MPFROMLONG(0), MPFROMSHORT(1))));
      ASSERT_NE(record, nullptr);
      record->pszIcon = record->pszText = record->pszName = name;
      // Compares addresses, not text, which works because the loop runs over the arrays
      // themselves.
      if (name == gwq) record->flRecordAttr |= CRA_SELECTED;
      // CMA_END appends each record, so OS2 stands above GWQ.
      RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMA_TOP, 1};
      WinSendMsg(container, CM_INSERTRECORD, MPFROMP(record), MPFROMP(&ri));
    }
    // Takes the focus away from whichever control got it on loading. Otherwise that control would
    // be drawn reversed or with a caret, and the tests expecting neither would fail.
    WinSetFocus(HWND_DESKTOP, NULLHANDLE);
  }
  void TearDown() override {
    // The dialog must go before the base class destroys the queue it belongs to.
    WinDestroyWindow(dialog_);
    PmTest::TearDown();
  }
  HWND dialog_ = 0;
};

TEST_F(Cells, EveryControlOfADialog) {
  const cells::Grid grid = cells::RenderCells();
  // 1024 / 8 gives 128 columns. 768 / 18 is 42.67, so the partly covered last row counts as well,
  // making 43.
  ASSERT_EQ(grid.cols, 128);  // 1024 x 768 pixels in cells of 8 x 18
  ASSERT_EQ(grid.rows, 43);
  const std::vector<std::string> expected = {
      // clang-format off
      "╔══════════════════ Cells ═══════════════════╗",
      "║                                            ║",
      "║                                            ║",
      "║                                            ║",
      "║                                            ║",
      "║ OS2                                        ║",
      "║ GWQ                                        ║",
      "║                                            ║",
      "║Every word of this       c:\\gwq             ║",
      "║text goes on a line      c: OS/2       [v]  ║",
      "║of its own or shares                        ║",
      "║one                                         ║",
      "║First line of the   █                       ║",
      "║notes               ░                       ║",
      "║and a second one    ░     c: OS/2           ║",
      "║                          d: DATA           ║",
      "║┌ Choice ────────────┐                      ║",
      "║│ [x] Agree          │                      ║",
      "║│ (*) Alpha          │                      ║",
      "║│ ( ) Beta           │   [########.......]  ║",
      "║└────────────────────┘                      ║",
      "║<   OK   >  < Cancel >                      ║",
      "╚════════════════════════════════════════════╝",

      // clang-format on
  };
  // Only the active window's rectangle is compared, so the desktop around it does not matter.
  EXPECT_EQ(Joined(Lines(grid, grid.active)), Joined(expected));
}

// The cell where a text shows first in the grid, or (-1, -1).
std::pair<long, long> Find(const cells::Grid& grid, const std::string& cp850) {
  // Code page 850 has one byte per cell, so a byte offset is also a column. In UTF-8 the frame
  // characters take three bytes each and would shift it. Rows are searched from the top, so the
  // uppermost match wins.
  for (long row = 0; row < grid.rows; ++row)
    if (size_t at = grid.text(row).find(cp850); at != std::string::npos) return {static_cast<long>(at), row};
  return {-1, -1};
}

TEST_F(Cells, RolesAndAttributesSayWhatTheTextCannot) {
  const cells::Grid grid = cells::RenderCells();
  struct Case {
    const char* text;
    size_t nth;  // which showing of the text, from the top
    cells::Role role;
    uint8_t attr;
  };
  const Case cases[] = {
      {" Cells ", 0, cells::Role::ActiveTitle, cells::AttrReverse},
      {"OK", 0, cells::Role::Face, cells::AttrBold},        // the default button
      {"Cancel", 0, cells::Role::Face, cells::AttrDim},     // disabled
      {"c:\\gwq", 0, cells::Role::Field, cells::AttrNone},  // the entry field
      {"GWQ", 0, cells::Role::Selection, cells::AttrNone},  // the selected record
      {"OS2", 0, cells::Role::Field, cells::AttrNone},
      {"d: DATA", 0, cells::Role::Selection, cells::AttrNone},  // the list's selected item
      {"First line", 0, cells::Role::Field, cells::AttrNone},   // the MLE
  };
  for (const Case& c : cases) {
    const auto [col, row] = Find(grid, c.text);
    // Find gives -1 for a missing text, which must not be used as a grid position below.
    ASSERT_GE(row, 0) << c.text;
    // Only the first cell of the text is checked, which for " Cells " is the blank before the
    // word.
    EXPECT_EQ(grid.at(col, row).role, c.role) << c.text;
    EXPECT_EQ(grid.at(col, row).attr, c.attr) << c.text;
  }
  EXPECT_EQ(grid.caretCol, -1);  // no focus, no caret
}

TEST_F(Cells, TheFocusIsReversedAndTheEntryFieldShowsItsCaret) {
  // The default button stays bold while focused, so both attributes are expected together.
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(dialog_, Ok));
  cells::Grid grid = cells::RenderCells();
  auto [col, row] = Find(grid, "OK");
  EXPECT_EQ(grid.at(col, row).attr, cells::AttrBold | cells::AttrReverse);
  EXPECT_EQ(grid.caretCol, -1);

  WinSetFocus(HWND_DESKTOP, WinWindowFromID(dialog_, Entry));
  grid = cells::RenderCells();
  std::tie(col, row) = Find(grid, "c:\\gwq");
  EXPECT_EQ(grid.caretRow, row);
  // The text has six characters once the escape is resolved, so the caret stands six cells past
  // its start.
  EXPECT_EQ(grid.caretCol, col + 6);  // after the text
  std::tie(col, row) = Find(grid, "OK");
  EXPECT_EQ(grid.at(col, row).attr, cells::AttrBold);

  // A text longer than the field: its end stays in sight, the caret after it.
  const std::string longer = "c:\\a\\rather\\long\\path\\gwq";
  // Of these 25 characters only the tail fits. The searched end "path\gwq" has 8, hence the caret
  // at col + 8.
  WinSetDlgItemText(dialog_, Entry, longer.c_str());
  grid = cells::RenderCells();
  std::tie(col, row) = Find(grid, "path\\gwq");
  ASSERT_GE(row, 0);
  EXPECT_EQ(Find(grid, "c:\\a\\").second, -1);
  EXPECT_EQ(grid.caretCol, col + 8);
}

TEST_F(Cells, TheMleShowsWhereThePersonScrolledIt) {
  HWND notes = WinWindowFromID(dialog_, Notes);
  const auto pageDown = [&] {
    // Sent straight to the control, so it needs no focus. The virtual key goes in the high word of
    // the second parameter.
    WinSendMsg(notes, WM_CHAR, MPFROM2SHORT(KC_VIRTUALKEY, 0), MPFROM2SHORT(0, VK_PAGEDOWN));
  };
  cells::Grid grid = cells::RenderCells();
  // Taken before scrolling, since this text is gone afterwards; col and top then serve as the
  // control's fixed corner.
  const auto [col, top] = Find(grid, "First line of the");
  ASSERT_GE(top, 0);
  const long rows = 3;  // the MLE's rows in cells (the table above)
  EXPECT_EQ(Find(grid, "wraps at a word").second, -1);
  // Paged to the end: its last lines at the bottom, the thumb there too.
  for (int i = 0; i < 10; ++i) pageDown();
  grid = cells::RenderCells();
  EXPECT_EQ(Find(grid, "First line of the").second, -1);
  EXPECT_EQ(Find(grid, "fourth").second, top + rows - 1);
  EXPECT_EQ(Find(grid, "fourth").first, col);
  const long bar = col + 20;  // the scroll bar's column, right of the text
  // The cells hold code page 850 bytes: 0xB0 is the ░ and 0xDB the █ of the expected table.
  EXPECT_EQ(grid.at(bar, top).ch, 0xB0);           // track
  EXPECT_EQ(grid.at(bar, top + rows - 1).ch, 0xDB);  // thumb
}

TEST_F(Cells, TheWindowRaisedLastIsOnTopAndActive) {
  HWND cover = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DialogProc, NULLHANDLE, CellsDialog, nullptr);
  ASSERT_NE(cover, 0u);
  // The flags raise the window but do not include SWP_ACTIVATE, so its place on top is what must
  // make it the active one in the grid.
  WinSetWindowPos(cover, HWND_TOP, 300, 450, 375, 100, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ZORDER);
  WinSetWindowText(cover, "Cover");
  const cells::Grid grid = cells::RenderCells();
  const auto [col, row] = Find(grid, " Cover ");
  ASSERT_GE(row, 0);
  EXPECT_EQ(grid.at(col, row).role, cells::Role::ActiveTitle);
  // The title is drawn into the top border, so its row is the rectangle's first.
  EXPECT_EQ(grid.active.row0, row);
  const auto [under, underRow] = Find(grid, " Cells ");
  EXPECT_EQ(grid.at(under, underRow).role, cells::Role::Title);
  // The cover hides what lies beneath it: the first dialog's records (its own are cut off).
  EXPECT_EQ(Find(grid, "GWQ").second, -1);
  // The fixture destroys only its own dialog, so this one has to go here.
  WinDestroyWindow(cover);
}

TEST(CellsView, TheScreenCentredOrTheActiveWindowInSight) {
  // Built by hand, so the view is tested without any window or queue.
  cells::Grid grid(128, 43);
  grid.active = {30, 10, 104, 35};  // a wizard page of 74 x 25 cells
  struct Case {
    long cols, rows;
    long col, row;
  };
  // The page's middle column is (30 + 104) / 2 = 67, so a view of 80 columns starts at 67 - 40 =
  // 27 and one of 60 at 37. For the larger view, (128 - 140) / 2 = -6 leaves a margin of six cells
  // on the left.
  const Case cases[] = {
      {128, 43, 0, 0},
      {140, 50, -6, -3},  // larger: the whole screen, centred
      {80, 25, 27, 10},   // the page centred, all of it in sight
      {100, 40, 17, 2},
      {60, 20, 37, 12},   // smaller than the page: its middle
  };
  for (const Case& c : cases) {
    const cells::Origin o = cells::ViewOrigin(grid, c.cols, c.rows);
    EXPECT_EQ(o.col, c.col) << c.cols << " x " << c.rows;
    EXPECT_EQ(o.row, c.row) << c.cols << " x " << c.rows;
  }
  grid.active = {0, 0, 20, 10};  // at the screen's corner: the view stays on the screen
  // Centring on column 10 would start the view at 10 - 40 = -30, so it is held at 0.
  EXPECT_EQ(cells::ViewOrigin(grid, 80, 25).col, 0);
  EXPECT_EQ(cells::ViewOrigin(grid, 80, 25).row, 0);
}

TEST(CellsCodePage, EveryCharacterReadsBackFromUtf8) {
  std::string all;
  // The counter is an int because a signed char could not reach 0xFF. Control codes below 0x20 are
  // left out.
  for (int c = 0x20; c <= 0xFF; ++c) all += static_cast<char>(c);
  const std::string utf8 = os2::pm::Cp850ToUtf8(all);
  // The round trip also shows that no two bytes share a character, as one of them would then read
  // back wrong.
  EXPECT_EQ(os2::pm::Cp850FromUtf8(utf8), all);
  EXPECT_EQ(os2::pm::Cp850ToUtf8("\xC9\xCD\xBB \x81"), "╔═╗ ü");
  // 0 stands for "no such character" and cannot be confused with the bytes tested above, which
  // start at 0x20.
  EXPECT_EQ(os2::pm::Cp850Byte(U'€'), 0);  // not in the code page
}

}  // namespace
