/*
 * Compares an emulated system on disk with a baseline and returns each deviation as a text;
 * nothing here changes the system or asserts. TakeBaseline must run before the installer does. The
 * caller then fills in configsAfter and packed from a whole run, because the checks of CONFIG.SYS
 * and of the packed files read them. The three state checks read the drives afresh at each call
 * and draw on shared helpers for the log's lines, the created files and CONFIG.SYS. An empty
 * result means that the state held.
 */
#include "tests/e2e/crash_walk.h"

#include <cstring>

#include "tests/e2e/install_fixture.h"
#include "tests/e2e/leftovers.h"

namespace e2e::walk {

namespace {

constexpr const char ConfigSys[] = "C:\\CONFIG.SYS";
constexpr const char ConfigBackup[] = "C:\\CONFIG.GWQ";
constexpr const char InstallLog[] = "C:\\OS2\\INSTALL\\TVINST.LOG";
// Written by the product's setup command, which runs in a session of its own and is no file of
// the installer's.
constexpr const char SetupTrace[] = "\\DISK\\ACTIVATE.LOG";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The comparison is case-sensitive, so the path must already be in upper case. SetupTrace names no
// drive and starts with a backslash, so it matches a whole folder name on whichever drive the
// product went to.
bool NotTheInstallersToLog(const std::string& upperPath) {
  return leftovers::IsInstallerOwnFile(upperPath) || EndsWith(upperPath, SetupTrace);
}

// Files on the drives now that were not there before and that the installer must log.
std::vector<std::string> Created(const fs::path& system, const Baseline& baseline) {
  std::vector<std::string> created;
  for (const std::string& file : leftovers::FilesOnDrives(system))
    if (baseline.filesBefore.count(file) == 0 && !NotTheInstallersToLog(file)) created.push_back(file);
  return created;
}

// The log's lines; a log that does not end with CR LF is a problem.
std::vector<std::string> LogLines(const std::string& raw, Problems& problems) {
  std::vector<std::string> lines;
  // An empty text passes without a problem and gives no lines; callers hand one in when there is
  // no log.
  if (!raw.empty() && !EndsWith(raw, "\r\n")) problems.push_back("the install log ends inside a line");
  // "A\r\nB" gives "A", then "B" with the end taken from the text's size. A closing CR LF adds no
  // empty line, so callers can test lines.back() for "<End>".
  for (std::size_t at = 0; at < raw.size();) {
    std::size_t end = raw.find("\r\n", at);
    if (end == std::string::npos) end = raw.size();
    lines.push_back(raw.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Compares the raw bytes of the last-write date and time only; the creation and last-access stamps
// in the same structure do not count.
bool SameWriteTime(const FILESTATUS3& a, const FILESTATUS3& b) {
  return std::memcmp(&a.fdateLastWrite, &b.fdateLastWrite, sizeof a.fdateLastWrite) == 0 &&
         std::memcmp(&a.ftimeLastWrite, &b.ftimeLastWrite, sizeof a.ftimeLastWrite) == 0;
}

void CheckConfigSys(const fs::path& system, const Baseline& baseline, bool mustBeNew, Problems& problems) {
  const auto config = ReadDriveFile(system, ConfigSys);
  if (!config) {
    problems.push_back("CONFIG.SYS is gone");
    return;
  }
  const bool isNew = baseline.configsAfter.count(*config) != 0;
  // With mustBeNew only a content from configsAfter passes; without it the content from before the
  // run passes too.
  if (mustBeNew ? !isNew : !isNew && *config != baseline.configBefore)
    problems.push_back(std::string("CONFIG.SYS is ") + (mustBeNew ? "not the new file" : "neither old nor new") +
                       ":\n" + *config);
  const auto status = leftovers::Status(system, ConfigSys);
  if (status && status->attrFile != baseline.configAttributes)
    problems.push_back("CONFIG.SYS has the attributes " + std::to_string(status->attrFile) + " instead of " +
                       std::to_string(baseline.configAttributes));
}

}  // namespace

Baseline TakeBaseline(const fs::path& system, const std::vector<std::string>& replacedPaths) {
  Baseline b;
  b.filesBefore = leftovers::FilesOnDrives(system);
  // A missing file is recorded as empty content, and its attributes stay 0.
  b.configBefore = ReadDriveFile(system, ConfigSys).value_or("");
  b.backupBefore = ReadDriveFile(system, ConfigBackup);
  if (const auto status = leftovers::Status(system, ConfigSys)) b.configAttributes = status->attrFile;
  for (const std::string& path : replacedPaths) {
    EarlierFile earlier;
    earlier.content = ReadDriveFile(system, path).value_or("");
    if (const auto status = leftovers::Status(system, path)) earlier.status = *status;
    b.earlier[path] = earlier;
  }
  return b;
}

Problems DurableState(const fs::path& system, const Baseline& baseline) {
  Problems problems;
  const auto lines = LogLines(ReadDriveFile(system, InstallLog).value_or(""), problems);
  // The names come from the whole log, not just its last block, so a file logged in any block
  // counts as logged.
  const auto logged = leftovers::LoggedFiles(lines);
  for (const std::string& file : Created(system, baseline))
    if (logged.count(file) == 0) problems.push_back(file + " was created but is not in the install log");

  CheckConfigSys(system, baseline, false, problems);
  // A backup passes if it is absent, equals CONFIG.SYS from before the run, or is still the backup
  // that was there before.
  if (const auto backup = ReadDriveFile(system, ConfigBackup);
      backup && *backup != baseline.configBefore && backup != baseline.backupBefore)
    problems.push_back("CONFIG.GWQ is no whole copy of CONFIG.SYS:\n" + *backup);

  // A finished installation's block ends with "<End>" alone; what it replaced is gone by design.
  const bool finished =
      !lines.empty() && lines.back() == "<End>" && (lines.size() < 2 || lines[lines.size() - 2] != "<Removed>");
  // A block that ends with "<Removed>" and then "<End>" is not finished in this sense, so its
  // replaced files are still checked below.
  if (finished) return problems;
  // Copies of all blocks are pooled by content, so a kept copy counts under whatever name it was
  // stored.
  std::set<std::string> kept;
  for (const auto& [block, copies] : leftovers::KeptCopies(system))
    for (const auto& [name, data] : copies) kept.insert(data);
  for (const auto& [path, earlier] : baseline.earlier) {
    if (ReadDriveFile(system, path) != earlier.content && kept.count(earlier.content) == 0)
      problems.push_back(path + ": its earlier content is neither in place nor kept for a rollback");
  }
  return problems;
}

Problems RolledBack(const fs::path& system, const Baseline& baseline) {
  Problems problems;
  for (const std::string& file : Created(system, baseline)) problems.push_back(file + " is left after the rollback");
  for (const auto& [path, earlier] : baseline.earlier) {
    // ReadDriveFile returns an optional: a missing file differs even from an earlier content that
    // was empty.
    if (ReadDriveFile(system, path) != earlier.content) {
      problems.push_back(path + " was not restored by the rollback");
      // One problem per file is enough; attributes and time say nothing about a file with the
      // wrong content.
      continue;
    }
    const auto status = leftovers::Status(system, path);
    if (!status || status->attrFile != earlier.status.attrFile || !SameWriteTime(*status, earlier.status))
      problems.push_back(path + " was restored without its attributes or time");
  }
  if (!leftovers::KeptCopies(system).empty()) problems.push_back("copies are kept after a whole rollback");
  return problems;
}

Problems Finished(const fs::path& system, const Baseline& baseline, const InstallerRun& run, bool aWriteFailed) {
  Problems problems;
  if (run.exitCode != 0) problems.push_back("the run ended with " + std::to_string(run.exitCode) + ": " + run.err);
  for (const auto& [kind, text] : install::ShownToUser(run))
    if (kind == "msgbox" && !aWriteFailed) problems.push_back("the run showed \"" + text + "\"");
  const auto lines = LogLines(ReadDriveFile(system, InstallLog).value_or(""), problems);
  if (!aWriteFailed && (lines.empty() || lines.back() != "<End>"))
    problems.push_back("the install log does not end with <End>");
  // Packed files are compared even when a write failed, since a run that passes as finished must
  // have installed them whole.
  for (const auto& [path, data] : baseline.packed)
    if (ReadDriveFile(system, path) != data) problems.push_back(path + " is not as packed");
  CheckConfigSys(system, baseline, !aWriteFailed, problems);
  // A work file whose deletion failed stays until the next run clears it.
  for (const char* work : {"C:\\CONFIG.$$N", "C:\\CONFIG.$$O"})
    if (!aWriteFailed && DriveFileExists(system, work)) problems.push_back(std::string(work) + " is left");
  return problems;
}

bool Showed(const InstallerRun& run, const std::string& text) {
  for (const auto& [kind, shown] : install::ShownToUser(run))
    if (kind == "msgbox" && shown.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace e2e::walk
