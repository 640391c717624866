// What an interrupted or failed installation leaves behind, for the tests of the durable log and
// of the rollback: the files on the system's drives, the files the install log names, the
// copies kept beside the log, and OS/2 file status read through the emulation itself.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os2/bsedos.h"
#include "tests/e2e/harness.h"

namespace e2e::leftovers {

// Every regular file on every drive of the system, as upper-case OS/2 paths ("C:\GWQ\A.TXT").
std::set<std::string> FilesOnDrives(const fs::path& system);

// The upper-case paths of every "<FileInst>" line in the log's lines.
std::set<std::string> LoggedFiles(const std::vector<std::string>& logLines);

// Files the installer keeps for itself by design and never logs: the support files it extracts
// into the boot drive's root for the wizard, CONFIG.SYS's backup and work files, the log and its
// folder of kept copies, and what the product's setup command writes.
bool IsInstallerOwnFile(const std::string& upperPath);

// The files in `after` that are not in `before`, less the installer's own.
std::vector<std::string> CreatedFiles(const std::set<std::string>& before, const std::set<std::string>& after);

// The kept copies beside the log: block folder name -> copy names -> content.
std::map<std::string, std::map<std::string, std::string>> KeptCopies(const fs::path& system);

// The OS/2 status of a file (attributes, the three times), read through the emulation opened
// on system for the call; nullopt when it is missing.
std::optional<FILESTATUS3> Status(const fs::path& system, const std::string& os2Path);
// Sets attributes and the creation and last-write times (last access as last write).
void SetStatus(const fs::path& system, const std::string& os2Path, ULONG attributes, FDATE creationDate,
               FTIME creationTime, FDATE writeDate, FTIME writeTime);

// An OS/2 date and time.
FDATE Date(int year, int month, int day);
FTIME Time(int hour, int minute, int second);

}  // namespace e2e::leftovers
