// Internals of the emulated system shared by the emulation's own files (not for other modules).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os2/emu/ini.h"

namespace os2::emu::internal {

struct DriveConfig {
  bool notReady = false;
  bool hostSpace = true;  // report the host's real free space
  double freeMegabytes = 0;
};

// What the emulation reads from system.ini, parsed once per change of the file by this process.
struct Machine {
  std::filesystem::path root;
  char boot = 'C';
  std::map<char, DriveConfig> drives;
  std::vector<std::string> noRead, noDelete, noCreate;  // upper-case OS/2 path patterns
  std::map<char, unsigned long long> fillAfter;
  std::vector<std::string> modulesAvailable, modulesLoaded;       // module keys
  std::map<std::string, std::vector<std::string>> moduleExports;  // key -> names; absent: all
  std::vector<std::string> inUse;                                 // upper-case OS/2 paths
  unsigned versionMajor = 20, versionMinor = 40, revision = 0;
  uint64_t crashAtWrite = 0, failAtWrite = 0;  // 0: no such rule
  std::string writesTo;                        // the rules count only writes to this OS/2 path
  std::string countWritesFile;                 // host path; empty: no trace
};

// Takes the counted-write rules of a newly installed machine (null: none); restartCount starts
// the process's count again (a system opened anew). Counted writes: os2/emu/counted_writes.cpp.
void ConfigureCountedWrites(const Machine* machine, bool restartCount);

// The machine now open, or null when the process has no system.
std::shared_ptr<const Machine> CurrentMachine();

// Attribute table of the open system (os2/files/attributes.cpp).
void LoadAttributeTable(const std::filesystem::path& root);
void ForgetAttributeTable();

// Directory-listing cache (os2/emu/paths.cpp).
void ClearDirectoryCache();
// hostPath: a ResolvedPath's host path (its folder and name are split off at the last '/').
void NoteEntryCreated(const std::string& hostPath);
void NoteEntryRemoved(const std::string& hostPath);
// The folder and the name of a ResolvedPath's host path.
std::string HostFolder(const std::string& hostPath);
std::string HostName(const std::string& hostPath);
// How many directories the cache lists now (at most DirectoryListingsKept) and the bytes
// their names take.
constexpr std::size_t DirectoryListingsKept = 4;
std::size_t CachedDirectoryListings(std::size_t* bytes);

// Something in the system changed through this process, which a remembered query (system.h)
// could not have seen.
void NoteSystemChanged();
// How long a query's resolution may serve the call after it (RecentQueryLifetime unless a test
// that must not depend on the scheduler sets another), and how many this thread's calls have
// taken so far (tests).
void SetQueriedResolutionLifetime(std::chrono::nanoseconds lifetime);
unsigned long QueriedResolutionsTaken();

// Case-insensitive wildcard match with '*' and '?', OS/2 style ("*.*" matches names without a dot).
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Drive-relative current directory ("OS2\DLL", "" for the root) of a drive; '\0' for the current drive.
std::string CurrentDirectoryRelative(char letter);
// The drive-relative current directories of all drives, for the "is it somebody's current
// directory" test of directory removal: full upper-case OS/2 paths.
std::vector<std::string> CurrentDirectoriesUpper();

}  // namespace os2::emu::internal
