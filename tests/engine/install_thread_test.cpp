// The install thread as the wizard starts it: the order of its steps, its end messages, the
// CONFIG.SYS backup in every outcome and the setup command.
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "core/install_variables.h"
#include "engine/install_log.h"
#include "engine/install_thread.h"
#include "extraction_fixture.h"
#include "os2/bsedos.h"
#include "os2/crt.h"
#include "os2/pmwin.h"
#include "os2/process.h"
#include "os2/sesmgr.h"
#include "package/header.h"
#include "ui/messages.h"
#include "ui/wizard.h"

namespace extraction_test {
namespace {

using Lines = std::vector<std::string>;

constexpr char ConfigSys[] = "PROTSHELL=C:\\OS2\\PMSHELL.EXE\r\nSET PATH=C:\\OS2\r\n";

// Writes "Gleamwright setup ran for: ARG" beside itself, as the product's command file does.
constexpr char SetupScriptText[] =
    "/* setup */\n"
    "parse arg product .\n"
    "call lineout directory()'/ACTIVATE.LOG', 'Gleamwright setup ran for:' product\n"
    "call lineout directory()'/ACTIVATE.LOG'\n"
    "exit 0\n";

// What the wizard page saw when the install thread reported its end.
struct AtInstallDone {
  bool received = false;
  int status = -1;
  std::string statusText;
  bool backupPresent = false;
  bool setupTracePresent = false;
};
// Filled by PageProbe on the install thread without a lock. The tests read it after
// RunInstallation has seen ThreadEnded, and that atomic store and load put the two threads'
// accesses in order.
AtInstallDone Seen;
HWND Waiter = NULLHANDLE;  // the test thread's window; WM_QUIT to it ends the test's wait
std::atomic<bool> ThreadEnded{false};

// Records the state at the moment the end is reported, since a look at the files afterwards could
// not show whether the backup and the setup command came before or after the message.
MRESULT PageProbe(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WMU_INSTALL_DONE) {
    Seen.received = true;
    Seen.status = InstallStatus;
    char text[256] = {};
    WinQueryDlgItemText(hwnd, 358, sizeof text, text);
    Seen.statusText = text;
    Seen.backupPresent = crt::access("C:\\CONFIG.GWQ", 0) == 0;
    Seen.setupTracePresent = crt::access("C:\\GWQ\\disk\\ACTIVATE.LOG", 0) == 0;
    // Ends the test thread's wait while this thread still takes part in the window system.
    WinPostMsg(Waiter, WM_QUIT, MPVOID, MPVOID);
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The thread the progress page starts. The stand-in page window belongs to that thread, so
// the thread's messages to the page are plain calls; the test's own thread only waits for the
// thread's end (WM_QUIT), which leaves the window system free to play the answer script for
// the message boxes the thread shows.
void RunThenSignal(void*) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  // Both windows must exist before InstallThread runs: it reports its end to WizardWindow, and
  // PageProbe reads the status text back from child 358.
  WizardWindow =
      WinCreateWindow(HWND_OBJECT, "GwqPageProbe", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 340, nullptr, nullptr);
  WinCreateWindow(WizardWindow, WC_STATIC, "", 0, 0, 0, 10, 10, WizardWindow, HWND_TOP, 358, nullptr, nullptr);
  InstallThread();
  WinDestroyWindow(WizardWindow);
  WizardWindow = NULLHANDLE;
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  // Set last, after the window system has been released, so the test does not go on to its checks
  // and TearDown while this thread is still cleaning up.
  ThreadEnded = true;
}

class InstallThreadTest : public ExtractionTest {
 protected:
  void SetUp() override {
    ExtractionTest::SetUp();
    UseLogFile();
    Seen = AtInstallDone{};
    ThreadEnded = false;
    WriteConfigSys(ConfigSys);
    SelfinstallerHeader.Title = title_;
    SelfinstallerHeader.HeaderVersion = version_;
    SelfinstallerHeader.Caption = caption_;
    ActivateDriver = 0;
    for (int& s : PackageSelected) s = 0;
  }
  void TearDown() override {
    if (OwnExecutable != nullptr) std::fclose(OwnExecutable);
    OwnExecutable = nullptr;
    if (LogStream != nullptr) std::fclose(LogStream);
    LogStream = nullptr;
    ExtractionTest::TearDown();
  }

  void WriteConfigSys(const std::string& text) { std::ofstream(HostPath('C', "CONFIG.SYS"), std::ios::binary) << text; }

  // The installer's executable: a program image, then a marker and an archive per package.
  void MakeExecutable(const std::vector<std::vector<ace::ArchiveEntry>>& packages, bool solid = false) {
    std::string image = "MZ program image";
    for (std::size_t i = 0; i < packages.size(); ++i) {
      std::vector<std::uint8_t> archive = Archive(packages[i], solid);
      // The marker holds the package index and its file count side by side, then a dash, the
      // archive's length in bytes and a tilde. In the first test package 0 has one file and
      // package 1 has three, so their markers begin TARVEN-ACE01- and TARVEN-ACE13-.
      image += "TARVEN-ACE" + std::to_string(i) + std::to_string(packages[i].size()) + "-" +
               std::to_string(archive.size()) + "~";
      image.append(archive.begin(), archive.end());
    }
    fs::path path = root() / "INSTALL.EXE";
    std::ofstream(path, std::ios::binary) << image;
    if (OwnExecutable != nullptr) std::fclose(OwnExecutable);
    OwnExecutable = std::fopen(path.c_str(), "rb");
    ASSERT_NE(OwnExecutable, nullptr);
    SelfinstallerHeader.PackageCount = static_cast<int>(packages.size());
  }

  // Starts the thread as the progress page does and waits until it has ended.
  void RunInstallation() {
    static const bool registered = WinRegisterClass(WinQueryAnchorBlock(HWND_DESKTOP), "GwqPageProbe", PageProbe, 0, 0);
    ASSERT_TRUE(registered);
    // Made before the thread starts, since PageProbe posts WM_QUIT to it; that message makes
    // WinGetMsg return false and ends the loop below.
    Waiter = WinCreateWindow(HWND_OBJECT, WC_STATIC, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(Waiter, NULLHANDLE);
    ASSERT_NE(_beginthread(RunThenSignal, nullptr, 32768, nullptr), -1);
    HAB hab = WinQueryAnchorBlock(HWND_DESKTOP);
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
    // WM_QUIT is posted from inside InstallThread, so the thread still has to return and clean up.
    // This waits for it up to 1000 times 5 ms, about 5 seconds.
    for (int i = 0; i < 1000 && !ThreadEnded; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ThreadEnded);
    WinDestroyWindow(Waiter);
    Waiter = NULLHANDLE;
  }

  // The log as far as written; the thread leaves the stream open for the wizard.
  std::string InstallLogText() {
    if (LogStream != nullptr) std::fflush(LogStream);
    return ReadHost('C', "OS2\\INSTALL\\TVINST.LOG");
  }

  char title_[16] = "Gleamwright";
  char version_[8] = "7.0.0";
  char caption_[32] = "Gleamwright Installer";
};

std::vector<ace::ArchiveEntry> Product() {
  return {File("OS2\\DRIVERS\\VANTROS\\CONFIG\\modes.dat", "modes"), File("USERDIR\\disk\\setup.cmd", SetupScriptText),
          File("USERDIR\\gwq.txt", SampleText(1))};
}

TEST_F(InstallThreadTest, AFinishedInstallationRunsEveryStepInOrder) {
  MakeExecutable({{File("license.txt", "support")}, Product()});
  PackageSelected[1] = 1;
  std::ofstream(HostPath('C', "CONFIG.GWQ")) << "an older backup";
  RunInstallation();

  // C:\OS2 exists already and gets no <NewDir> line, while each missing level below it gets its
  // own. A file's directories are logged before the file.
  EXPECT_EQ(InstallLogText(),
            "[Gleamwright]\r\n<Version>,7.0.0\r\n<Start>\r\n"
            "<NewDir>,C:\\OS2\\DRIVERS\r\n"
            "<NewDir>,C:\\OS2\\DRIVERS\\VANTROS\r\n"
            "<NewDir>,C:\\OS2\\DRIVERS\\VANTROS\\CONFIG\r\n"
            "<FileInst>,C:\\OS2\\DRIVERS\\VANTROS\\CONFIG\\modes.dat\r\n"
            "<NewDir>,C:\\GWQ\r\n<NewDir>,C:\\GWQ\\disk\r\n<FileInst>,C:\\GWQ\\disk\\setup.cmd\r\n"
            "<FileInst>,C:\\GWQ\\gwq.txt\r\n");  // the block stays open for the wizard
  EXPECT_FALSE(ExistsHost('C', "license.txt"));  // package 0 was not selected
  EXPECT_EQ(ReadHost('C', "GWQ\\gwq.txt"), SampleText(1));
  EXPECT_TRUE(Seen.received);
  EXPECT_EQ(Seen.status, InstallFinished);
  EXPECT_EQ(Seen.statusText, "Press \"Exit Installation\" to Abort.");
  EXPECT_TRUE(Seen.backupPresent);
  EXPECT_FALSE(Seen.setupTracePresent);  // ActivateDriver 0: no setup command
  EXPECT_EQ(ReadHost('C', "CONFIG.GWQ"), ConfigSys);
  // MODES and OPTIONS come from the run itself, not from an archive entry, and the log expected
  // above has no lines for them.
  EXPECT_TRUE(fs::is_directory(HostPath('C', "OS2\\DRIVERS\\VANTROS\\CONFIG\\MODES")));
  EXPECT_TRUE(fs::is_directory(HostPath('C', "OS2\\DRIVERS\\VANTROS\\CONFIG\\OPTIONS")));
  EXPECT_EQ(Shown(), Lines{});
  char dir[CCHMAXPATH] = {};
  ULONG size = sizeof dir;
  ULONG disk = 0, drives = 0;
  ASSERT_EQ(DosQueryCurrentDisk(&disk, &drives), NO_ERROR);
  ASSERT_EQ(DosQueryCurrentDir(0, reinterpret_cast<PBYTE>(dir), &size), NO_ERROR);
  // Drives are numbered from A as 1, so 3 is C. The directory comes back without drive or leading
  // backslash; it shows that the run ends inside GWQ\disk even when no setup command is wanted.
  EXPECT_EQ(disk, 3u);
  EXPECT_STREQ(dir, "GWQ\\disk");
}

TEST_F(InstallThreadTest, ActivatingTheDriverRunsTheSetupCommandBeforeTheEndIsReported) {
  MakeExecutable({Product()});
  PackageSelected[0] = 1;
  ActivateDriver = 1;
  RunInstallation();
  EXPECT_EQ(Seen.status, InstallFinished);
  EXPECT_TRUE(Seen.setupTracePresent);
  // The script writes to its current directory, so the file's place proves that the command was
  // started in GWQ\disk; gwq is the argument it was given.
  EXPECT_EQ(ReadHost('C', "GWQ\\disk\\ACTIVATE.LOG"), "Gleamwright setup ran for: gwq\n");
  EXPECT_EQ(Shown(), Lines{});
}

TEST_F(InstallThreadTest, ARootOfSeveralLevelsIsCreatedAndLoggedAsWritten) {
  // The root is logged as typed, with a small e, but InstallPath ends up with a capital E, and the
  // lines for the extracted directory and file begin with E: as well.
  std::snprintf(InstallPath, sizeof InstallPath, "e:\\A\\B");
  ASSERT_EQ(DosCreateDir("E:\\A", nullptr), NO_ERROR);  // an existing level gets no line
  MakeExecutable({{File("OS2\\x.sys", "x")}});
  PackageSelected[0] = 1;
  RunInstallation();
  EXPECT_EQ(InstallLogText(),
            "[Gleamwright]\r\n<Version>,7.0.0\r\n<Start>\r\n"
            "<NewDir>,e:\\A\\B\r\n"
            "<NewDir>,E:\\A\\B\\OS2\r\n<FileInst>,E:\\A\\B\\OS2\\x.sys\r\n");
  EXPECT_STREQ(InstallPath, "E:\\A\\B");
  EXPECT_EQ(ReadHost('E', "A\\B\\OS2\\x.sys"), "x");
}

TEST_F(InstallThreadTest, ADamagedArchiveEndsWithTheCorruptionMessageAndNoSetupCommand) {
  MakeExecutable({Product()});
  // Damage the compressed data of the last file: flip a byte near the end of the executable.
  {
    std::fclose(OwnExecutable);
    fs::path path = root() / "INSTALL.EXE";
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(-20, std::ios::end);
    char c;
    f.get(c);
    // Reading the byte moved the position on by one, and a file stream needs a seek between
    // reading and writing in any case.
    f.seekp(-20, std::ios::end);
    f.put(static_cast<char>(c ^ 0x40));
    f.close();
    OwnExecutable = std::fopen(path.c_str(), "rb");
  }
  PackageSelected[0] = 1;
  ActivateDriver = 1;
  Answer("answer ok\nanswer ok\n");
  RunInstallation();
  // The checksum error is shown first and the message about the whole installation second, which
  // is why two answers are queued.
  EXPECT_EQ(Shown(), (Lines{"box: CRC check error!", "box: Error unpacking files, Installer may be corrupt!"}));
  EXPECT_EQ(Seen.status, InstallAborted);
  EXPECT_FALSE(Seen.setupTracePresent);
  // The backup and the OPTIONS directory are made despite the abort; the setup command is what
  // gets left out.
  EXPECT_TRUE(Seen.backupPresent);
  EXPECT_EQ(ReadHost('C', "CONFIG.GWQ"), ConfigSys);
  EXPECT_TRUE(fs::is_directory(HostPath('C', "OS2\\DRIVERS\\VANTROS\\CONFIG\\OPTIONS")));
}

TEST_F(InstallThreadTest, CancelOnTheQuestionEndsWithUserAborted) {
  ASSERT_EQ(DosCreateDir("C:\\GWQ", nullptr), NO_ERROR);
  // The existing file has to be newer than the archived one, or the question that the script
  // cancels would not be asked.
  PutFile("C:\\GWQ\\gwq.txt", "mine", LaterTime);
  MakeExecutable({{File("USERDIR\\gwq.txt", "archived"), File("USERDIR\\more.txt", "more")},
                  {File("USERDIR\\second.txt", "second")}});
  PackageSelected[0] = 1;
  PackageSelected[1] = 1;
  ActivateDriver = 1;
  Answer("expect 269\nclick 267\nanswer ok\n");
  RunInstallation();
  EXPECT_EQ(Shown(), (Lines{"ask: File \"C:\\GWQ\\gwq.txt\" has a newer modification time. Overwrite?",
                            "box: User aborted installation!"}));
  EXPECT_EQ(Seen.status, InstallAborted);
  // The cancel ends more than the file in question: the next file of package 0 is skipped, and so
  // is package 1 as a whole.
  EXPECT_FALSE(ExistsHost('C', "GWQ\\more.txt"));
  EXPECT_FALSE(ExistsHost('C', "GWQ\\second.txt"));
  EXPECT_TRUE(Seen.backupPresent);
  EXPECT_EQ(ReadHost('C', "CONFIG.GWQ"), ConfigSys);
}

TEST_F(InstallThreadTest, NoSelectedPackageIsANoticeAndCountsAsFinished) {
  MakeExecutable({Product()});
  // Nothing is extracted here, so the test puts setup.cmd in place itself. DosCreateDir makes one
  // level at a time, hence the two calls.
  ASSERT_EQ(DosCreateDir("C:\\GWQ", nullptr), NO_ERROR);
  ASSERT_EQ(DosCreateDir("C:\\GWQ\\disk", nullptr), NO_ERROR);
  PutFile("C:\\GWQ\\disk\\setup.cmd", SetupScriptText, ArchivedTime);
  ActivateDriver = 1;
  Answer("answer ok\n");
  RunInstallation();
  EXPECT_EQ(Shown(), (Lines{"box: No packages selected for installation!"}));
  EXPECT_EQ(Seen.status, InstallFinished);
  EXPECT_TRUE(Seen.setupTracePresent);
  EXPECT_EQ(ErrorKind, 0);
  EXPECT_EQ(ReadHost('C', "CONFIG.GWQ"), ConfigSys);
}

TEST_F(InstallThreadTest, AMissingSetupCommandShowsNothing) {
  // The archive brings no disk directory and no setup.cmd, so with ActivateDriver set the missing
  // command must be passed over without a box.
  MakeExecutable({{File("USERDIR\\gwq.txt", "x")}});
  PackageSelected[0] = 1;
  ActivateDriver = 1;
  RunInstallation();
  EXPECT_EQ(Seen.status, InstallFinished);
  EXPECT_EQ(Shown(), Lines{});
}

TEST_F(InstallThreadTest, AQueueNameInUseIsReportedAndNothingRuns) {
  // Holding the queue name makes the thread's own attempt to create it fail with error 332, the
  // number in the box. This failure concerns the setup command alone, so the installation's status
  // stays finished.
  HQUEUE holder = 0;
  ASSERT_EQ(DosCreateQueue(&holder, QUE_FIFO, "\\QUEUES\\CHILD.QUE"), NO_ERROR);
  MakeExecutable({Product()});
  PackageSelected[0] = 1;
  ActivateDriver = 1;
  Answer("answer ok\n");
  RunInstallation();
  DosCloseQueue(holder);
  EXPECT_EQ(Shown(), (Lines{"box: Error 332 while attempting to run SETUP.CMD! Please run \"setup gwq\" from the "
                            "disk directory manually."}));
  EXPECT_EQ(Seen.status, InstallFinished);
  EXPECT_FALSE(Seen.setupTracePresent);
}

TEST_F(InstallThreadTest, ALogThatCannotBeOpenedEndsTheProgramWithExitCode1) {
  fs::create_directories(HostPath('C', "OS2\\INSTALL\\TVINST.LOG"));  // a directory cannot be appended to
  MakeExecutable({Product()});
  PackageSelected[0] = 1;
  // The statement runs in a child process, so the exit ends that process and not the test program.
  // The checks after it look at what the child left behind: one box and no C:\GWQ, so extraction
  // into it had not begun.
  EXPECT_EXIT(
      {
        Answer("answer ok\n");
        InstallThread();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(Shown(), (Lines{"box: Log file \"C:\\OS2\\INSTALL\\TVINST.LOG\" open failed! Installation aborted!"}));
  EXPECT_FALSE(ExistsHost('C', "GWQ"));
}

}  // namespace
}  // namespace extraction_test
