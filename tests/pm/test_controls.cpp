// The standard controls: what they keep, answer and tell their owner.
#include <cstring>

#include "tests/pm/pm_fixture.h"

using pmtest::Log;

namespace {

constexpr ULONG ControlsDialog = 710;
// Five increments, 55 apart, on the first scale; the slider test's expected length follows from
// these two numbers.
const SLDCDATA SliderData = {sizeof(SLDCDATA), 5, 55, 5, 5};

// Two radio groups separated by a static that starts a group, a check box, a drop-down list,
// an entry field, an MLE, a slider and a container.
const DLGITEMTEMPLATE ControlItems[] = {
    {WC_STATIC, 373, nullptr, 5, 100, 100, 40, WS_VISIBLE | WS_GROUP | SS_GROUPBOX, nullptr, 0, nullptr},
    {WC_BUTTON, 362, "One", 10, 120, 60, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON, nullptr, 0, nullptr},
    {WC_BUTTON, 363, "Two", 10, 108, 60, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON, nullptr, 0, nullptr},
    {WC_STATIC, 356, "Other group", 5, 90, 100, 8, WS_VISIBLE | WS_GROUP | SS_TEXT | DT_WORDBREAK, nullptr, 0, nullptr},
    {WC_BUTTON, 364, "Three", 10, 80, 60, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON, nullptr, 0, nullptr},
    {WC_BUTTON, 365, "Four", 10, 70, 60, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON, nullptr, 0, nullptr},
    {WC_BUTTON, 361, "Agree", 10, 60, 60, 10, WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX, nullptr, 0,
     nullptr},
    {WC_COMBOBOX, 368, "c: OS/2", 120, 9, 100, 32, WS_VISIBLE | WS_GROUP | WS_TABSTOP | CBS_DROPDOWNLIST, nullptr, 0,
     nullptr},
    {WC_ENTRYFIELD, 367, "c:\\gwq", 120, 60, 100, 8, WS_VISIBLE | WS_TABSTOP | ES_AUTOSCROLL | ES_MARGIN, nullptr, 0,
     nullptr},
    {WC_MLE, 360, nullptr, 120, 80, 100, 40, WS_VISIBLE | MLS_READONLY | MLS_WORDWRAP, nullptr, 0, nullptr},
    {WC_SLIDER, 369, nullptr, 120, 130, 188, 9, WS_VISIBLE | 0x1A4, nullptr, 0, &SliderData},
    {WC_CONTAINER, 366, nullptr, 230, 47, 100, 74, WS_VISIBLE | CCS_SINGLESEL | CCS_READONLY | CCS_AUTOPOSITION,
     nullptr, 0, nullptr},
};
// The item count comes from the array itself, so a control added to ControlItems is counted
// without a change here.
const DLGTEMPLATE ControlsTemplate = {
    ControlsDialog,         "Controls", 0, 0, 395, 224, FS_DLGBORDER, FCF_TITLEBAR, "9.WarpSans", ControlItems,
    std::size(ControlItems)};
// Exists for its constructor: it registers the template during static initialization, before a
// test loads the dialog by its id.
const os2::pm::resources::Registrar ControlsRegistrar({&ControlsTemplate});

// Logs a notification as "id:code", taken from the low and high halves of mp1, so a click on
// button 361 reads "361:1". Every message still goes on to the default dialog procedure.
MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CONTROL) Log().add(std::to_string(SHORT1FROMMP(mp1)) + ":" + std::to_string(SHORT2FROMMP(mp1)));
  if (msg == WM_COMMAND) Log().add("command " + std::to_string(SHORT1FROMMP(mp1)));
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

class Controls : public pmtest::PmTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, since the dialog needs the message queue it creates.
    PmTest::SetUp();
    dialog_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, OwnerProc, NULLHANDLE, ControlsDialog, nullptr);
    ASSERT_NE(dialog_, 0u);
    // Drops whatever was logged while the dialog was built, so tests can compare the whole log.
    Log().take();
  }
  void TearDown() override {
    // The dialog must go while its queue still exists.
    WinDestroyWindow(dialog_);
    PmTest::TearDown();
  }
  ULONG Checked(ULONG id) { return SHORT1FROMMR(WinSendDlgItemMsg(dialog_, id, BM_QUERYCHECK, MPVOID, MPVOID)); }
  HWND dialog_ = 0;
};

struct RadioCase {
  std::vector<ULONG> clicks;
  std::vector<ULONG> checked;  // 362, 363, 364, 365 after the clicks
};

// An automatic radio button checks itself and clears the others of its group only.
TEST_F(Controls, AutoRadioButtonsKeepToTheirGroup) {
  // The static 356 starts a new group, so 362 and 363 exclude each other, and so do 364 and 365.
  // In the last case 365 clears 364, then 362 leaves 365 alone: 1, 0, 0, 1.
  const RadioCase cases[] = {
      {{362}, {1, 0, 0, 0}},
      {{362, 363}, {0, 1, 0, 0}},
      {{363, 364}, {0, 1, 1, 0}},
      {{364, 365, 362}, {1, 0, 0, 1}},
  };
  for (const RadioCase& c : cases) {
    // All cases share one dialog, so each starts from four cleared buttons.
    for (ULONG id : {362, 363, 364, 365}) WinSendDlgItemMsg(dialog_, id, BM_SETCHECK, MPFROMSHORT(0), MPVOID);
    Log().take();
    std::vector<std::string> expectedLog;
    // One entry is expected for each click, from the clicked button; the button that loses its
    // check reports nothing.
    for (ULONG id : c.clicks) {
      WinSendDlgItemMsg(dialog_, id, BM_CLICK, MPVOID, MPVOID);
      expectedLog.push_back(std::to_string(id) + ":" + std::to_string(BN_CLICKED));
    }
    std::vector<ULONG> got;
    for (ULONG id : {362, 363, 364, 365}) got.push_back(Checked(id));
    EXPECT_EQ(got, c.checked) << "after clicking " << c.clicks.size() << " buttons";
    EXPECT_EQ(Log().take(), expectedLog);
  }
}

TEST_F(Controls, CheckBoxTogglesOnClickButNotOnSetCheck) {
  EXPECT_EQ(Checked(361), 0u);
  // BM_SETCHECK answers with the state before the call, hence 0 here although the box is checked
  // afterwards.
  EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dialog_, 361, BM_SETCHECK, MPFROMSHORT(1), MPVOID)), 0u);
  EXPECT_EQ(Checked(361), 1u);
  EXPECT_TRUE(Log().take().empty());
  WinSendDlgItemMsg(dialog_, 361, BM_CLICK, MPVOID, MPVOID);
  EXPECT_EQ(Checked(361), 0u);
  EXPECT_EQ(Log().take(), std::vector<std::string>{"361:1"});
  // A disabled button does not react to a click.
  WinEnableWindow(WinWindowFromID(dialog_, 361), FALSE);
  WinSendDlgItemMsg(dialog_, 361, BM_CLICK, MPVOID, MPVOID);
  EXPECT_EQ(Checked(361), 0u);
  EXPECT_TRUE(Log().take().empty());
}

// Selecting an item changes the combo box's text, which it reports with CBN_EFCHANGE after
// CBN_LBSELECT; selecting it again changes nothing and reports only the selection.
TEST_F(Controls, DropDownListSelection) {
  HWND combo = WinWindowFromID(dialog_, 368);
  // LM_INSERTITEM answers with the index of the new item: 0, then 1.
  EXPECT_EQ(
      SHORT1FROMMR(WinSendMsg(combo, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("Drive C: 100 megabytes free."))),
      0u);
  EXPECT_EQ(
      SHORT1FROMMR(WinSendMsg(combo, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("Drive D: 50 megabytes free."))), 1u);
  // The reply half is unsigned, so the negative LIT_NONE only compares equal after the cast to
  // SHORT.
  EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(combo, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID))),
            LIT_NONE);
  WinSendMsg(combo, LM_SELECTITEM, MPFROMSHORT(1), MPFROMSHORT(TRUE));
  // Code 4 is CBN_LBSELECT and code 1 is CBN_EFCHANGE, in this order.
  EXPECT_EQ(Log().take(), (std::vector<std::string>{"368:4", "368:1"}));
  char text[64];
  WinQueryWindowText(combo, sizeof text, text);
  EXPECT_STREQ(text, "Drive D: 50 megabytes free.");
  WinSendMsg(combo, LM_SELECTITEM, MPFROMSHORT(1), MPFROMSHORT(TRUE));
  EXPECT_EQ(Log().take(), std::vector<std::string>{"368:4"});
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(combo, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)), 1u);
  // The item text is cut to the buffer, terminator included.
  char small[8];
  // Eight bytes hold "Drive C" and the terminator; the returned length, 7, leaves the terminator
  // out.
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(combo, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof small), MPFROMP(small))), 7u);
  EXPECT_STREQ(small, "Drive C");
  WinSendMsg(combo, LM_DELETEALL, MPVOID, MPVOID);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(combo, LM_QUERYITEMCOUNT, MPVOID, MPVOID)), 0u);
  EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(combo, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID))),
            LIT_NONE);
}

// The entry field keeps at most its limit (32 until told otherwise) and reports changes.
TEST_F(Controls, EntryFieldLimitAndChange) {
  HWND entry = WinWindowFromID(dialog_, 367);
  // 63 characters, well over the default limit of 32.
  std::string longPath = "D:\\" + std::string(60, 'x');
  WinSetWindowText(entry, longPath.c_str());
  EXPECT_EQ(WinQueryWindowTextLength(entry), 32);
  // A text that is cut still counts as one change.
  EXPECT_EQ(Log().take(), std::vector<std::string>{"367:4"});
  WinSendMsg(entry, EM_SETTEXTLIMIT, MPFROMSHORT(400), MPVOID);
  // With the higher limit the text grows from 32 to 63 characters, which is the one change logged;
  // the second identical call adds none.
  WinSetWindowText(entry, longPath.c_str());
  EXPECT_EQ(WinQueryWindowTextLength(entry), static_cast<LONG>(longPath.size()));
  WinSetWindowText(entry, longPath.c_str());
  EXPECT_EQ(Log().take(), std::vector<std::string>{"367:4"});  // the same text again: no change
  char buffer[400];
  // The size passed is 10, not that of the buffer, so nine characters and a terminator fit: "D:\"
  // and six x.
  EXPECT_EQ(WinQueryDlgItemText(dialog_, 367, 10, buffer), 9u);
  EXPECT_STREQ(buffer, "D:\\xxxxxx");
}

// MLM_IMPORT takes at most the transfer buffer and advances the insertion point, so chunks
// follow one another; an import of zero bytes adds nothing.
TEST_F(Controls, MleImportAdvancesInsertionPoint) {
  HWND mle = WinWindowFromID(dialog_, 360);
  char transfer[4];
  // The MLE reads later imports from this array, so it must outlive them.
  ASSERT_TRUE(WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(transfer), MPFROMLONG(sizeof transfer)));
  IPT ipt = -1;
  // The line break is split on purpose: "\r" ends one chunk and "\n" begins the next, and the text
  // must still hold one "\r\n".
  const char* chunks[] = {"Lice", "nce\r", "\ntex", "t"};
  for (const char* chunk : chunks) {
    // Copies no terminator, as a four-character chunk fills the array; the length travels in the
    // message.
    std::memcpy(transfer, chunk, std::strlen(chunk));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_IMPORT, MPFROMP(&ipt), MPFROMLONG(std::strlen(chunk)))),
              std::strlen(chunk));
  }
  EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_IMPORT, MPFROMP(&ipt), MPFROMLONG(0))), 0u);
  // The last chunk overwrote only the first byte of "\ntex", so the array now holds "ttex", and
  // these four bytes are added again. The insertion point ends at 4 + 4 + 4 + 1 + 4 = 17.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_IMPORT, MPFROMP(&ipt), MPFROMLONG(100))), 4u);  // bounded by the buffer
  EXPECT_EQ(ipt, 17);
  char text[32];
  WinQueryWindowText(mle, sizeof text, text);
  EXPECT_STREQ(text, "Licence\r\ntextttex");
}

// The slider's length is its increments times their spacing; the arm goes where it is put,
// also to -1 for an empty package.
TEST_F(Controls, SliderLengthAndArmPosition) {
  HWND slider = WinWindowFromID(dialog_, 369);
  MRESULT info = WinSendMsg(slider, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPVOID);
  // The high half is the length, the low half the arm position. Five increments have four gaps
  // between them: 4 * 55 = 220.
  EXPECT_EQ(SHORT2FROMMR(info), 220u);
  EXPECT_EQ(SHORT1FROMMR(info), 0u);
  WinSendMsg(slider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPFROMLONG(109));
  info = WinSendMsg(slider, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPVOID);
  EXPECT_EQ(SHORT1FROMMR(info), 109u);
  WinSendMsg(slider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPFROMLONG(-1));
  info = WinSendMsg(slider, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPVOID);
  // The position comes back as 16 unsigned bits, so -1 has to be cast back to SHORT.
  EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(info)), -1);
}

// The core must stay the first member: the container links and returns records as RECORDCORE
// pointers, which the test casts to this type.
struct DirectoryRecord {
  RECORDCORE core;
  HPOINTER icon;
  PSZ name;
};

// Records come from the container, go in as one chain and come out (freed) in one call.
TEST_F(Controls, ContainerRecordsAndColumns) {
  HWND cnr = WinWindowFromID(dialog_, 366);
  auto* fields = static_cast<PFIELDINFO>(PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCDETAILFIELDINFO, MPFROMLONG(2), MPVOID)));
  ASSERT_NE(fields, nullptr);
  ASSERT_NE(fields->pNextFieldInfo, nullptr);
  fields->flData = CFA_BITMAPORICON | CFA_CENTER | CFA_SEPARATOR | CFA_HORZSEPARATOR;
  // The offset tells the container where in each record the column's value lies; its type must fit
  // the flags, here an icon handle and below a string pointer.
  fields->offStruct = offsetof(DirectoryRecord, icon);
  fields->pNextFieldInfo->flData = CFA_STRING | CFA_LEFT | CFA_HORZSEPARATOR;
  fields->pNextFieldInfo->offStruct = offsetof(DirectoryRecord, name);
  CNRINFO info{};
  info.cb = sizeof info;
  info.pFieldInfoLast = fields->pNextFieldInfo;
  info.flWindowAttr = CV_DETAIL | CV_MINI;
  info.xVertSplitbar = 150;
  // The mask names the members of info to be applied, so a newly filled member needs its flag here
  // as well.
  EXPECT_TRUE(WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&info),
                         MPFROMLONG(CMA_PFIELDINFOLAST | CMA_FLWINDOWATTR | CMA_XVERTSPLITBAR)));
  // The position constant CMA_FIRST travels in a pointer member, hence the cast. The 2 is the
  // number of chained columns.
  FIELDINFOINSERT fi{sizeof fi, reinterpret_cast<PFIELDINFO>(CMA_FIRST), FALSE, 2};
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(cnr, CM_INSERTDETAILFIELDINFO, MPFROMP(fields), MPFROMP(&fi))), 2u);

  EXPECT_EQ(PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(8), MPFROMSHORT(0))), nullptr);
  // The container adds the RECORDCORE size itself, so only the bytes for icon and name are asked
  // for.
  auto* first = static_cast<DirectoryRecord*>(PVOIDFROMMR(
      WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(DirectoryRecord) - sizeof(RECORDCORE)), MPFROMSHORT(3))));
  ASSERT_NE(first, nullptr);
  // The records keep pointers into this array, not copies, so it has to live as long as they are
  // in the container.
  char names[3][8] = {"..", "OS2", "GWQ"};
  auto* r = first;
  for (auto& n : names) {
    ASSERT_NE(r, nullptr);
    r->name = r->core.pszIcon = r->core.pszName = r->core.pszText = n;
    r = reinterpret_cast<DirectoryRecord*>(r->core.preccNextRecord);
  }
  // Appends at the end without a parent record; the count, 3, must match the length of the chain.
  RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMA_TOP, 3};
  EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(first), MPFROMP(&ri))), 3u);
  auto* q = static_cast<DirectoryRecord*>(
      PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
  q = static_cast<DirectoryRecord*>(
      PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(q), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q->name, "OS2");

  // A record the container did not allocate is refused.
  DirectoryRecord foreign{};
  RECORDINSERT one{sizeof one, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMA_TOP, 1};
  EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(&foreign), MPFROMP(&one))), 0u);

  // A count of 0 removes all records, and the reply is the number left. CMA_FREE also releases
  // their memory, so first and q must not be used after this.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_REMOVERECORD, MPVOID, MPFROM2SHORT(0, CMA_FREE | CMA_INVALIDATE))), 0u);
  EXPECT_EQ(PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))), nullptr);
}

// A window moved to the object window is no longer a child of the dialog.
TEST_F(Controls, SetParentToObjectWindowHidesFromDialog) {
  // The handle is fetched before the move, because a lookup by id in the dialog no longer finds
  // the window afterwards.
  HWND text = WinWindowFromID(dialog_, 356);
  ASSERT_TRUE(WinSetParent(text, HWND_OBJECT, TRUE));
  EXPECT_EQ(WinWindowFromID(dialog_, 356), 0u);
  EXPECT_EQ(WinQueryWindow(text, QW_PARENT), HWND_OBJECT);
  EXPECT_FALSE(WinIsWindowVisible(text));
  // The controls that were not moved keep the dialog as their owner.
  EXPECT_EQ(WinQueryWindow(WinWindowFromID(dialog_, 362), QW_OWNER), dialog_);
}

}  // namespace
