#include "engine/install_log.h"

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

#include "core/drives.h"
#include "core/install_variables.h"
#include "core/installer_state.h"
#include "core/report.h"
#include "core/wizard_messages.h"
#include "engine/whole_line.h"
#include "os2/bsedos.h"
#include "os2/crt.h"
#include "os2/pmwin.h"
#include "package/header.h"

const char* const InstallLog = InstallLogPath;
int LogWriteFailed = 0;
int LogRolledBack = 0;

namespace {

constexpr const char* FileLineTag = "<FileInst>";
constexpr const char* SavedCopiesFolderName = "TVINST.SAV";

// What this run knows of its own block: set when OpenInstallLog opened the log, so that a
// failed line can be cut off again and the saved copies can be found.
struct OpenBlock {
  FILE* stream = nullptr;     // LogStream as OpenInstallLog opened it
  long long wholeLength = 0;  // bytes of the log that are whole lines
  long long offset = 0;       // where the block's title line begins
  int fileLines = 0;          // "<FileInst>" lines written so far
  bool failureReported = false;
  bool headerInLog = false;  // the title and version lines are whole in the log
};
OpenBlock Block;

// Whether LogStream is still the stream OpenInstallLog opened (tests put others in its place).
bool BlockIsOpen() { return Block.stream != nullptr && Block.stream == LogStream; }

// Lines of text that a rollback reads as file lines.
int FileLinesIn(std::string_view text) {
  int count = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(start, end - start).find(FileLineTag) != std::string_view::npos) ++count;
    start = end + 1;
  }
  return count;
}

bool Contains(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

// A printf-style text, formatted once into a buffer on the stack when it fits (a file's log
// line does: the log takes a line for every file installed), else into one of the heap.
class FormattedText {
 public:
  FormattedText(const char* format, std::va_list arguments) {
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(local_, sizeof local_, format, arguments);
    if (length > 0 && static_cast<std::size_t>(length) >= sizeof local_) {
      heap_.assign(static_cast<std::size_t>(length) + 1, '\0');
      std::vsnprintf(heap_.data(), heap_.size(), format, again);
      heap_.pop_back();
      text_ = heap_;
    } else if (length > 0) {
      text_ = std::string_view(local_, static_cast<std::size_t>(length));
    }
    va_end(again);
  }
  FormattedText(const FormattedText&) = delete;
  FormattedText& operator=(const FormattedText&) = delete;
  std::string_view text() const { return text_; }

 private:
  static constexpr std::size_t LocalSize = 512;  // longer than a line of a path of CCHMAXPATH
  char local_[LocalSize];
  std::string heap_;
  std::string_view text_;
};

// Cuts the log back to its whole lines after a write that came back short: a torn line would
// run into the next block's title line, and a torn "<FileInst>" path would name another file.
void CutToWholeLines() {
  if (!BlockIsOpen()) return;
  HFILE log = 0;
  ULONG action = 0;
  if (DosOpen(InstallLog, &log, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
              OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, nullptr) != NO_ERROR)
    return;
  DosSetFileSize(log, static_cast<ULONG>(Block.wholeLength));
  DosClose(log);
}

// One formatted write of one or more whole lines, handed to the system before returning.
int __attribute__((format(printf, 1, 2))) WriteLines(const char* format, ...) {
  if (LogStream == nullptr) return 0;
  if (LogWriteFailed) return 1;
  std::va_list arguments;
  va_start(arguments, format);
  const FormattedText formatted(format, arguments);
  va_end(arguments);
  const std::string_view text = formatted.text();
  const bool whole = std::fwrite(text.data(), 1, text.size(), LogStream) == text.size() && std::fflush(LogStream) == 0;
  if (!whole) {
    LogWriteFailed = 1;
    CutToWholeLines();
    return 1;
  }
  Block.wholeLength += static_cast<long long>(text.size());
  Block.fileLines += FileLinesIn(text);
  return 0;
}

// The log lines of an archive name: drive paths as they stand, others behind %INSTALLPATH%.
int LogArchivePath(const char* absoluteFormat, const char* joinedFormat, const char* separatedFormat,
                   const char* name) {
  if (LogStream == nullptr) return 0;
  if (name[0] != '\0' && name[1] == ':') return WriteLines(absoluteFormat, name);
  const std::string_view root = InstallPath;
  const bool rootEndsWithBackslash = !root.empty() && root.back() == '\\';
  return WriteLines(rootEndsWithBackslash ? joinedFormat : separatedFormat, InstallPath, name);
}

// ---- saved copies ------------------------------------------------------------------------------

// \OS2\INSTALL\TVINST.SAV beside the log.
std::string SavedCopiesRoot() {
  std::string root = InstallLog;
  root.erase(root.rfind('\\') + 1);
  return root + SavedCopiesFolderName;
}

std::string BlockFolder(long long offset) { return SavedCopiesRoot() + "\\" + std::to_string(offset); }

std::string SavedCopy(long long offset, int fileLine) { return BlockFolder(offset) + "\\" + std::to_string(fileLine); }

bool Exists(const std::string& path) { return crt::access(path.c_str(), 0) == 0; }

// Clears the attributes (a read-only copy cannot be deleted) and deletes the file.
void DeleteWithAttributes(const std::string& path) {
  FILESTATUS3 status{};
  if (DosQueryPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status) == NO_ERROR && status.attrFile != 0) {
    status.attrFile = 0;
    DosSetPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status, 0);
  }
  DosDelete(path.c_str());
}

// Removes a block's folder of copies, and the folder of all blocks once it is empty.
void RemoveBlockFolder(long long offset) {
  const std::string folder = BlockFolder(offset);
  if (!Exists(folder)) return;
  std::vector<std::string> names;
  HDIR search = HDIR_CREATE;
  FILEFINDBUF3 found{};
  ULONG count = 1;
  const ULONG anyAttributes = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;
  if (DosFindFirst((folder + "\\*").c_str(), &search, anyAttributes, &found, sizeof found, &count, FIL_STANDARD) ==
      NO_ERROR) {
    do {
      names.emplace_back(found.achName, found.cchName);
      count = 1;
    } while (DosFindNext(search, &found, sizeof found, &count) == NO_ERROR);
    DosFindClose(search);
  }
  for (const std::string& name : names) DeleteWithAttributes(folder + "\\" + name);
  DosDeleteDir(folder.c_str());
  DosDeleteDir(SavedCopiesRoot().c_str());
}

// Puts a saved copy back under path: a move where the drive allows it (no room needed), else a
// copy. Both keep the copy's times and attributes.
bool PutBack(const std::string& copy, const char* path) {
  if (Exists(path)) DeleteWithAttributes(path);
  if (DosMove(copy.c_str(), path) == NO_ERROR) return true;
  if (DosCopy(copy.c_str(), path, DCPY_EXISTING) != NO_ERROR) return false;
  DeleteWithAttributes(copy);
  return true;
}

// Skips lines of the log; false when the file ends first.
bool SkipLines(FILE* log, long count) {
  std::string line;
  for (long i = 0; i < count; ++i) {
    if (!engine_detail::ReadWholeLine(log, line)) return false;
  }
  return true;
}

struct FoundBlock {
  long versionLine = 0;  // lines counted from 1; 0 when no block matches
  long long offset = 0;  // byte offset of its title line
};

// The newest block of this product and version. A title line and its version line are read as
// a pair, so the line after a title line is never itself taken as a title line.
FoundBlock FindNewestBlock(FILE* log, const char* title, const char* version) {
  long number = 0;
  long long position = 0;
  FoundBlock found;
  std::string line;
  std::string next;
  while (engine_detail::ReadWholeLine(log, line)) {
    ++number;
    const long long lineStart = position;
    position += static_cast<long long>(line.size());
    if (line.empty() || line[0] != '[' || !Contains(line, title)) continue;
    if (!engine_detail::ReadWholeLine(log, next)) break;
    ++number;
    position += static_cast<long long>(next.size());
    if (Contains(next, "<Version>") && Contains(next, version)) found = {number, lineStart};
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

// Puts the kept old content back, or deletes a file that did not exist before. False when a
// kept copy could not be put back (it then stays where it is).
bool UndoFileLine(const std::string& copy, const std::string& path) {
  if (path.empty()) return true;
  if (Exists(copy)) return PutBack(copy, path.c_str());
  crt::remove(path.c_str());
  return true;
}

void StepProgressBack() {
  if (FilesDone > 0) --FilesDone;
  WinSendMsg(WizardWindow, WMU_PROGRESS, MPVOID, MPVOID);
}

}  // namespace

int OpenInstallLog(const char* title, const char* version) {
  crt::StatInfo before;
  const long long length = crt::stat(InstallLog, &before) == 0 ? before.size : 0;
  LogStream = crt::fopen(InstallLog, "ab");
  if (LogStream == nullptr) return 1;
  Block = OpenBlock{LogStream, length, length, 0, false, false};
  LogWriteFailed = 0;
  RemoveBlockFolder(Block.offset);  // left from a log that was since cut or replaced
  LogBlockHeader(title, version);
  return 0;
}

int LogBlockHeader(const char* title, const char* version) {
  const int result = WriteLines("[%s]\r\n<Version>,%s\r\n<Start>\r\n", title, version);
  Block.fileLines = 0;  // the rollback reads from the line after the version line
  Block.headerInLog = result == 0;
  return result;
}

int LogNewDir(const char* path) { return WriteLines("<NewDir>,%s\r\n", path); }

int LogFileInst(const char* path) { return WriteLines("<FileInst>,%s\r\n", path); }

int LogExtractedDir(const char* archiveName) {
  return LogArchivePath("<NewDir>,%s\r\n", "<NewDir>,%s%s\r\n", "<NewDir>,%s\\%s\r\n", archiveName);
}

int LogExtractedFile(const char* archiveName) {
  return LogArchivePath("<FileInst>,%s\r\n", "<FileInst>,%s%s\r\n", "<FileInst>,%s\\%s\r\n", archiveName);
}

int LogFolderAdd(const char* title, const char* iconFile, const char* location, const char* objectId,
                 const char* furtherSetup) {
  return WriteLines("<WPSFolderAdd>,%s,%s,%s,%s,%s\r\n", title, iconFile, location, objectId, furtherSetup);
}

int LogProgramAdd(const char* title, const char* programFile, const char* iconFile, const char* location,
                  const char* objectId, const char* furtherSetup) {
  return WriteLines("<WPSProgramAdd>,%s,%s,%s,%s,%s,%s\r\n", title, programFile, iconFile, location, objectId,
                    furtherSetup);
}

int LogShadowAdd(const char* title, const char* shadowed, const char* location, const char* objectId) {
  return WriteLines("<WPSShadowAdd>,%s,%s,%s,%s\r\n", title, shadowed, location, objectId);
}

int LogObjectAdd(const char* title, const char* className, const char* location, const char* objectId,
                 const char* setup) {
  return WriteLines("<WPSObjectAdd>,%s,%s,%s,%s,%s\r\n", title, className, location, objectId, setup);
}

int LogConfigRemoved(const char* configFile, const char* line) {
  return WriteLines("<CFRemLine>,%s,%s\r\n", configFile, line);
}

int LogConfigAdded(const char* configFile, const char* line) {
  return WriteLines("<CFAddLine>,%s,%s\r\n", configFile, line);
}

void ReportLogWriteFailure() {
  if (Block.failureReported) return;
  Block.failureReported = true;
  ReportError("Could not write to the install log \"%s\".", InstallLog);
}

int SaveReplacedFile(const char* path) {
  if (!BlockIsOpen()) return 0;
  DosCreateDir(SavedCopiesRoot().c_str(), nullptr);
  DosCreateDir(BlockFolder(Block.offset).c_str(), nullptr);
  const std::string copy = SavedCopy(Block.offset, Block.fileLines + 1);
  if (Exists(copy)) DeleteWithAttributes(copy);
  return DosCopy(path, copy.c_str(), 0) == NO_ERROR ? 0 : 1;
}

void DiscardUnloggedCopy() {
  if (!BlockIsOpen()) return;
  const std::string copy = SavedCopy(Block.offset, Block.fileLines + 1);
  if (Exists(copy)) DeleteWithAttributes(copy);
}

void RestoreUnloggedCopy(const char* path) {
  if (!BlockIsOpen()) return;
  const std::string copy = SavedCopy(Block.offset, Block.fileLines + 1);
  if (Exists(copy)) PutBack(copy, path);
}

void EndInstallLog() {
  if (LogRolledBack != 0 || LogStream == nullptr) return;
  // A block the end line could not close looks unfinished to every reader: its copies stay.
  const bool ended = WriteLines("<End>\r\n") == 0;
  const bool ours = BlockIsOpen();
  std::fclose(LogStream);
  LogStream = nullptr;
  Block.stream = nullptr;
  if (ours && ended && InstallStatus == InstallFinished) RemoveBlockFolder(Block.offset);
}

void RollBackInstallation() {
  ULONG answer =
      WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Do you wish to delete the files that were already copied?",
                    SelfinstallerHeader.Caption, 0, MB_YESNO | MB_INFORMATION | MB_SYSTEMMODAL | MB_MOVEABLE);
  if (answer != MBID_YES) return;
  // A block whose title and version never reached the log is nowhere to be read back, and
  // this run, whose every line failed after it, created no file. The newest block of the
  // product in the log is then an earlier installation's, whose files must stay.
  const bool blockNotInLog = BlockIsOpen() && !Block.headerInLog;
  // The block must be whole on disk before it is read back.
  if (LogStream != nullptr) {
    WriteLines("<Removed>\r\n<End>\r\n");
    std::fclose(LogStream);
    LogStream = nullptr;
    Block.stream = nullptr;
  }
  if (blockNotInLog) LogRolledBack = 1;
  else RemoveLoggedFiles();
  FilesDone = 0;
  WinPostMsg(WizardWindow, WMU_PROGRESS, MPVOID, MPVOID);
}

int RemoveLoggedFiles() {
  LogRolledBack = 1;
  FILE* log = crt::fopen(InstallLog, "rb");
  if (log == nullptr) return 0;
  const char* title = SelfinstallerHeader.Title != nullptr ? SelfinstallerHeader.Title : "";
  const char* version = SelfinstallerHeader.HeaderVersion != nullptr ? SelfinstallerHeader.HeaderVersion : "";
  const FoundBlock block = FindNewestBlock(log, title, version);
  std::vector<std::string> paths;
  if (block.versionLine > 0) {
    std::rewind(log);
    std::string line;
    if (SkipLines(log, block.versionLine)) {
      while (engine_detail::ReadWholeLine(log, line)) {
        if (Contains(line, FileLineTag)) paths.push_back(LoggedPath(line));
        if (Contains(line, "<End>")) break;
      }
    }
  }
  std::fclose(log);
  bool everyCopyBack = true;
  for (std::size_t i = paths.size(); i-- > 0;) {
    everyCopyBack = UndoFileLine(SavedCopy(block.offset, static_cast<int>(i + 1)), paths[i]) && everyCopyBack;
    StepProgressBack();
  }
  if (block.versionLine > 0 && everyCopyBack) RemoveBlockFolder(block.offset);
  return static_cast<int>(paths.size());
}
