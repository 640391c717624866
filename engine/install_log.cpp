#include "engine/install_log.h"

#include <string>

#include "core/drives.h"
#include "core/installer_state.h"
#include "core/wizard_messages.h"
#include "engine/whole_line.h"
#include "os2/crt.h"
#include "os2/pmwin.h"
#include "package/header.h"
#include "package/variables.h"

const char* const InstallLog = InstallLogPath;
int LogRolledBack = 0;

namespace {

bool Contains(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

// The log lines of an archive name: drive paths as they stand, others behind %INSTALLPATH%.
void LogArchivePath(const char* absoluteFormat, const char* joinedFormat, const char* separatedFormat,
                    const char* name) {
  if (LogStream == nullptr) return;
  if (name[0] != '\0' && name[1] == ':') {
    std::fprintf(LogStream, absoluteFormat, name);
    return;
  }
  std::string root = InstallPath;
  bool rootEndsWithBackslash = !root.empty() && root.back() == '\\';
  std::fprintf(LogStream, rootEndsWithBackslash ? joinedFormat : separatedFormat, InstallPath, name);
}

// Skips lines of the log; false when the file ends first.
bool SkipLines(FILE* log, long count) {
  std::string line;
  for (long i = 0; i < count; ++i) {
    if (!engine_detail::ReadWholeLine(log, line)) return false;
  }
  return true;
}

// Number of the version line of the newest block of this product and version (lines counted
// from 1), or 0 when no block matches. A title line and its version line are read as a pair, so
// the line after a title line is never itself taken as a title line.
long FindNewestBlock(FILE* log, const char* title, const char* version) {
  long number = 0;
  long found = 0;
  std::string line;
  std::string next;
  while (engine_detail::ReadWholeLine(log, line)) {
    ++number;
    if (line.empty() || line[0] != '[' || !Contains(line, title)) continue;
    if (!engine_detail::ReadWholeLine(log, next)) break;
    ++number;
    if (Contains(next, "<Version>") && Contains(next, version)) found = number;
  }
  return found;
}

// The path of a "<FileInst>" line: everything after its first comma, less the line end (at most
// two CR or LF characters).
std::string LoggedPath(const std::string& line) {
  std::size_t comma = line.find(',');
  if (comma == std::string::npos) return {};
  std::string path = line.substr(comma + 1);
  for (int i = 0; i < 2 && !path.empty() && (path.back() == '\r' || path.back() == '\n'); ++i) path.pop_back();
  return path;
}

void StepProgressBack() {
  if (FilesDone > 0) --FilesDone;
  WinSendMsg(WizardWindow, WMU_PROGRESS, MPVOID, MPVOID);
}

}  // namespace

int OpenInstallLog(const char* title, const char* version) {
  LogStream = crt::fopen(InstallLog, "ab");
  if (LogStream == nullptr) return 1;
  LogBlockHeader(title, version);
  return 0;
}

void LogBlockHeader(const char* title, const char* version) {
  if (LogStream != nullptr) std::fprintf(LogStream, "[%s]\r\n<Version>,%s\r\n<Start>\r\n", title, version);
}

void LogNewDir(const char* path) {
  if (LogStream != nullptr) std::fprintf(LogStream, "<NewDir>,%s\r\n", path);
}

void LogFileInst(const char* path) {
  if (LogStream != nullptr) std::fprintf(LogStream, "<FileInst>,%s\r\n", path);
}

void LogExtractedDir(const char* archiveName) {
  LogArchivePath("<NewDir>,%s\r\n", "<NewDir>,%s%s\r\n", "<NewDir>,%s\\%s\r\n", archiveName);
}

void LogExtractedFile(const char* archiveName) {
  LogArchivePath("<FileInst>,%s\r\n", "<FileInst>,%s%s\r\n", "<FileInst>,%s\\%s\r\n", archiveName);
}

void LogFolderAdd(const char* title, const char* iconFile, const char* location, const char* objectId,
                  const char* furtherSetup) {
  if (LogStream != nullptr) {
    std::fprintf(LogStream, "<WPSFolderAdd>,%s,%s,%s,%s,%s\r\n", title, iconFile, location, objectId, furtherSetup);
  }
}

void LogProgramAdd(const char* title, const char* programFile, const char* iconFile, const char* location,
                   const char* objectId, const char* furtherSetup) {
  if (LogStream != nullptr) {
    std::fprintf(LogStream, "<WPSProgramAdd>,%s,%s,%s,%s,%s,%s\r\n", title, programFile, iconFile, location, objectId,
                 furtherSetup);
  }
}

void LogShadowAdd(const char* title, const char* shadowed, const char* location, const char* objectId) {
  if (LogStream != nullptr)
    std::fprintf(LogStream, "<WPSShadowAdd>,%s,%s,%s,%s\r\n", title, shadowed, location, objectId);
}

void LogObjectAdd(const char* title, const char* className, const char* location, const char* objectId,
                  const char* setup) {
  if (LogStream != nullptr) {
    std::fprintf(LogStream, "<WPSObjectAdd>,%s,%s,%s,%s,%s\r\n", title, className, location, objectId, setup);
  }
}

void LogConfigRemoved(const char* configFile, const char* line) {
  if (LogStream != nullptr) std::fprintf(LogStream, "<CFRemLine>,%s,%s\r\n", configFile, line);
}

void LogConfigAdded(const char* configFile, const char* line) {
  if (LogStream != nullptr) std::fprintf(LogStream, "<CFAddLine>,%s,%s\r\n", configFile, line);
}

void EndInstallLog() {
  if (LogRolledBack != 0 || LogStream == nullptr) return;
  std::fprintf(LogStream, "<End>\r\n");
  std::fclose(LogStream);
  LogStream = nullptr;
}

void RollBackInstallation() {
  ULONG answer =
      WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Do you wish to delete the files that were already copied?",
                    SelfinstallerHeader.Caption, 0, MB_YESNO | MB_INFORMATION | MB_SYSTEMMODAL | MB_MOVEABLE);
  if (answer != MBID_YES) return;
  // The block must be whole on disk before it is read back.
  if (LogStream != nullptr) {
    std::fprintf(LogStream, "<Removed>\r\n<End>\r\n");
    std::fclose(LogStream);
    LogStream = nullptr;
  }
  RemoveLoggedFiles();
  FilesDone = 0;
  WinPostMsg(WizardWindow, WMU_PROGRESS, MPVOID, MPVOID);
}

int RemoveLoggedFiles() {
  LogRolledBack = 1;
  FILE* log = crt::fopen(InstallLog, "rb");
  if (log == nullptr) return 0;
  const char* title = SelfinstallerHeader.Title != nullptr ? SelfinstallerHeader.Title : "";
  const char* version = SelfinstallerHeader.HeaderVersion != nullptr ? SelfinstallerHeader.HeaderVersion : "";
  long versionLine = FindNewestBlock(log, title, version);
  int handled = 0;
  if (versionLine > 0) {
    std::rewind(log);
    std::string line;
    if (SkipLines(log, versionLine)) {
      while (engine_detail::ReadWholeLine(log, line)) {
        if (Contains(line, "<FileInst>")) {
          std::string path = LoggedPath(line);
          if (!path.empty()) crt::remove(path.c_str());
          StepProgressBack();
          ++handled;
        }
        if (Contains(line, "<End>")) break;
      }
    }
  }
  std::fclose(log);
  return handled;
}
