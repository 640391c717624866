// Test fixture of the wizard tests: an emulated system, an executable standing in for the
// installer's own file (a header and two packages), the wizard's state reset, and a "user" who
// acts whenever the whole program waits for input (the window system's idle hook).
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os2/pmwin.h"

namespace uitest {

namespace fs = std::filesystem;

struct WorldOptions {
  char boot = 'C';
  std::string drives = "C = 500\nD = 500\n";  // lines of [drives]: letter = free megabytes
  bool pciAdapter = true;                     // one active VGA adapter that the driver table supports
  bool ftpClient = false;                     // the FTP client library is present (FtpAvailable)
  bool driverActive = false;                  // GWQPMI.DLL is loaded in the system
  bool readme = true;                         // the support package holds readme.txt
  std::string licence = "Licence line 1\r\nLicence line 2\r\n";
  int productFiles = 4;  // files of package 1 (no directory entries)
  std::string extraIni;  // appended to system.ini
  int sidePictureWidth = 100;
  int sidePictureHeight = 275;
};

class World {
 public:
  explicit World(const WorldOptions& options = {});
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Host path of an OS/2 path ("C:\GWQ\file1.txt"), components matched without regard to case.
  fs::path Host(const std::string& os2Path) const;
  bool Exists(const std::string& os2Path) const;
  void MakeDirectory(const std::string& os2Path) const;
  void WriteFile(const std::string& os2Path, const std::string& bytes) const;
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  fs::path executable_;
};

// Plays the user: each time the program waits for input the next step runs (on the thread
// that completed the wait). With no step left it records a failure and dismisses the active
// modal window, so a test whose program waits unexpectedly fails instead of hanging.
class User {
 public:
  User();
  ~User();
  User(const User&) = delete;
  User& operator=(const User&) = delete;

  User& Then(std::function<void()> step);
  std::size_t Pending();
  int StepsTaken();

 private:
  bool Idle();
  std::mutex mutex_;
  std::deque<std::function<void()>> steps_;
  int taken_ = 0;
};

// The window the next step acts on: the newest modal dialog or message box still waiting.
HWND Active();
ULONG ActiveId();                 // its id (a dialog's template id; 0 for message boxes)
std::string ActiveMessageText();  // the text of the active message box ("" for dialogs)
void Click(ULONG id);             // BM_CLICK on control id of the active window
void Answer(ULONG mbid);          // ends the active message box with MBID_OK, MBID_YES...
bool Enabled(HWND dialog, ULONG id);
bool Checked(HWND dialog, ULONG id);
std::string ControlText(HWND dialog, ULONG id);
SWP Position(HWND dialog, ULONG id);

// Runs dialog 330 + page with the wizard's procedure and returns its result.
ULONG RunPage(int page);
// Runs the page loop as the installer does, from firstPage, until a page ends the run;
// returns the pages shown in order.
std::vector<int> RunWizard(int firstPage);

// Records every message a window procedure of the program handled, in order.
class MessageLog {
 public:
  struct Entry {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    bool wizardThread;
  };
  MessageLog();
  ~MessageLog();
  std::vector<Entry> Entries();
  // Called for every message right after it was recorded, on the window's thread, before the
  // sender (if any) gets its reply.
  void OnMessage(std::function<void(const Entry&)> react);

 private:
  std::mutex mutex_;
  std::function<void(const Entry&)> react_;
  std::vector<Entry> entries_;
  std::thread::id wizardThread_;
};

}  // namespace uitest
