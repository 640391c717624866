// The emulated OS/2 machine: its system root, system.ini, drives, OS/2 paths, the process's
// current drive and directories, and fault injection.
//
// For the other emulation modules (window system, shell objects, sessions, devices, FTP
// client) and the tools. The installer itself never includes this; it calls the OS/2 names.
//
// A system root is a directory holding system.ini and drives/X/ (the contents of drive X:).
// The process opens the root named by the environment variable OS2_SYSTEM on first use, or the
// one passed to OpenSystem. Everything here is safe to call from any thread.
// system.ini's sections and keys are listed in os2/README.md.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os2/emu/ini.h"
#include "os2/os2def.h"

namespace os2::emu {

// ---- the system root -------------------------------------------------------------------------

// Opens the system at root for this process, replacing the one open before: reads system.ini
// and the attribute table, forgets cached directory listings and sets the current drive to the
// boot drive, every current directory to its drive's root. False when root/system.ini is missing
// (the process then has no system: every drive is invalid).
bool OpenSystem(const std::filesystem::path& root);
// Forgets the open system (tests). The next use opens OS2_SYSTEM again.
void CloseSystem();
// True when a system is open (opening OS2_SYSTEM first if nothing is open yet).
bool HaveSystem();
// The open system's root; empty when none.
std::filesystem::path SystemRoot();
std::filesystem::path SystemIniPath();

// ---- system.ini --------------------------------------------------------------------------------

// A copy of system.ini as the emulation now sees it (re-read when the file changed on disk).
IniFile ReadSystemIni();
std::string SystemIniValue(std::string_view section, std::string_view key, std::string_view fallback = {});
// Read-modify-write: re-reads the file, applies change and writes it back atomically, under the
// emulation's lock. Returns false when no system is open or the file cannot be written.
bool UpdateSystemIni(const std::function<void(IniFile&)>& change);

// ---- drives ------------------------------------------------------------------------------------

// Drive letters are upper-case 'A'..'Z'; numbers as OS/2 counts them (1 = A).
char BootDrive();  // [system] boot; 'C' when no system is open
bool DriveExists(char letter);
std::vector<char> Drives();                         // in alphabetical order
std::filesystem::path DriveDirectory(char letter);  // root/drives/X

struct DriveSpace {
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
};
// Free space of a drive: the figure in system.ini, or the host's real free space for "host".
// ERROR_INVALID_DRIVE for a drive the system lacks, ERROR_NOT_READY for one marked notready.
APIRET QueryDriveSpace(char letter, DriveSpace& out);

// ---- OS/2 paths --------------------------------------------------------------------------------

struct ResolvedPath {
  char drive = 0;       // 'C'
  std::string os2Path;  // full path, "C:\OS2\DLL\X.DLL"; existing components in their stored case
  // The same on the host: "ROOT/drives/C/OS2/DLL/X.DLL" with one '/' between names (a string, as
  // the host calls take it; it is made for every resolution, several times per installed file).
  std::string host;
  bool exists = false;  // the whole path names an entry
  bool isDirectory = false;
  bool isRoot = false;             // the drive's root directory
  bool trailingSeparator = false;  // the path was written with a final backslash
  // The entry's host status as found while resolving (when exists), so callers need no stat of
  // their own. Describes the moment of resolution.
  struct stat status {};
  bool haveStatus = false;
};

// Resolves an OS/2 path: absolute ("C:\OS2"), drive-relative ("C:OS2", relative to that drive's
// current directory), rooted ("\OS2", on the current drive) or relative ("OS2\DLL"). '/' is a
// separator too. Components are found without regard to case; "." is dropped, ".." goes up but
// never above the drive root; trailing dots and blanks of a component are dropped as HPFS does.
// Succeeds (NO_ERROR) when every component but the last is an existing directory; the last may
// be missing (the caller may create it, keeping the case given). Errors: ERROR_INVALID_DRIVE,
// ERROR_PATH_NOT_FOUND (a missing or non-directory parent), ERROR_INVALID_NAME (characters
// HPFS forbids, wildcards unless allowWildcards), ERROR_FILENAME_EXCED_RANGE (a component over
// 255 characters or a path of CCHMAXPATH or more), ERROR_BAD_NETPATH (UNC names).
APIRET ResolveOs2Path(std::string_view path, ResolvedPath& out, bool allowWildcards = false);
// A query of a path and the call on it that follows (DosQueryPathInfo, then DosOpen or
// DosSetPathInfo) need one look at the host, not two: the query's resolution is remembered for
// the calling thread, and the next resolution the thread makes, if it is of the same path text
// within RecentQueryLifetime and nothing in the system has been changed by this process since
// (no entry created, deleted or moved, no attributes, times or current directory set), takes it
// instead of asking the host again. Anyone else's change in that moment is seen as made just
// after the call, as it could have been.
inline constexpr std::chrono::microseconds RecentQueryLifetime{1000};
void RememberQueriedResolution(std::string_view path, ResolvedPath&& resolved);
APIRET ResolveOs2PathAfterQuery(std::string_view path, ResolvedPath& out);

// The host path of an OS/2 path, or nothing when it does not resolve.
std::optional<std::filesystem::path> MapToHost(std::string_view os2Path);

// The directory-listing cache used for case-insensitive look-ups notices changes by the
// directory's time stamp. Modules that create or delete entries with host calls should tell it,
// since two changes within one clock tick can share a time stamp.
void NoteDirectoryChanged(const std::filesystem::path& hostDirectory);

// ---- the process's current drive and directories (shared by all threads) ---------------------

char CurrentDrive();
// Full OS/2 path of the drive's current directory ("C:\OS2"); empty for a drive that does not exist.
std::string CurrentDirectory(char letter);
APIRET SetCurrentDrive(char letter);                // ERROR_INVALID_DRIVE
APIRET SetCurrentDirectory(std::string_view path);  // for the drive the path names; ERROR_PATH_NOT_FOUND

// ---- fault injection ([faults] of system.ini) -------------------------------------------------

enum class Fault { Read, Delete, Create };
// Whether a fault rule covers the file (full OS/2 path as ResolveOs2Path gives it).
bool FaultApplies(Fault fault, std::string_view os2Path);
// Of `wanted` bytes about to be written to the drive, how many still fit before the drive
// "fills up" (fill_after.X). Takes them from the drive's remaining budget. Without a rule all fit.
uint64_t TakeWriteBudget(char letter, uint64_t wanted);

// Every change the emulation makes to the file system is counted, one count a host step, just
// before the step: a file created or truncated, each write, a set size, a rename, a deletion, a
// directory made or removed, an attribute or time change, a save of the attribute table, the
// desktop store or system.ini. DosCopy counts its own steps (work file, writes, rename, times,
// attributes), so a fault can land between them. Counts are the process's own, from the
// opening of the system.
// [faults] crash_at_write = N ends the process at the Nth write, before it is made, as kill -9
// would; fail_at_write = N makes the Nth write fail with ERROR_DISK_FULL (not made; later
// writes go on); with writes_to = PATH (a full OS/2 path, compared without regard to case)
// those two count only the writes whose WHAT is PATH, a number that does not move with the
// writes of other files; count_writes = FILE appends "PID N KIND WHAT" for every write to FILE
// (a host path; relative ones from the system root; N counts every write).
// Returns NO_ERROR or ERROR_DISK_FULL; the caller fails its step with it.
APIRET CountWrite(std::string_view kind, std::string_view what);
// How many writes the process has counted.
uint64_t CountedWriteNumber();

// ---- hooks for os2sys ----------------------------------------------------------------------------

// A part of `os2sys show`: other modules register one to print what they keep (the Workplace
// Shell prints its desktop-object tree under the title "Desktop objects"). The printer gets the
// system root (already opened) and writes plain text.
using ShowPrinter = std::function<void(const std::filesystem::path& root, std::string& out)>;
void RegisterShowSection(std::string_view title, ShowPrinter printer);
// Printers registered under title, in registration order.
std::vector<ShowPrinter> ShowSections(std::string_view title);

// A step of `os2sys create`, run after the drives, system.ini and the OS files exist and the
// system is open: e.g. the shell's default desktop objects. May change system.ini.
using CreateStep = std::function<void(const std::filesystem::path& root)>;
void RegisterCreateStep(std::string_view name, CreateStep step);
std::vector<std::pair<std::string, CreateStep>> CreateSteps();

}  // namespace os2::emu
