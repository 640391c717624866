/*
 * Builds the surroundings the fuzz targets run in: host files, an emulated system on disk, and
 * message boxes that answer themselves. The system's files are written from constants, and the
 * later check compares them with those same constants. An idle hook answers each box and appends
 * its text to a locked list, which the target empties by taking it. Failed checks end in Fail,
 * which aborts the process.
 */
#include "fuzz/support/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "os2/emu/system.h"
#include "os2/pm/display.h"
#include "os2/pmwin.h"
#include "ui/messages.h"

namespace fuzz_support {

namespace fs = std::filesystem;

namespace {

constexpr const char OutsideText[] = "outside the emulated drives\n";
constexpr const char SystemIni[] = "[system]\nboot = C\n[drives]\nC = 500\n";

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write the host file", path.string());
}

// A file that cannot be opened reads as empty, so a deleted sentinel fails the comparison just as
// a changed one does.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path MakeTemporaryDirectory(const std::string& stem) {
  // mkdtemp replaces the six X's in place, so the pattern afterwards holds the real directory
  // name.
  std::string pattern = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp failed", pattern);
  return pattern;
}

std::mutex BoxesLock;
std::vector<std::string> Boxes;

// Returns false when no modal box is up, leaving nothing recorded or posted. The text is recorded
// before OK is posted, so it is in the list by the time the box can close.
bool AnswerActiveBox() {
  HWND box = os2::pm::ActiveModalWindow();
  if (box == NULLHANDLE) return false;
  char text[4200] = {};
  WinQueryDlgItemText(box, 0xFFFE, sizeof text, text);  // the box's text control
  {
    std::lock_guard lock(BoxesLock);
    Boxes.emplace_back(text);
  }
  WinPostMsg(box, WM_COMMAND, MPFROMSHORT(MBID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
  return true;
}

}  // namespace

void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz check failed: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

HostFile::HostFile(const std::string& stem) {
  // The process id keeps targets running side by side from sharing a file.
  path_ = fs::temp_directory_path() / (stem + "-" + std::to_string(::getpid()));
  Write(std::string());
}

HostFile::~HostFile() {
  std::error_code ignored;
  fs::remove(path_, ignored);
}

void HostFile::Write(const std::uint8_t* data, std::size_t size) const {
  Write(std::string(reinterpret_cast<const char*>(data), size));
}

void HostFile::Write(const std::string& bytes) const { WriteFile(path_, bytes); }

EmulatedRoot::EmulatedRoot() {
  top_ = MakeTemporaryDirectory("gwq-fuzz");
  root_ = top_ / "system";
  fs::create_directories(root_ / "drives" / "C" / "OS2" / "INSTALL");
  WriteFile(root_ / "system.ini", SystemIni);
  WriteFile(root_ / "outside.txt", OutsideText);
  WriteFile(top_ / "outside.txt", OutsideText);
  if (!os2::emu::OpenSystem(root_)) Fail("the emulated system does not open", root_.string());
}

EmulatedRoot::~EmulatedRoot() {
  // The system is closed before its directory tree is removed beneath it.
  os2::emu::CloseSystem();
  std::error_code ignored;
  fs::remove_all(top_, ignored);
}

EmulatedRoot& SharedEmulatedRoot() {
  // Destroyed at normal process end; the abort in Fail skips that and leaves the directory behind.
  static EmulatedRoot root;
  return root;
}

fs::path EmulatedRoot::OnC(const std::string& relative) const {
  std::string host = relative;
  // "OS2\INSTALL\TVINST.LOG" becomes drives/C/OS2/INSTALL/TVINST.LOG below the root.
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return root_ / "drives" / "C" / host;
}

void EmulatedRoot::WriteOnC(const std::string& relative, const std::string& bytes) const {
  const fs::path path = OnC(relative);
  // Made anew on each write, since an earlier input may have removed the directories.
  fs::create_directories(path.parent_path());
  WriteFile(path, bytes);
}

std::string EmulatedRoot::ReadOnC(const std::string& relative) const { return ReadFile(OnC(relative)); }

void EmulatedRoot::CheckOutsideUntouched() const {
  for (const fs::path& sentinel : {root_ / "outside.txt", top_ / "outside.txt"}) {
    if (ReadFile(sentinel) != OutsideText) Fail("a file outside the emulated drives changed", sentinel.string());
  }
  if (ReadFile(root_ / "system.ini") != SystemIni) Fail("system.ini changed");
  if (!fs::is_directory(root_ / "drives" / "C")) Fail("drive C's directory is gone");
}

void AnswerMessageBoxes() {
  // Static, so repeated calls keep the queue made by the first.
  static const HMQ queue = WinCreateMsgQueue(WinInitialize(0), 0);
  (void)queue;
  os2::pm::SetIdleHookForTesting(AnswerActiveBox);
  UseWizardDialogs();
}

std::vector<std::string> TakeAnsweredBoxes() {
  std::lock_guard lock(BoxesLock);
  std::vector<std::string> taken;
  taken.swap(Boxes);
  return taken;
}

}  // namespace fuzz_support
