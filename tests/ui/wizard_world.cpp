/*
 * Builds a complete small machine for each UI test and plays its user. World writes drives, an ini
 * file and an installer executable into a temporary directory, opens the emulated system on it and
 * resets the installer's globals, so it has to exist before a page is run. User queues steps that
 * the window system's idle hook takes one at a time, while RunPage or RunWizard blocks in a modal
 * dialog. MessageLog records handled messages from the wizard's and the workers' threads. The
 * window system itself is started once and shared by all worlds.
 */
#include "tests/ui/wizard_world.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/startup.h"
#include "core/install_variables.h"
#include "engine/install_log.h"
#include "engine/install_thread.h"
#include "os2/bsedos.h"
#include "os2/emu/system.h"
#include "os2/pm/display.h"
#include "package/header.h"
#include "probe/environment.h"
#include "tests/e2e/harness.h"
#include "ui/browser.h"
#include "ui/messages.h"
#include "ui/resources/resources.h"
#include "ui/wizard.h"
#include "update/update_check.h"

namespace uitest {
namespace {

// Configuration space of an active VGA adapter 1234:1111 (I/O and memory decoding on).
std::string VgaConfigHex() {
  uint8_t config[64] = {0x34, 0x12, 0x11, 0x11, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03};
  std::string hex;
  // Two hex digits and the terminating null. The array's remaining bytes are zero, so the 64 bytes
  // give a string of 128 digits.
  char pair[3];
  for (uint8_t b : config) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    hex += pair;
  }
  return hex;
}

// An FTP module is listed as available, which lets it be loaded, while the driver is listed as
// loaded already. extraIni comes last, so a test can open further sections in it without
// disturbing those above.
std::string SystemIni(const WorldOptions& o) {
  std::string ini = std::string("[system]\nboot = ") + o.boot + "\n[drives]\n" + o.drives;
  ini += "[pci]\n";
  if (o.pciAdapter) ini += "function = 00:02.0 " + VgaConfigHex() + "\n";
  ini += "[modules]\n";
  if (o.ftpClient) ini += "available = FTPAPI\n";
  if (o.driverActive) ini += "loaded = GWQPMI\n";
  ini += "[display]\ncx = 1024\ncy = 768\n";
  return ini + o.extraIni;
}

// Puts the marker, index, file count and archive size before the archive. Index 1 with 3 files and
// 500 bytes begins TARVEN-ACE13-500~; index and count stand side by side without a separator.
std::string Package(int index, int files, const std::string& archive) {
  return "TARVEN-ACE" + std::to_string(index) + std::to_string(files) + "-" + std::to_string(archive.size()) + "~" +
         archive;
}

std::string OwnExecutableBytes(const WorldOptions& o) {
  std::vector<e2e::ArchiveEntry> support = {
      {"driver.tab", "; test table\r\n0 1234:1111 gwqvga.dll ; test adapter\r\n"},
      {"license.txt", o.licence},
  };
  // Leaving the readme out also lowers the file count, which is taken from support.size() below.
  if (o.readme) support.push_back({"readme.txt", "Read me first.\r\nSecond line.\r\n"});
  std::vector<e2e::ArchiveEntry> product;
  // Each file differs in length and content: file1 has 100 times the letter b, file2 200 times c.
  for (int i = 1; i <= o.productFiles; ++i)
    product.push_back({"USERDIR\\file" + std::to_string(i) + ".txt", std::string(100 * i, 'a' + i)});

  // Dashes separate the fields and the tilde ends them. The eight dashes after the install root
  // enclose seven empty fields. The 2 is the number of package names that follow and must match
  // the packages appended below.
  std::string header = "Test Product-1.0-Test Caption-C:\\--------" + std::to_string(o.sidePictureWidth) + "-" +
                       std::to_string(o.sidePictureHeight) + "-2-Support-Product~";
  std::string bytes = "MZ this file stands in for the installer program.\n";
  bytes += "TARVEN-HEADER" + header;
  bytes += Package(0, static_cast<int>(support.size()), e2e::StoredArchive(support));
  bytes += Package(1, o.productFiles, e2e::StoredArchive(product, true));
  return bytes;
}

// The strings are owned by the header and come from the C heap. Freeing null does nothing, and the
// record is emptied at the end, so a repeated call is harmless; both the constructor and the
// destructor of World make one.
void ForgetHeader() {
  SelfinstallerHeaderRecord& h = SelfinstallerHeader;
  for (char* text : {h.Title, h.HeaderVersion, h.Caption, h.InstallRoot, h.Folders, h.Programs, h.Shadows, h.Objects,
                     h.ConfigSettings, h.ConfigListAdditions, h.ConfigLines})
    std::free(text);
  for (PackageEntry& p : h.Packages) std::free(p.Name);
  h = SelfinstallerHeaderRecord{};
}

// The wizard's own page state; the installer's shared state is reset before the world opens its
// executable.
void ResetWizardState(const WorldOptions& o) {
  LicenceAccepted = 0;
  CheckForUpdates = 1;
  KeepCurrentVersion = 0;
  DownloadSiteIndex = 0;
  ExpressInstall = 1;
  // A value that neither outcome of the detection gives in the tests (0 or -3), so a page that
  // skipped it would be noticed.
  PciDetectResult = -1;
  ProgressLength = 0;
  UpdateCheckRunning = 0;
  NewerReleaseFound = 0;
  UpdateCheckConcluded = 0;
  LogRolledBack = 0;
  std::memset(PackageSelected, 0, sizeof PackageSelected);
  std::snprintf(BrowsePath, sizeof BrowsePath, "C:\\");
  std::snprintf(UserPath, sizeof UserPath, "C:\\GWQ");
  std::snprintf(DefaultDestination, sizeof DefaultDestination, "C:\\GWQ");
  for (char* value : {WebVer, WebDate, WebLocation1, WebLocation2, WebLocation3, WebLocation4}) value[0] = '\0';
  // Needs the emulated system to be open, as the module is looked up there. FtpAvailable is set
  // when both the load and the entry point lookup succeed.
  if (o.ftpClient) {
    HMODULE module = 0;
    if (DosLoadModule(nullptr, 0, "FTPAPI", &module) == 0 && DosQueryProcAddr(module, 0, "ftpget", &FtpGetEntry) == 0)
      FtpAvailable = 1;
  }
}

// The test program's thread plays the installer's main thread: one anchor block and message
// queue for the whole run, given back when the tests are over.
class WindowSystemEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    // The queue goes before the anchor block it was created with, and the handle is cleared so
    // that a second call does nothing.
    if (!MessageQueue) return;
    WinDestroyMsgQueue(MessageQueue);
    WinTerminate(AnchorBlock);
    MessageQueue = NULLHANDLE;
  }
};

// Called by every World, but works on the first call alone: the queue belongs to the thread and
// outlives the single worlds. googletest takes ownership of the environment object and deletes it.
void StartWindowSystemOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  ::testing::AddGlobalTestEnvironment(new WindowSystemEnvironment);
  AnchorBlock = WinInitialize(0);
  MessageQueue = WinCreateMsgQueue(AnchorBlock, 0);
  RegisterProgramResources();
}

}  // namespace

World::World(const WorldOptions& options) {
  std::string pattern = (fs::temp_directory_path() / "gwq-ui-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters in place, hence the writable pattern.
  root_ = ::mkdtemp(pattern.data());
  for (const char* drive : {"C", "D", "E"}) fs::create_directories(root_ / "drives" / drive);
  fs::create_directories(root_ / "drives" / std::string(1, options.boot) / "OS2" / "INSTALL");
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before the system is opened on the directory. The same holds for the ini file and the
  // executable.
  std::ofstream(root_ / "drives" / std::string(1, options.boot) / "CONFIG.SYS", std::ios::binary)
      << "PROTSHELL=C:\\OS2\\PMSHELL.EXE\r\nLIBPATH=.;C:\\OS2\\DLL;\r\n";
  std::ofstream(root_ / "system.ini", std::ios::binary) << SystemIni(options);
  os2::emu::OpenSystem(root_);

  executable_ = root_ / "INSTALL.EXE";
  std::string bytes = OwnExecutableBytes(options);
  std::ofstream(executable_, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ResetInstallerState();
  OwnExecutable = std::fopen(executable_.c_str(), "rb");

  StartWindowSystemOnce();
  ForgetHeader();
  // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be used
  // in a constructor.
  EXPECT_EQ(LoadPackageHeader(), 1);
  std::snprintf(InstallPath, sizeof InstallPath, "%s", SelfinstallerHeader.InstallRoot);
  PatchBootDrive();
  // Comes last: it needs the open system for the FTP module, and its fixed paths must stand after
  // the header and boot drive have been dealt with.
  ResetWizardState(options);
}

// Open files are closed and the system is shut down before their directory is deleted. The error
// code keeps remove_all from throwing out of the destructor.
World::~World() {
  if (LogStream) {
    std::fclose(LogStream);
    LogStream = nullptr;
  }
  std::fclose(OwnExecutable);
  OwnExecutable = nullptr;
  ForgetHeader();
  os2::emu::CloseSystem();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path World::Host(const std::string& os2Path) const { return e2e::DrivePath(root_, os2Path); }
bool World::Exists(const std::string& os2Path) const {
  return e2e::DriveFileExists(root_, os2Path) || fs::exists(Host(os2Path));
}
void World::MakeDirectory(const std::string& os2Path) const { fs::create_directories(Host(os2Path)); }
void World::WriteFile(const std::string& os2Path, const std::string& bytes) const {
  e2e::WriteDriveFile(root_, os2Path, bytes);
}

// ---- the user ---------------------------------------------------------------------------------

User::User() {
  os2::pm::SetIdleHookForTesting([this] { return Idle(); });
}

// The hook holds a pointer to this object, so it is removed first. Steps left over mean that the
// program ended earlier than the test expected, and count as a failure.
User::~User() {
  os2::pm::SetIdleHookForTesting({});
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps were not taken";
}

User& User::Then(std::function<void()> step) {
  std::lock_guard<std::mutex> lock(mutex_);
  steps_.push_back(std::move(step));
  return *this;
}

std::size_t User::Pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return steps_.size();
}

int User::StepsTaken() {
  std::lock_guard<std::mutex> lock(mutex_);
  return taken_;
}

// Called when the program waits for input. Takes the oldest step off the queue and runs it, and
// returns true when it has done something.
bool User::Idle() {
  std::function<void()> step;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (steps_.empty()) {
      HWND active = Active();
      ADD_FAILURE() << "the program waits for input and the test has no step left (active window id " << ActiveId()
                    << ", text \"" << ActiveMessageText() << "\")";
      if (!active) return false;
      // Ends the dialog so that the test fails instead of hanging. The result is nonzero, which
      // also stops RunWizard.
      WinDismissDlg(active, 0xDEAD);
      return true;
    }
    step = std::move(steps_.front());
    // Removed before it runs: if the step leads to another wait for input, the next call takes the
    // following step and not this one again.
    steps_.pop_front();
    ++taken_;
  }
  // Runs without the lock, so a step may call Then or bring Idle in again without a deadlock on
  // the mutex.
  step();
  return true;
}

HWND Active() { return os2::pm::ActiveModalWindow(); }
ULONG ActiveId() { return WinQueryWindowUShort(Active(), QWS_ID); }

std::string ActiveMessageText() {
  char text[4096] = "";
  WinQueryWindowText(WinWindowFromID(Active(), 0xFFFE), sizeof text, text);
  return text;
}

// Sent, so the button has handled the click when this returns; Answer posts its command, which is
// handled after the step is over.
void Click(ULONG id) { WinSendDlgItemMsg(Active(), id, BM_CLICK, MPVOID, MPVOID); }
void Answer(ULONG mbid) { WinPostMsg(Active(), WM_COMMAND, MPFROMSHORT(mbid), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE)); }
bool Enabled(HWND dialog, ULONG id) { return WinIsWindowEnabled(WinWindowFromID(dialog, id)) != 0; }
bool Checked(HWND dialog, ULONG id) {
  // A button in the indeterminate state gives 2 and counts as checked too.
  return SHORT1FROMMR(WinSendDlgItemMsg(dialog, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

// Text beyond 4095 characters is cut to fit the buffer.
std::string ControlText(HWND dialog, ULONG id) {
  char text[4096] = "";
  WinQueryWindowText(WinWindowFromID(dialog, id), sizeof text, text);
  return text;
}

// Id 0 stands for the dialog itself, any other for that child window.
SWP Position(HWND dialog, ULONG id) {
  SWP swp{};
  WinQueryWindowPos(id ? WinWindowFromID(dialog, id) : dialog, &swp);
  return swp;
}

// CurrentPage is set before the dialog is created, as the page works from it while it handles its
// creation. Returns the dialog result after the queued steps have dismissed the page.
ULONG RunPage(int page) {
  CurrentPage = page;
  return WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, WizardDialogProc, NULLHANDLE, FirstPageDialogId + page, nullptr);
}

std::vector<int> RunWizard(int firstPage) {
  CurrentPage = firstPage;
  std::vector<int> shown;
  for (;;) {
    shown.push_back(CurrentPage);
    ULONG result =
        WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, WizardDialogProc, NULLHANDLE, FirstPageDialogId + CurrentPage, nullptr);
    // Result 0 means that CurrentPage now names the next page. The limit stops a cycle of pages
    // after 41 of them.
    if (result != 0 || shown.size() > 40) return shown;
  }
}

// ---- message log ------------------------------------------------------------------------------

MessageLog::MessageLog() : wizardThread_(std::this_thread::get_id()) {
  os2::pm::SetMessageTraceForTesting([this](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Entry entry{hwnd, msg, mp1, mp2, std::this_thread::get_id() == wizardThread_};
    std::function<void(const Entry&)> react;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      entries_.push_back(entry);
      react = react_;
    }
    // Called outside the lock with a copy, because a reaction may send messages that are traced in
    // turn and would otherwise wait for the mutex forever.
    if (react) react(entry);
  });
}

void MessageLog::OnMessage(std::function<void(const Entry&)> react) {
  std::lock_guard<std::mutex> lock(mutex_);
  react_ = std::move(react);
}

MessageLog::~MessageLog() { os2::pm::SetMessageTraceForTesting({}); }

// Returns a copy made under the lock, since a worker may still be adding entries while the caller
// reads.
std::vector<MessageLog::Entry> MessageLog::Entries() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

}  // namespace uitest
