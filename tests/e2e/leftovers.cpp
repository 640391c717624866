/*
 * Takes stock of an emulated system from two sides. File lists and kept copies come straight from
 * the host directories behind its drives, while status and times go through OS/2 calls with the
 * emulation opened around them. Paths are brought to one upper-case OS/2 form, so that a listing
 * taken before an installation, one taken after it and the names in the log can be compared as
 * plain strings.
 */
#include "tests/e2e/leftovers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "os2/emu/system.h"

namespace e2e::leftovers {

namespace {

// Changes ASCII letters alone, whatever the locale; other bytes pass through as they are.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Giving rfind position 0 limits it to a match at the very start, so the rest of the text is not
// searched.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// The length test comes first because the subtraction is unsigned: a text shorter than the ending
// would wrap to a huge position and make compare throw.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const char KeptCopiesFolder[] = "C:\\OS2\\INSTALL\\TVINST.SAV";

// Runs `use` with the emulation opened on system, so that OS/2 calls see that system.
template <typename Use>
auto WithSystem(const fs::path& system, Use use) {
  // The callback must return a value, which is held until the system is closed again. A return
  // inside a caller's lambda leaves just the lambda, so CloseSystem still runs after it.
  os2::emu::OpenSystem(system);
  auto result = use();
  os2::emu::CloseSystem();
  return result;
}

}  // namespace

std::set<std::string> FilesOnDrives(const fs::path& system) {
  std::set<std::string> files;
  const fs::path drives = system / "drives";
  for (const auto& drive : fs::directory_iterator(drives)) {
    const std::string letter = drive.path().filename().string();
    for (const auto& entry : fs::recursive_directory_iterator(drive.path())) {
      if (!entry.is_regular_file()) continue;
      std::string relative = fs::relative(entry.path(), drive.path()).string();
      std::replace(relative.begin(), relative.end(), '/', '\\');
      // For example, drives/C/GWQ/a.txt becomes C:\GWQ\A.TXT.
      files.insert(Upper(letter + ":\\" + relative));
    }
  }
  return files;
}

std::set<std::string> LoggedFiles(const std::vector<std::string>& logLines) {
  std::set<std::string> logged;
  for (const std::string& line : logLines) {
    // Cuts at the first comma, so a comma within the file name survives.
    if (StartsWith(line, "<FileInst>,")) logged.insert(Upper(line.substr(line.find(',') + 1)));
  }
  return logged;
}

bool IsInstallerOwnFile(const std::string& upperPath) {
  static const std::set<std::string> own = {"C:\\DRIVER.TAB", "C:\\LICENSE.TXT", "C:\\CONFIG.GWQ",
                                            "C:\\CONFIG.$$N", "C:\\CONFIG.$$O",  "C:\\OS2\\INSTALL\\TVINST.LOG"};
  // Expects an upper-case path, as the listings give. The added backslash keeps a sibling such as
  // TVINST.SAV2 from matching.
  return own.count(upperPath) != 0 || StartsWith(upperPath, std::string(KeptCopiesFolder) + "\\") ||
         EndsWith(upperPath, "\\DISK\\SETUP.LOG");
}

// Compares names, so a file that was overwritten or deleted does not show up. The result is
// sorted, as the set is.
std::vector<std::string> CreatedFiles(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::vector<std::string> created;
  for (const std::string& file : after) {
    if (before.count(file) == 0 && !IsInstallerOwnFile(file)) created.push_back(file);
  }
  return created;
}

std::map<std::string, std::map<std::string, std::string>> KeptCopies(const fs::path& system) {
  std::map<std::string, std::map<std::string, std::string>> copies;
  const fs::path folder = DrivePath(system, KeptCopiesFolder);
  if (!fs::is_directory(folder)) return copies;
  for (const auto& block : fs::directory_iterator(folder)) {
    // The entry is made before the directory check, so an empty block folder or a stray plain file
    // still appears, with no copies.
    auto& kept = copies[block.path().filename().string()];
    if (!block.is_directory()) continue;
    for (const auto& copy : fs::directory_iterator(block.path()))
      kept[copy.path().filename().string()] = ReadFile(copy.path()).value_or("<unreadable>");
  }
  return copies;
}

std::optional<FILESTATUS3> Status(const fs::path& system, const std::string& os2Path) {
  return WithSystem(system, [&]() -> std::optional<FILESTATUS3> {
    FILESTATUS3 status{};
    // Any error gives nullopt, not just a missing file.
    if (DosQueryPathInfo(os2Path.c_str(), FIL_STANDARD, &status, sizeof status) != NO_ERROR) return std::nullopt;
    return status;
  });
}

void SetStatus(const fs::path& system, const std::string& os2Path, ULONG attributes, FDATE creationDate,
               FTIME creationTime, FDATE writeDate, FTIME writeTime) {
  const APIRET rc = WithSystem(system, [&] {
    FILESTATUS3 status{};
    // Reading first keeps the fields not set below, such as the sizes, at their current values. A
    // failed query hands its error code to the check at the end.
    if (APIRET query = DosQueryPathInfo(os2Path.c_str(), FIL_STANDARD, &status, sizeof status)) return query;
    status.fdateCreation = creationDate;
    status.ftimeCreation = creationTime;
    status.fdateLastAccess = writeDate;
    status.ftimeLastAccess = writeTime;
    status.fdateLastWrite = writeDate;
    status.ftimeLastWrite = writeTime;
    status.attrFile = attributes;
    return DosSetPathInfo(os2Path.c_str(), FIL_STANDARD, &status, sizeof status, 0);
  });
  ASSERT_EQ(rc, static_cast<APIRET>(NO_ERROR)) << os2Path;
}

FDATE Date(int year, int month, int day) {
  FDATE date{};
  // Years count from 1980 in seven bits, so 2024 is stored as 44 and the range ends at 2107.
  date.year = static_cast<USHORT>(year - 1980);
  date.month = static_cast<USHORT>(month);
  date.day = static_cast<USHORT>(day);
  return date;
}

FTIME Time(int hour, int minute, int second) {
  FTIME time{};
  time.hours = static_cast<USHORT>(hour);
  time.minutes = static_cast<USHORT>(minute);
  // Seconds are kept in steps of two: 59 is stored as 29 and reads back as 58.
  time.twosecs = static_cast<USHORT>(second / 2);
  return time;
}

}  // namespace e2e::leftovers
