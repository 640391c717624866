// The answer-script driver against a small dialog: steps, message boxes, "after progress N",
// "after viewer", the transcript and the exit codes 90 and 91.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "os2/emu/transcript.h"
#include "os2/pm/answer_script.h"
#include "os2/process.h"
#include "tests/pm/pm_fixture.h"

using pmtest::LinesWith;
using pmtest::Log;

namespace {

// The scripts in the tests name the dialog and its controls by these numbers as plain text, such
// as "expect 720" or "click 258", so changing a constant means changing the script strings and the
// expected transcript lines too.
constexpr ULONG ScriptDialog = 720;
constexpr ULONG StartWorkerButton = 100, OpenViewer = 101, ExitButton = 258;

// Several items are here for one test each. Button 370 is disabled so that clicking it must fail,
// 349 carries the bold font that makes it the heading named on stderr, and 316 takes its picture
// from the bitmap resource of the same number.
const DLGITEMTEMPLATE ScriptItems[] = {
    {WC_BUTTON, DID_OK, "Next >>", 321, 5, 48, 12, WS_VISIBLE | WS_TABSTOP, nullptr, 0, nullptr},
    {WC_BUTTON, ExitButton, "Exit Installation", 12, 5, 59, 12, WS_VISIBLE | WS_TABSTOP, nullptr, 0, nullptr},
    {WC_BUTTON, StartWorkerButton, "Start", 80, 5, 40, 12, WS_VISIBLE | WS_TABSTOP, nullptr, 0, nullptr},
    {WC_BUTTON, OpenViewer, "View", 130, 5, 40, 12, WS_VISIBLE | WS_TABSTOP, nullptr, 0, nullptr},
    {WC_BUTTON, 370, "<< Back", 275, 5, 46, 12, WS_VISIBLE | WS_TABSTOP | WS_DISABLED, nullptr, 0, nullptr},
    {WC_STATIC, 349, "Heading", 189, 131, 197, 86, WS_VISIBLE | WS_GROUP | SS_TEXT | DT_CENTER | DT_WORDBREAK,
     "9.WarpSans Bold", 0, nullptr},
    {WC_BUTTON, 361, "Agree", 195, 25, 193, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, nullptr, 0, nullptr},
    {WC_ENTRYFIELD, 367, "c:\\gwq", 194, 125, 193, 8, WS_VISIBLE | WS_TABSTOP | ES_AUTOSCROLL | ES_MARGIN, nullptr, 0,
     nullptr},
    {WC_COMBOBOX, 368, "c: OS/2", 191, 9, 198, 32, WS_VISIBLE | WS_GROUP | CBS_DROPDOWNLIST, nullptr, 0, nullptr},
    {WC_CONTAINER, 366, nullptr, 191, 47, 197, 74, WS_VISIBLE | CCS_SINGLESEL | CCS_READONLY, nullptr, 0, nullptr},
    {WC_STATIC, 316, nullptr, 8, 28, 67, 138, WS_VISIBLE | SS_BITMAP, nullptr, 316, nullptr},
};
// Positions and sizes are in dialog units. The transcript expects pixels, with x scaled by 1.5 and
// y by 2 and halves dropped, so 395 x 224 becomes 592 x 448.
const DLGTEMPLATE ScriptTemplate = {
    ScriptDialog, "Installer",           0, 0, 395, 224, FS_DLGBORDER, FCF_TITLEBAR | FCF_SYSMENU, "9.WarpSans",
    ScriptItems,  std::size(ScriptItems)};
// A bitmap file header announcing 100 x 275 pixels (BITMAPINFOHEADER2 layout).
const uint8_t LogoBitmap[30] = {'B', 'M', 30, 0,   0, 0, 0, 0,  0, 0, 30, 0, 0, 0, 64,
                                0,   0,   0,  100, 0, 0, 0, 19, 1, 0, 0,  1, 0, 8, 0};
// A namespace-scope object, so the template and the bitmap are registered during static
// initialization, before a test asks WinDlgBox for dialog 720.
const os2::pm::resources::Registrar ScriptRegistrar({&ScriptTemplate}, {{316, LogoBitmap, sizeof LogoBitmap}});

// Set on the dialog's thread and read on the worker's, hence atomic. The same holds in reverse for
// g_sent, which the worker counts and the test reads.
std::atomic<bool> g_aborted{false};
std::atomic<int> g_sent{0};
// A plain handle is enough here: WM_INITDLG stores it before a button can start one of the threads
// that read it.
HWND g_dialog = 0;

// What the controls held when Next was pressed, copied out because they are gone once WinDlgBox
// returns. A selected value of -1 means no list item was chosen.
struct Result {
  ULONG checked = 0;
  std::string entry;
  LONG selected = -1;
};
Result g_result;

// The container hands out and takes back RECORDCORE pointers, which are cast to Record and back,
// so core has to stay the first member. Whatever follows it must be covered by the extra bytes
// requested in CM_ALLOCRECORD.
struct Record {
  RECORDCORE core;
  PSZ name;
};
// The records point at these strings, so they need static storage that outlives the container.
// They are arrays, not literals, because PSZ is a pointer to non-const char.
char g_names[2][8] = {"..", "OS2"};

void FillContainer(HWND cnr) {
  // The first parameter is the number of bytes wanted beyond RECORDCORE, here one PSZ for the name
  // field. The two records come back as a list chained through preccNextRecord.
  auto* first =
      static_cast<Record*>(PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(PSZ)), MPFROMSHORT(2))));
  Record* r = first;
  // The number of names has to equal the number of records allocated. With two of each, the last
  // step leaves r at the end of the chain, and the loop stops before using it.
  for (auto& n : g_names) {
    r->name = r->core.pszIcon = r->core.pszName = r->core.pszText = n;
    r = reinterpret_cast<Record*>(r->core.preccNextRecord);
  }
  // Inserts the whole chain at the end of the top level in one message. The count of 2 must match
  // the allocation, and the order ".." then "OS2" is the one the transcript test expects.
  RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMA_TOP, 2};
  WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(first), MPFROMP(&ri));
}

// The install thread in small: one progress message per "file" until the user aborts, then
// the end message, which the dialog answers by dismissing itself.
void ProgressWorker(void*) {
  // A thread needs its own anchor block and message queue before it may send messages to a window
  // of another thread.
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  // The flag is looked at before each message, so an abort raised while message N is being handled
  // ends the loop with N messages sent. Without an abort it stops after ten.
  for (int i = 1; i <= 10 && !g_aborted; ++i) {
    // WinSendMsg returns only when the dialog procedure has handled the message. Posting instead
    // would let the worker run ahead, and the abort would no longer fall at an exact count.
    WinSendMsg(g_dialog, WM_USER, MPFROMLONG(i), MPVOID);
    ++g_sent;
  }
  // Sent after an abort as well as after a full run, since this is what closes the dialog. All
  // increments of g_sent come before it, so the count is final when WinDlgBox returns.
  WinSendMsg(g_dialog, WM_USER + 1, MPVOID, MPVOID);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

MRESULT ViewerClient(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

// Runs a viewer window on a thread of its own with its own message loop, so the dialog stays
// responsive meanwhile. The dialog hears of the end through WM_USER + 2, once the loop is over.
void ViewerWorker(void*) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "PmTestViewer", ViewerClient, CS_SIZEREDRAW, 32);
  ULONG flags = 0x0C3B;
  HWND client;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE | WS_MAXIMIZED, &flags, "PmTestViewer", "readme.txt", 0,
                                  NULLHANDLE, 0, &client);
  // The text control is a child of the frame itself, beside the client window, and is filled below
  // by import rather than by window text.
  HWND mle = WinCreateWindow(frame, WC_MLE, "", WS_VISIBLE | MLS_READONLY, 0, 0, 100, 100, frame, HWND_TOP, 999,
                             nullptr, nullptr);
  char transfer[16] = "Readme\r\ntext";
  IPT ipt = -1;
  // This only names the buffer to use; the import that follows reads from it, so the order matters
  // and transfer must stay alive across both calls.
  WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(transfer), MPFROMLONG(sizeof transfer));
  // Imports the 12 characters of the text, not the 16 bytes of the buffer, which would bring in
  // the trailing zeros. The CR LF pair shows up in the transcript as a single newline.
  WinSendMsg(mle, MLM_IMPORT, MPFROMP(&ipt), MPFROMLONG(std::strlen(transfer)));
  QMSG q;
  while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &q);
  WinSendMsg(g_dialog, WM_USER + 2, MPVOID, MPVOID);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

// Ends the dialog with 1 from the Next button and with 2 from the worker's end message, so a test
// can tell from the result which way it closed.
MRESULT ScriptDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      g_dialog = hwnd;
      // Each item goes to the end of the list, so the indexes follow the order written here:
      // "select 368 2" picks drive E.
      for (const char* item :
           {"Drive C: 100 megabytes free.", "Drive D: 90 megabytes free.", "Drive E: 80 megabytes free."})
        WinSendDlgItemMsg(hwnd, 368, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(item));
      FillContainer(WinWindowFromID(hwnd, 366));
      return nullptr;
    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case DID_OK: {
          g_result.checked = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, 361, BM_QUERYCHECK, MPVOID, MPVOID));
          char text[400];
          WinQueryDlgItemText(hwnd, 367, sizeof text, text);
          g_result.entry = text;
          // The index arrives as an unsigned 16-bit half of the result. Going through SHORT
          // restores the sign, so "nothing selected" (0xFFFF) becomes -1 and not 65535.
          g_result.selected = static_cast<SHORT>(
              SHORT1FROMMR(WinSendDlgItemMsg(hwnd, 368, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
          WinDismissDlg(hwnd, 1);
          break;
        }
        // Raises the flag but leaves the dialog open. The worker sees the flag before its next
        // message and sends the end message, which is what dismisses the dialog, so "abort" is
        // logged before "done".
        case ExitButton:
          Log().add("abort");
          g_aborted = true;
          break;
        case StartWorkerButton: _beginthread(ProgressWorker, nullptr, 32768, nullptr); break;
        case OpenViewer: _beginthread(ViewerWorker, nullptr, 32768, nullptr); break;
      }
      // Commands must not fall through to WinDefDlgProc, whose default answer to WM_COMMAND is to
      // dismiss the dialog. Start, View and Exit would then close it at once.
      return nullptr;
    case WM_CONTROL:
      // The notification code is in the high half of mp1. Opening a container record arrives as
      // CN_ENTER, with mp2 pointing to a structure that holds the record.
      if (SHORT2FROMMP(mp1) == CN_ENTER) {
        auto* nre = static_cast<PNOTIFYRECORDENTER>(PVOIDFROMMP(mp2));
        Log().add(std::string("enter ") + reinterpret_cast<Record*>(nre->pRecord)->name);
      }
      return nullptr;
    case WM_USER: Log().add("progress " + std::to_string(LONGFROMMP(mp1))); return nullptr;
    case WM_USER + 1:
      Log().add("done");
      WinDismissDlg(hwnd, 2);
      return nullptr;
    case WM_USER + 2: Log().add("viewer closed"); return nullptr;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

// Clears the state shared with the dialog procedure and the worker before each test. A test that
// runs several dialogs has to reset it again itself between runs.
class Script : public pmtest::PmTest {
 protected:
  void SetUp() override {
    PmTest::SetUp();
    g_aborted = false;
    g_sent = 0;
    g_result = Result{};
  }
  // Installs the script first and then shows the dialog, because the script must be in place when
  // the dialog starts to wait. Returns the value given to WinDismissDlg.
  ULONG Run(const std::string& script) {
    os2::pm::UseScriptText(script, "test.answers");
    return WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, ScriptDlgProc, NULLHANDLE, ScriptDialog, nullptr);
  }
};

TEST_F(Script, StepsActOnTheDialogAndAreRecorded) {
  ULONG result =
      Run("# a custom installation\n"
          "expect 720\n"
          "check 361\n"
          "type 367 D:\\Tools\\Gleamwright\n"
          "select 368 2\n"
          "open 366 OS2\n"
          "click 1\n");
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(g_result.checked, 1u);
  EXPECT_EQ(g_result.entry, "D:\\Tools\\Gleamwright");
  EXPECT_EQ(g_result.selected, 2);
  EXPECT_EQ(Log().take(), std::vector<std::string>{"enter OS2"});

  auto lines = TranscriptLines();
  auto steps = LinesWith(lines, "\"event\":\"step\"");
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps[0], R"({"event":"step","line":2,"text":"expect 720"})");
  EXPECT_EQ(steps[5], R"({"event":"step","line":7,"text":"click 1"})");
  auto dialogs = LinesWith(lines, "\"event\":\"dialog\"");
  ASSERT_GE(dialogs.size(), 2u);
  // The script driver is named before anything it plays; the first dialog event comes before
  // any step and shows the dialog as created.
  const auto shown = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.find(R"("event":"display")") == std::string::npos; });
  // Guards the shown - 1 below, which needs at least one display event ahead of the first other
  // event.
  ASSERT_NE(shown, lines.begin());
  EXPECT_EQ(*(shown - 1), R"({"event":"display","driver":"script"})");
  ASSERT_NE(shown, lines.end());
  EXPECT_EQ(*shown, dialogs.front());
  EXPECT_NE(dialogs.front().find(R"("id":720,"title":"Installer","x":0,"y":0,"cx":592,"cy":448)"), std::string::npos);
  // The check box sits at 195, 25 with size 193 x 10 in the template. Scaled, that is 292.5, 50
  // and 289.5 x 20, recorded as 292, 50 and 289 x 20.
  EXPECT_NE(
      dialogs.front().find(
          R"({"id":361,"class":"checkbox","text":"Agree","enabled":true,"visible":true,"checked":0,"x":292,"y":50,"cx":289,"cy":20)"),
      std::string::npos);
  EXPECT_NE(dialogs.front().find(R"({"id":370,"class":"pushbutton","text":"<< Back","enabled":false)"),
            std::string::npos);
  EXPECT_NE(dialogs.front().find(R"("font":"9.WarpSans Bold")"), std::string::npos);
  // These are the scaled sizes of the control, 67 x 138 units giving 100 x 276. The picture's own
  // size, 100 x 275, is reported separately with the resource.
  EXPECT_NE(
      dialogs.front().find(
          R"("class":"bitmap","text":"","enabled":true,"visible":true,"checked":0,"x":12,"y":56,"cx":100,"cy":276)"),
      std::string::npos);
  EXPECT_NE(dialogs.front().find(R"("resource":316,"loaded":true,"image_cx":100,"image_cy":275)"), std::string::npos);
  // Before the last step the dialog shows what the steps did.
  EXPECT_NE(
      dialogs.back().find(R"("id":361,"class":"checkbox","text":"Agree","enabled":true,"visible":true,"checked":1)"),
      std::string::npos);
  // In a raw string the doubled backslashes are literal: they are the JSON escapes of the single
  // ones in the path.
  EXPECT_NE(dialogs.back().find(R"("text":"D:\\Tools\\Gleamwright")"), std::string::npos);
  EXPECT_NE(
      dialogs.back().find(
          R"("items":["Drive C: 100 megabytes free.","Drive D: 90 megabytes free.","Drive E: 80 megabytes free."],"selected":2)"),
      std::string::npos);
  EXPECT_NE(dialogs.back().find(R"("records":["..","OS2"])"), std::string::npos);
}

// One message box with its scripted answer, the MBID value it must return and the complete
// transcript line. A null caption is expected to be recorded with the title "Error".
struct BoxCase {
  ULONG style;
  const char* caption;
  const char* answer;
  ULONG expected;
  const char* line;
};

TEST_F(Script, MessageBoxesAreAnsweredAndRecorded) {
  // The recorded style is the plain OR of the flags: 0x4 for yes/no, 0x30 for information, 0x1000
  // for system modal and 0x4000 for moveable give 0x5034.
  const BoxCase cases[] = {
      {MB_YESNO | MB_INFORMATION | MB_SYSTEMMODAL | MB_MOVEABLE, "Caption", "yes", MBID_YES,
       R"({"event":"msgbox","title":"Caption","text":"Do you wish to delete the files that were already copied?","style":"0x5034","answer":"yes"})"},
      {MB_YESNO | MB_INFORMATION | MB_SYSTEMMODAL | MB_MOVEABLE, "Caption", "no", MBID_NO,
       R"({"event":"msgbox","title":"Caption","text":"Do you wish to delete the files that were already copied?","style":"0x5034","answer":"no"})"},
      {MB_OK | MB_CRITICAL | MB_SYSTEMMODAL | MB_MOVEABLE, nullptr, "ok", MBID_OK,
       R"({"event":"msgbox","title":"Error","text":"Do you wish to delete the files that were already copied?","style":"0x5040","answer":"ok"})"},
  };
  for (const BoxCase& c : cases) {
    // The transcript is detached, deleted and attached again so that each case starts with an
    // empty one. Otherwise the second case would find two msgbox lines and fail the size check.
    os2::emu::SetTranscriptFile({});
    std::filesystem::remove(transcript_);
    os2::emu::SetTranscriptFile(transcript_);
    // The words after "expect msgbox" are a piece from the middle of the box text, so this also
    // covers matching on part of a text.
    os2::pm::UseScriptText(std::string("expect msgbox files that were already\nanswer ") + c.answer + "\n");
    ULONG r = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Do you wish to delete the files that were already copied?",
                            c.caption, 0, c.style);
    EXPECT_EQ(r, c.expected) << c.answer;
    auto boxes = LinesWith(TranscriptLines(), "\"event\":\"msgbox\"");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], c.line);
  }
}

// "after progress N" takes the step behind it right after the dialog has handled its Nth
// progress message, before the sender goes on: the abort lands after exactly N files.
TEST_F(Script, AfterProgressPlacesTheStepAfterTheNthMessage) {
  for (int n : {1, 3, 5}) {
    // SetUp runs once per test and not once per loop pass. With g_aborted left true, the next
    // worker would send no progress message at all.
    g_aborted = false;
    g_sent = 0;
    ULONG result = Run("click 100\nafter progress " + std::to_string(n) + "\nclick 258\n");
    EXPECT_EQ(result, 2u);
    // For n = 3 the abort click is handled before the third send returns, so the worker counts 3,
    // sees the flag and stops short of its ten.
    EXPECT_EQ(g_sent, n);
    std::vector<std::string> expected;
    for (int i = 1; i <= n; ++i) expected.push_back("progress " + std::to_string(i));
    expected.push_back("abort");
    expected.push_back("done");
    EXPECT_EQ(Log().take(), expected) << "after progress " << n;
  }
}

TEST_F(Script, AfterViewerWaitsForTheViewerWindow) {
  // The viewer opens on another thread some time after the click, so "after viewer" holds back
  // "close viewer" until the window is there. The result 1 shows that the dialog was still usable
  // afterwards.
  ULONG result = Run("click 101\nafter viewer\nclose viewer\nexpect 720\nclick 1\n");
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(Log().take(), std::vector<std::string>{"viewer closed"});
  auto viewers = LinesWith(TranscriptLines(), "\"event\":\"viewer\"");
  ASSERT_EQ(viewers.size(), 1u);
  EXPECT_EQ(viewers[0], R"({"event":"viewer","title":"readme.txt","text":"Readme\ntext","maximized":true})");
}

// The pattern is a regular expression for the reason on stderr; the test appends the line that
// names the waiting dialog.
struct ExitCase {
  const char* script;
  int code;
  const char* stderrPattern;
};

class ScriptExit : public Script, public ::testing::WithParamInterface<ExitCase> {};

// Each case runs in a child process (started afresh, so no thread of an earlier test is
// there), which the driver ends; the transcript shows the screen and the exit, stderr the reason
// and the dialog that was waiting.
TEST_P(ScriptExit, EndsTheProcessWithTheScriptsCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ExitCase& c = GetParam();
  // The exit(0) is reached only if the dialog returns instead of the driver ending the process,
  // and then the code check fails, as the cases expect 90 or 91.
  EXPECT_EXIT(
      {
        Run(c.script);
        std::exit(0);
      },
      ::testing::ExitedWithCode(c.code),
      std::string(c.stderrPattern) + ".*\nwaiting: dialog 720 \"Installer\", heading \"Heading\"\n");
  // Read in the parent after the child has ended, so these are the lines the child wrote. The exit
  // event must be last, with the dialog event right before it.
  auto lines = TranscriptLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines.back().find("{\"event\":\"exit\",\"code\":" + std::to_string(c.code)), std::string::npos)
      << lines.back();
  EXPECT_NE(lines[lines.size() - 2].find(R"({"event":"dialog","id":720)"), std::string::npos);
}

// Code 91 goes with a script that does not fit the screen, such as a wrong dialog or a disabled
// control. Code 90 goes with one that has nothing to play while the dialog waits: run out, or held
// for a progress message or viewer that does not come.
INSTANTIATE_TEST_SUITE_P(
    Codes, ScriptExit,
    ::testing::Values(ExitCase{"expect 721\n", 91, "expected dialog 721, but dialog 720 is shown"},
                      ExitCase{"expect 720\n", 90, "run out"}, ExitCase{"click 999\n", 91, "no control 999"},
                      ExitCase{"click 370\n", 91, "control 370 is disabled"},
                      ExitCase{"check 1\n", 91, "is a push button"}, ExitCase{"answer yes\n", 91, "no message box"},
                      ExitCase{"after progress 2\nclick 1\n", 90, "holds its next step until progress message 2"},
                      ExitCase{"after viewer\nclick 1\n", 90, "no viewer window is open"}));

TEST_F(Script, NoDisplayEndsAtTheFirstWaitForInput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        os2::pm::SelectDisplay("none");
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Hello", "Caption", 0, MB_OK);
        std::exit(0);
      },
      ::testing::ExitedWithCode(90), "no display driver.*\nwaiting: message box \"Caption\": \"Hello\"\n");
  auto lines = TranscriptLines();
  ASSERT_GE(lines.size(), 2u);
  // The box is recorded although nobody answers it, with null in place of the answer. The style is
  // 0x0 because MB_OK is zero.
  EXPECT_EQ(lines[lines.size() - 2],
            R"({"event":"msgbox","title":"Caption","text":"Hello","style":"0x0","answer":null})");
}

// What stderr names as waiting when nobody answers, beyond a dialog with a bold heading and a
// message box (above): a dialog whose texts are all in the normal face, a viewer alone, nothing.
constexpr ULONG PlainDialog = 722;
// Each of the first three items is a wrong candidate for the heading: a bold text on a button, an
// empty text and a text without WS_VISIBLE. The fourth, "Replace the file?", is the one expected
// on stderr.
const DLGITEMTEMPLATE PlainItems[] = {
    {WC_BUTTON, DID_OK, "Yes", 10, 5, 40, 12, WS_VISIBLE | WS_TABSTOP, "9.WarpSans Bold", 0, nullptr},
    {WC_STATIC, 10, "", 10, 40, 100, 8, WS_VISIBLE | SS_TEXT, nullptr, 0, nullptr},
    {WC_STATIC, 11, "Hidden text", 10, 30, 100, 8, SS_TEXT, nullptr, 0, nullptr},
    {WC_STATIC, 12, "Replace the file?", 10, 20, 100, 8, WS_VISIBLE | SS_TEXT, nullptr, 0, nullptr},
};
const DLGTEMPLATE PlainTemplate = {
    PlainDialog, "Question",           10, 10, 120, 60, FS_DLGBORDER, FCF_TITLEBAR, "9.WarpSans",
    PlainItems,  std::size(PlainItems)};
const os2::pm::resources::Registrar PlainRegistrar({&PlainTemplate});

// A way to get stuck waiting for input and the description expected after "waiting: ". The name
// becomes part of the test's name, so it may hold only letters, digits and underscores.
struct Waiting {
  const char* name;
  void (*wait)(HAB);
  const char* line;  // on stderr
};

void WaitInPlainDialog(HAB) { WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, NULLHANDLE, PlainDialog, nullptr); }

void WaitWithViewerOpen(HAB hab) {
  WinRegisterClass(hab, "PmTestWaitingViewer", ViewerClient, 0, 0);
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU;
  HWND client;
  WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "PmTestWaitingViewer", "readme.txt", 0, NULLHANDLE, 0, &client);
  QMSG q;
  while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &q);
}

// Waits on a message queue without having created any window, so there is nothing to describe.
void WaitWithNothingOpen(HAB hab) {
  QMSG q;
  WinGetMsg(hab, &q, NULLHANDLE, 0, 0);
}

// GoogleTest finds this overload by argument-dependent lookup and prints the name in place of the
// raw bytes of the struct.
void PrintTo(const Waiting& w, std::ostream* os) { *os << w.name; }

class NobodyAnswers : public Script, public ::testing::WithParamInterface<Waiting> {};

TEST_P(NobodyAnswers, StderrNamesWhatWaited) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Waiting& w = GetParam();
  EXPECT_EXIT(
      {
        os2::pm::SelectDisplay("none");
        w.wait(hab_);
        std::exit(0);
      },
      ::testing::ExitedWithCode(90), std::string("no display driver.*\nwaiting: ") + w.line + "\n");
}

// The expected lines are used as regular expressions, so the question mark is escaped. Bare, it
// would make the preceding "e" optional and not match the "?" itself.
INSTANTIATE_TEST_SUITE_P(Windows, NobodyAnswers,
                         ::testing::Values(Waiting{"dialog_without_a_bold_text", WaitInPlainDialog,
                                                   R"(dialog 722 "Question", heading "Replace the file\?")"},
                                           Waiting{"viewer_alone", WaitWithViewerOpen, R"(viewer "readme.txt")"},
                                           Waiting{"nothing_open", WaitWithNothingOpen,
                                                   "no dialog, message box or viewer"}),
                         [](const ::testing::TestParamInfo<Waiting>& info) { return std::string(info.param.name); });

// Standing rules answer the windows they name whenever those wait, wherever the script stands,
// the first fitting rule first; steps see only what no rule takes.
TEST_F(Script, RulesAnswerTheWindowsTheyNameWheneverTheyWait) {
  const char* script =
      "whenever msgbox delete the files => answer yes\n"
      "whenever msgbox => answer ok\n"
      "whenever 720 => click 1\n"
      "expect msgbox never taken by a step\n";
  struct Case {
    const char* text;
    ULONG style;
    ULONG answer;
  };
  // The third box fits the first rule again, which shows that a rule is not used up by answering
  // once.
  const Case boxes[] = {{"Do you wish to delete the files that were already copied?", MB_YESNO, MBID_YES},
                        {"Could not create destination file.", MB_OK, MBID_OK},
                        {"Do you wish to delete the files? Twice.", MB_YESNO, MBID_YES}};
  os2::pm::UseScriptText(script, "rules.answers");
  for (const Case& box : boxes)
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, box.text, "Caption", 0, box.style), box.answer) << box.text;
  // Calls WinDlgBox directly, since Run would install another script text in place of the rules.
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, ScriptDlgProc, NULLHANDLE, ScriptDialog, nullptr), 1u);
  auto steps = LinesWith(TranscriptLines(), "\"event\":\"step\"");
  // A rule is recorded with its own line number and just the part after "=>". The sequence 1, 2,
  // 1, 3 follows the windows shown, not the order of the script.
  EXPECT_EQ(steps,
            (std::vector<std::string>{
                R"({"event":"step","line":1,"text":"answer yes"})", R"({"event":"step","line":2,"text":"answer ok"})",
                R"({"event":"step","line":1,"text":"answer yes"})", R"({"event":"step","line":3,"text":"click 1"})"}));
}

TEST_F(Script, MalformedRulesAreRefused) {
  std::vector<os2::pm::Step> steps;
  std::vector<os2::pm::Rule> rules;
  std::string error;
  for (const char* bad : {"whenever 269 click 268", "whenever dialog => click 1", "whenever 269 => expect 330",
                          "whenever msgbox => wiggle"}) {
    EXPECT_FALSE(os2::pm::ParseScript(bad, steps, rules, error)) << bad;
    EXPECT_NE(error.find("line 1: "), std::string::npos) << error;
  }
}

TEST_F(Script, MalformedScriptIsRefused) {
  auto file = std::filesystem::temp_directory_path() / "pm-test-bad.answers";
  {
    FILE* f = std::fopen(file.c_str(), "w");
    std::fputs("expect 330\nwiggle 5\n", f);
    // Closing the file flushes the text to disk before SelectDisplay opens it by name.
    std::fclose(f);
  }
  testing::internal::CaptureStderr();
  EXPECT_FALSE(os2::pm::SelectDisplay("script:" + file.string()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("line 2: unknown step: wiggle 5"), std::string::npos);
  EXPECT_FALSE(os2::pm::SelectDisplay("vga"));
  std::filesystem::remove(file);
}

}  // namespace
