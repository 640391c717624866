// The update check thread against a loopback FTP server, with a stand-in for the wizard's
// waiting page: a window with Next (371) and Exit Installation (258) that records what the
// thread left behind when its Next command arrives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "core/install_variables.h"
#include "core/installer_state.h"
#include "engine/install_thread.h"
#include "os2/bsedos.h"
#include "os2/pm/display.h"
#include "os2/pmwin.h"
#include "tests/devices/test_system.h"
#include "tests/update/ftp_server.h"
#include "ui/messages.h"
#include "ui/wizard.h"
#include "update/update_check.h"

namespace {

namespace fs = std::filesystem;
using ftptest::FtpServer;
using ftptest::FtpSettings;
using testsys::TestSystem;

// Runs UpdateCheckThreadEntry on a thread of its own while the test's thread handles the messages
// of a window that plays the waiting page. Publish or Withdraw decides what the server offers;
// RunCheck then sets the installer's globals, starts the thread and loops until Next arrives. At
// that moment WaitingPageProc copies the globals into Seen, which the Expect methods compare
// afterwards. Message boxes are answered by the idle hook, which keeps their texts in Boxes. The
// TestSystem must exist before RunCheck, which loads FTPAPI from it.
const std::string FailureText = "Unable to connect to Korvath.  We cannot tell if you have the current version.";

// What the page saw when the Next command came.
struct Arrival {
  int commands = 0;
  // The values of -1 match no expected outcome, so a Next command that never came cannot look like
  // a result.
  int page = -1;
  int newer = -1, running = -1, concluded = -1;
  bool nextEnabled = false, exitEnabled = false;
  int installStatus = -1, errorKind = -1;
};
// Global because a window procedure is called with nothing that could carry it; RunCheck clears it
// before each run.
Arrival Seen;

MRESULT WaitingPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == 371) {
    ++Seen.commands;
    // Copied while the command is handled, so the flags count as they stand when a page would act
    // on them. A flag that the thread set after sending Next could be missed here.
    Seen.page = CurrentPage;
    Seen.newer = NewerReleaseFound;
    Seen.running = UpdateCheckRunning;
    Seen.concluded = UpdateCheckConcluded;
    Seen.nextEnabled = WinIsWindowEnabled(WinWindowFromID(hwnd, 371));
    Seen.exitEnabled = WinIsWindowEnabled(WinWindowFromID(hwnd, 258));
    Seen.installStatus = InstallStatus;
    Seen.errorKind = ErrorKind;
    // Makes WinGetMsg return false, which ends the loop in RunCheck.
    WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
    return MRFROMLONG(0);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Texts of the message boxes shown, each answered with OK.
std::mutex BoxesLock;
// Guarded by BoxesLock, since the hook can run on another thread than the test that reads the
// texts.
std::vector<std::string> Boxes;

bool AnswerMessageBoxes() {
  HWND box = os2::pm::ActiveModalWindow();
  // With no box open, the program is merely waiting for messages, and there is nothing to answer.
  if (box == NULLHANDLE) return false;
  char text[1100] = {};
  WinQueryDlgItemText(box, 0xFFFE, sizeof text, text);
  {
    std::lock_guard lock(BoxesLock);
    Boxes.push_back(text);
  }
  // Has the form of a push button's command, with the button's id in the first parameter. It comes
  // after the text was read, because the answer ends the box.
  WinPostMsg(box, WM_COMMAND, MPFROMSHORT(MBID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
  return true;
}

// Shares one server and its directory among the tests, so a published file stays until a later
// test replaces or withdraws it. The idle hook is set for each test and taken away after it.
class UpdateCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    served_ = new fs::path(fs::path(::testing::TempDir()) / ("gwq_upd_" + std::to_string(getpid())));
    fs::create_directories(*served_ / "update");
    server_ = new FtpServer("serve", served_->string());
  }
  static void TearDownTestSuite() {
    delete server_;
    fs::remove_all(*served_);
    delete served_;
  }

  void SetUp() override {
    ASSERT_NE(server_->port(), 0) << "the loopback FTP server did not start";
    // A check leaves these strings alone when the file has no line for them, and RunCheck does not
    // clear them, so that a test can run two checks in a row. They are emptied here to keep one
    // test's values out of the next.
    for (char* value : {WebVer, WebDate, WebLocation1, WebLocation2, WebLocation3, WebLocation4}) value[0] = '\0';
    os2::pm::SetIdleHookForTesting(AnswerMessageBoxes);
  }
  void TearDown() override { os2::pm::SetIdleHookForTesting({}); }

  static void Publish(const std::string& text) {
    // Replaces the whole file; binary mode keeps the line ends as the test wrote them.
    std::ofstream(*served_ / "update" / "gwqos2.ini", std::ios::binary) << text;
  }
  // Removing a file that is not there is no error, so this may be called without a Publish before
  // it.
  static void Withdraw() { fs::remove(*served_ / "update" / "gwqos2.ini"); }

  // Runs one check on a thread of its own, as the wizard starts it, while this thread plays
  // the waiting page. Returns the seconds it took.
  double RunCheck(int installStatusBefore = 0, bool ftpEntry = true) {
    Seen = {};
    {
      std::lock_guard lock(BoxesLock);
      Boxes.clear();
    }
    ResetInstallerState();
    PatchBootDrive();
    HMODULE ftp = 0;
    EXPECT_EQ(DosLoadModule(nullptr, 0, "FTPAPI", &ftp), NO_ERROR);
    // The check calls ftpget through this pointer. The module is loaded first in either case, and
    // the pointer is cleared afterwards for the test without an entry.
    EXPECT_EQ(DosQueryProcAddr(ftp, 0, "ftpget", &FtpGetEntry), NO_ERROR);
    if (!ftpEntry) FtpGetEntry = nullptr;

    HAB hab = WinInitialize(0);
    // The window belongs to the thread and queue that create it, so the queue comes first and the
    // page's messages are handled by the loop below.
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "WaitingPage", WaitingPageProc, 0, 0);
    HWND page = WinCreateWindow(HWND_DESKTOP, "WaitingPage", "", WS_VISIBLE, 0, 0, 400, 300, NULLHANDLE, HWND_TOP, 332,
                                nullptr, nullptr);
    // Both buttons start disabled, so finding them enabled in Seen proves that the thread enabled
    // them.
    for (ULONG id : {371u, 258u})
      WinCreateWindow(page, WC_BUTTON, "", WS_VISIBLE | WS_DISABLED | BS_PUSHBUTTON, 0, 0, 60, 20, page, HWND_TOP, id,
                      nullptr, nullptr);
    WizardWindow = page;
    CurrentPage = 2;
    UpdateCheckRunning = 1;
    // 7 is neither of the values 0 and 1 that the tests expect, so the thread must have stored the
    // flag itself. UpdateCheckRunning starts at 1 for the same reason: the expected value is 0.
    NewerReleaseFound = 7;
    UpdateCheckConcluded = 7;
    // Set after ResetInstallerState, which could otherwise undo it.
    InstallStatus = installStatusBefore;

    auto start = std::chrono::steady_clock::now();
    // Started once the window, the page number and the flags are in place, since the thread works
    // with them from its first step.
    std::thread check(UpdateCheckThreadEntry, nullptr);
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      // Waits up to 300 times 100 ms, or 30 s, which is more than the longest transfer limit used
      // here, 20 s. It then ends the message loop, and the count of commands, still 0, fails the
      // test.
      for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!done) WinPostMsg(page, WM_QUIT, MPVOID, MPVOID);
    });
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
    // Must precede the join: the watchdog looks at it every 100 ms and would otherwise wait out
    // its 30 s.
    done = true;
    watchdog.join();
    // Both threads use the page's handle, so they are joined before the window is destroyed.
    check.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    WinDestroyWindow(page);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    EXPECT_EQ(Seen.commands, 1) << "the thread sends exactly one Next command";
    return seconds;
  }

  std::string Settings(int port, long connectMs = 1000, long transferMs = 3000) {
    // The hosts table must list the very name that the check asks for, so the name comes from the
    // program's own UpdateServer.
    return FtpSettings(UpdateServer, port, connectMs, transferMs);
  }

  // The flags and page the thread leaves, and the buttons it enabled, when its Next arrives.
  void ExpectOutcome(bool anotherRelease) {
    // The run starts on page 2. Another release leads one page on, to 3; the same release skips to
    // page 5.
    EXPECT_EQ(Seen.page, anotherRelease ? 3 : 5);
    EXPECT_EQ(Seen.newer, anotherRelease ? 1 : 0);
    EXPECT_EQ(Seen.running, 0);
    EXPECT_EQ(Seen.concluded, anotherRelease ? 0 : 1);
    EXPECT_TRUE(Seen.nextEnabled);
    EXPECT_TRUE(Seen.exitEnabled);
  }
  void ExpectSameReleaseOutcome() { ExpectOutcome(false); }
  void ExpectAnotherReleaseOutcome() { ExpectOutcome(true); }
  void ExpectFailureOutcome(int installStatusBefore = 0) {
    // A failed check leaves the same page and flags as an equal release; the message box is what
    // tells them apart.
    ExpectSameReleaseOutcome();
    EXPECT_EQ(Seen.installStatus, installStatusBefore);
    EXPECT_EQ(Seen.errorKind, 0);
    std::lock_guard lock(BoxesLock);
    EXPECT_EQ(Boxes, std::vector<std::string>{FailureText});
  }
  void ExpectNoMessage() {
    std::lock_guard lock(BoxesLock);
    // gtest evaluates the streamed text just when the expectation fails, which means there is a
    // first element.
    EXPECT_TRUE(Boxes.empty()) << Boxes.front();
  }

  static fs::path* served_;
  static FtpServer* server_;
};
fs::path* UpdateCheck::served_ = nullptr;
FtpServer* UpdateCheck::server_ = nullptr;

TEST_F(UpdateCheck, SameReleaseGoesOnQuietlyAndKeepsTheFileInTheBootRoot) {
  // Booting from D shows that the file follows the boot drive and does not simply go to C.
  TestSystem system(Settings(server_->port()), 'D');
  Publish(
      "# Korvath release information\r\nversion=7.0.0\r\ndate=1 May 2025\r\n"
      "location1=\"ftp://mirror.example/a=b\"\r\nlocation2=two\r\nlocation3=three\r\nlocation4=four\r\n");
  RunCheck();
  ExpectSameReleaseOutcome();
  ExpectNoMessage();
  EXPECT_STREQ(WebVer, "7.0.0");
  EXPECT_STREQ(WebDate, "1 May 2025");
  EXPECT_STREQ(WebLocation1, "ftp://mirror.example/a=b");
  EXPECT_STREQ(WebLocation4, "four");
  EXPECT_TRUE(fs::exists(system.drive('D') / "gwqos2.ini"));
  ULONG drive = 0, map = 0;
  DosQueryCurrentDisk(&drive, &map);
  // Drives are numbered from A = 1, so D is 4.
  EXPECT_EQ(drive, 4u) << "the boot drive's root is the current directory";
}

TEST_F(UpdateCheck, AnotherReleaseAdvancesOnePageAndSetsTheFlag) {
  TestSystem system(Settings(server_->port()));
  // The keys are written in other cases than in the test above and must still be recognised.
  Publish("VERSION=7.1.0\r\nDate=2 June 2025\r\n");
  RunCheck();
  ExpectAnotherReleaseOutcome();
  ExpectNoMessage();
  EXPECT_STREQ(WebVer, "7.1.0");
  EXPECT_STREQ(WebDate, "2 June 2025");
}

// same tells whether the file counts as the installed release, and webVer is the text that WebVer
// must hold afterwards.
struct VersionCase {
  const char* name;
  std::string file;
  bool same;
  const char* webVer;
};
void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class UpdateCheckVersions : public UpdateCheck, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(UpdateCheckVersions, ComparesExactly) {
  TestSystem system(Settings(server_->port()));
  Publish(GetParam().file);
  RunCheck();
  if (GetParam().same) ExpectSameReleaseOutcome();
  else ExpectAnotherReleaseOutcome();
  ExpectNoMessage();
  EXPECT_STREQ(WebVer, GetParam().webVer);
}

// Versions are compared as text, so "7.0" and "7.0.0 " both count as another release. A key with a
// space after it is not recognised and leaves WebVer empty. 254 x fill one read, so the version
// text behind them starts the next read and counts as a line. The 200000 x take 787 full reads and
// one of 102, none with a separator, before the version line is reached.
INSTANTIATE_TEST_SUITE_P(
    Files, UpdateCheckVersions,
    ::testing::Values(VersionCase{"same", "version=7.0.0\n", true, "7.0.0"},
                      VersionCase{"capitalised_key", "Version=7.0.0\n", true, "7.0.0"},
                      VersionCase{"shorter", "version=7.0\n", false, "7.0"},
                      VersionCase{"longer", "version=7.0.0.1\n", false, "7.0.0.1"},
                      VersionCase{"trailing_space", "version=7.0.0 \n", false, "7.0.0 "},
                      VersionCase{"spaces_around_separator", "version = 7.0.0\n", false, ""},
                      VersionCase{"comment_line", "#version=7.0.0\n", false, ""},
                      VersionCase{"later_line_wins", "version=7.0.0\nversion=7.2\n", false, "7.2"},
                      VersionCase{"no_usable_lines", "# only a comment\r\n\r\nfoo=bar\r\n", false, ""},
                      VersionCase{"long_line_continues_as_a_line", std::string(254, 'x') + "version=7.0.0\r\n", true,
                                  "7.0.0"},
                      VersionCase{"very_long_line_before_the_version",
                                  std::string(200000, 'x') + "\r\nversion=7.0.0\r\n", true, "7.0.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCheck, FileWithNoUsableLinesKeepsAnEarlierCheckAndItsOutcome) {
  TestSystem system(Settings(server_->port()));
  Publish("version=7.0.0\r\n");
  RunCheck();
  ExpectSameReleaseOutcome();
  // The second file sets nothing, so the comparison uses the "7.0.0" kept from the first check. In
  // the table above, a file without usable lines gives the other outcome because WebVer is empty
  // there.
  Publish("# nothing here\r\n");
  RunCheck();
  ExpectSameReleaseOutcome();
  EXPECT_STREQ(WebVer, "7.0.0");
}

TEST_F(UpdateCheck, SecondCheckAfterTheDateLineWentKeepsTheFirstDate) {
  TestSystem system(Settings(server_->port()));
  Publish("version=7.1.0\r\ndate=1 May 2025\r\n");
  RunCheck();
  // Has a new version but no date, so the two strings end up coming from different files.
  Publish("version=7.2.0\r\n");
  RunCheck();
  ExpectAnotherReleaseOutcome();
  EXPECT_STREQ(WebVer, "7.2.0");
  EXPECT_STREQ(WebDate, "1 May 2025");
}

TEST_F(UpdateCheck, MissingFileIsAFailureThatDoesNotAbortTheInstallation) {
  TestSystem system(Settings(server_->port()));
  // An earlier test may have left its file in the shared directory.
  Withdraw();
  RunCheck();
  ExpectFailureOutcome();
}

TEST_F(UpdateCheck, FailureRestoresWhateverInstallStatusWasBefore) {
  TestSystem system(Settings(server_->port()));
  Withdraw();
  // With a status of 0, restoring the old value could not be told from setting it to zero.
  RunCheck(3);
  ExpectFailureOutcome(3);
}

TEST_F(UpdateCheck, ServerDownIsAFailure) {
  TestSystem system(Settings(ftptest::UnusedPort()));
  RunCheck();
  ExpectFailureOutcome();
}

TEST_F(UpdateCheck, RefusedLoginIsAFailure) {
  FtpServer named("noanon", served_->string());
  ASSERT_NE(named.port(), 0);
  // The file is in place, so the refused login is the one thing that can fail.
  Publish("version=7.0.0\r\n");
  TestSystem system(Settings(named.port()));
  RunCheck();
  ExpectFailureOutcome();
}

TEST_F(UpdateCheck, WithoutTheFtpEntryTheCheckFailsInsteadOfCrashing) {
  TestSystem system(Settings(server_->port()));
  Publish("version=7.0.0\r\n");
  // Server and file are in order; just the pointer to ftpget is null, and the outcome must equal
  // that of a failed transfer.
  RunCheck(0, false);
  ExpectFailureOutcome();
}

// --- hostile servers: the check ends within its time-out with the failure message ----------

TEST_F(UpdateCheck, SilentServerEndsWithinTheTimeOut) {
  FtpServer silent("silent", served_->string());
  ASSERT_NE(silent.port(), 0);
  TestSystem system(Settings(silent.port(), 1000, 3000));
  double seconds = RunCheck();
  ExpectFailureOutcome();
  // The limits add up to 4 s; the remaining half second is for the message box and the thread's
  // other work.
  EXPECT_LT(seconds, 4.5);
  RecordProperty("silent_server_check_seconds", std::to_string(seconds));
}

TEST_F(UpdateCheck, EndlessLineEndsAtTheSizeCap) {
  FtpServer endless("endless", served_->string());
  ASSERT_NE(endless.port(), 0);
  // The 20 s limit is twice the time allowed below, so the check must end by the size cap and not
  // by a time-out.
  TestSystem system(Settings(endless.port(), 1000, 20000));
  double seconds = RunCheck();
  ExpectFailureOutcome();
  EXPECT_LT(seconds, 10.0);
}

TEST_F(UpdateCheck, HundredMegabyteFileEndsAtTheSizeCap) {
  TestSystem system(Settings(server_->port(), 1000, 20000));
  Withdraw();
  { std::ofstream(*served_ / "update" / "gwqos2.ini", std::ios::binary); }
  // Grows the empty file just created to 104857600 bytes without writing them.
  fs::resize_file(*served_ / "update" / "gwqos2.ini", 100u << 20);
  double seconds = RunCheck();
  ExpectFailureOutcome();
  EXPECT_LT(seconds, 10.0);
  // Takes the large file out of the directory that the other tests share.
  Withdraw();
}

}  // namespace
