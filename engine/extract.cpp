// The extraction driver: walks the file blocks of one archive and writes each file into the
// system, settling what is already on disk, logging what it creates and moving the wizard's
// progress bar once per file block.
#include "engine/extract.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "ace/decoder.h"
#include "ace/reader.h"
#include "ace/report.h"
#include "core/installer_state.h"
#include "core/report.h"
#include "core/wizard_messages.h"
#include "engine/extract_steps.h"
#include "engine/install_log.h"
#include "engine/install_thread.h"
#include "os2/bsedos.h"
#include "os2/crt.h"
#include "os2/pmwin.h"
#include "package/header.h"
#include "package/variables.h"

int SupportExtraction = 0;
int OverwriteNewerAll = 0;

namespace {

char DestinationName[DestinationNameSize];
int DestinationHandle = -1;

constexpr std::size_t ParentPathSize = 1024;
constexpr std::size_t ShownNameLength = 100;

// Ctrl+C only marks the break; the walk reports it at its next step. A message box cannot be
// shown from inside a signal handler.
volatile std::sig_atomic_t UserBreakPending = 0;

void OnInterrupt(int) { UserBreakPending = 1; }

void InstallInterruptHandler() {
  static bool installed = false;
  if (installed) return;
  crt::signal(SIGINT, OnInterrupt);
  installed = true;
}

// Turns a pending break into the error code and its message.
void TakeUserBreak() {
  if (!UserBreakPending) return;
  UserBreakPending = 0;
  ExtractError = ExtractCancelled;
  ReportError("\nUser break\n");
}

// The reader's and decoder's messages are the installation's errors.
void ReportArchiveMessage(const char* text) { ReportError("%s", text); }

void ReportArchiveMessagesAsErrors() { ace::SetErrorReporter(ReportArchiveMessage); }

bool IsAbsolute(const char* path) { return path[0] != '\0' && path[1] == ':'; }

bool InstallPathEndsWithBackslash() {
  std::size_t n = std::strlen(InstallPath);
  return n > 0 && InstallPath[n - 1] == '\\';
}

// A calendar time from an OS/2 date and time (local, no daylight-saving adjustment).
std::time_t CalendarTime(std::uint16_t date, std::uint16_t time) {
  std::tm tm{};
  tm.tm_year = (date >> 9) + 80;
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_mday = date & 31;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  tm.tm_isdst = 0;
  return crt::mktime(&tm);
}

std::uint16_t Bits(const FDATE& d) {
  std::uint16_t v;
  std::memcpy(&v, &d, sizeof v);
  return v;
}
std::uint16_t Bits(const FTIME& t) {
  std::uint16_t v;
  std::memcpy(&v, &t, sizeof v);
  return v;
}

bool ExistingFileIsNewer(const FILESTATUS3& status) {
  const std::uint32_t archived = HeaderRecord.file.dateTime;
  std::time_t onDisk = CalendarTime(Bits(status.fdateLastWrite), Bits(status.ftimeLastWrite));
  std::time_t inArchive =
      CalendarTime(static_cast<std::uint16_t>(archived >> 16), static_cast<std::uint16_t>(archived & 0xFFFF));
  return onDisk == static_cast<std::time_t>(-1) || inArchive == static_cast<std::time_t>(-1) || onDisk > inArchive;
}

int AskOverwriteNewer(const char* path) {
  if (IsAbsolute(path)) return AskQuestion("File \"%s\" has a newer modification time. Overwrite?", path);
  if (InstallPathEndsWithBackslash())
    return AskQuestion("File \"%s%s\" has a newer modification time. Overwrite?", InstallPath, path);
  return AskQuestion("File \"%s\\%s\" has a newer modification time. Overwrite?", InstallPath, path);
}

// Asks when the file on disk is newer; false when it is to stay as it is.
bool MayReplaceExisting(const char* path, FILESTATUS3& status) {
  if (OverwriteNewerAll || !ExistingFileIsNewer(status)) return true;
  switch (AskOverwriteNewer(path)) {
    case AnswerAll: OverwriteNewerAll = 1; return true;
    case AnswerYes: return true;
    case AnswerCancel: ExtractError = ExtractCancelled; return false;
    default: return false;
  }
}

// Creates or accepts the directory of a directory entry. Never gives a file.
void SettleDirectoryEntry(const char* path, bool exists, bool isDirectory) {
  if (!exists) {
    if (crt::mkdir(path) != 0) {
      ReportError("Could not create directory %s.", path);
      return;
    }
    if (LogExtractedDir(path) != 0) ReportLogWriteFailure();
  } else if (!isDirectory) {
    ReportError("Could not create directory %s.", path);
  }
}

// Copies the header's name (stopping at a zero byte) and replaces USERDIR by %USERPATH%.
// False when the result does not fit the destination name.
bool FormDestinationName() {
  const std::size_t stored = HeaderRecord.file.nameLength;
  const std::size_t held = stored < HeaderRecord.tailLength ? stored : HeaderRecord.tailLength;
  char* raw = static_cast<char*>(std::malloc(held + 1));
  if (raw == nullptr) return false;
  std::memcpy(raw, HeaderRecord.tail, held);
  raw[held] = '\0';
  char* replaced = ReplaceText(raw, "USERDIR", UserPath);
  std::free(raw);
  if (replaced == nullptr) return false;
  const std::size_t length = std::strlen(replaced);
  const bool fits = length < DestinationNameSize;
  if (fits) {
    std::memcpy(DestinationName, replaced, length + 1);
  } else {
    std::memcpy(DestinationName, replaced, ShownNameLength);
    DestinationName[ShownNameLength] = '\0';
  }
  std::free(replaced);
  return fits;
}

void RefuseLongName() {
  ReportError(
      "The destination name \"%s...\" is too long: names of 512 characters or more cannot"
      " be installed.",
      DestinationName);
}

bool SameNameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 'a' + 'A') : *a;
    char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 'a' + 'A') : *b;
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

// The file check of the data just decoded; a cancelled file is not checked.
void CompareFileCheck() {
  if (FileCheckRegister != HeaderRecord.file.fileCheck && ExtractError != ExtractCancelled)
    ReportError("CRC check error!");
}

void ExtractCurrentFile() {
  BeginFileDecoding();
  if (ExtractError != ExtractOk) return;
  DestinationHandle = CreateDestinationFile(DestinationName, HeaderRecord.file.attributes);
  if (DestinationHandle >= 0) {
    WriteFileData(DestinationHandle);
    crt::close(DestinationHandle);
    DestinationHandle = -1;
    StampFileTimes(DestinationName);
    if (ExtractError != ExtractOk) crt::remove(DestinationName);
  } else if (ArchiveFacts.solid) {
    SkipFileData();
  }
}

}  // namespace

const char* CurrentDestinationName() { return DestinationName; }

void CreateParentDirectories(const char* path) {
  char prefix[ParentPathSize];
  std::size_t n = strnlen(path, sizeof prefix - 1);
  std::memcpy(prefix, path, n);
  prefix[n] = '\0';
  char* last = std::strrchr(prefix, '\\');
  if (last == nullptr) return;
  last[1] = '\0';
  const std::size_t length = std::strlen(prefix);
  for (std::size_t i = 0; i < length; ++i) {
    if (prefix[i] != '\\' || (i == 2 && prefix[1] == ':')) continue;
    prefix[i] = '\0';
    if (crt::access(prefix, 0) != 0) {
      if (crt::mkdir(prefix) != 0) {
        ExtractError = ExtractWriteError;
        ReportError("Error while creating directory \"%s\".", prefix);
      } else if (LogExtractedDir(prefix) != 0) {
        ReportLogWriteFailure();
      }
    }
    prefix[i] = '\\';
  }
}

int RemoveExisting(const char* path) {
  if (crt::remove(path) == 0 || crt::rmdir(path) == 0) return 0;
  DosReplaceModule(path, nullptr, nullptr);
  if (crt::remove(path) == 0 || crt::rmdir(path) == 0) return 0;
  ReportError("Could not delete file or directory: \"%s\" Access denied.", path);
  return 1;
}

int CreateDestinationFile(const char* path, std::uint32_t attributes) {
  // One query tells whether the entry exists, gives its status when it does, and tells whether
  // its folder exists: a missing file in an existing folder, like an existing entry, needs no
  // folder created, so the per-level existence tests are left to paths whose folder is missing.
  // A ".." lets the query pass over a level that the tests would create, so such a path always
  // has them.
  FILESTATUS3 status{};
  const APIRET found = DosQueryPathInfo(path, FIL_STANDARD, &status, sizeof status);
  const bool exists = found == NO_ERROR;
  const bool folderKnown = (exists || found == ERROR_FILE_NOT_FOUND) && std::strstr(path, "..") == nullptr;
  if (!folderKnown) CreateParentDirectories(path);
  if (ExtractError != ExtractOk) return -1;
  if (attributes & ace::format::DirectoryAttribute) {
    SettleDirectoryEntry(path, exists, (status.attrFile & FILE_DIRECTORY) != 0);
    return -1;
  }
  const bool logged = !SupportExtraction;
  const bool keepOldContent = exists && logged && (status.attrFile & FILE_DIRECTORY) == 0;
  if (exists) {
    if (!MayReplaceExisting(path, status)) return -1;
    if (keepOldContent && SaveReplacedFile(path) != 0) {
      ReportError("Could not keep a copy of \"%s\" for a rollback; the file was not replaced.", path);
      return -1;
    }
    status.attrFile = 0;
    DosSetPathInfo(path, FIL_STANDARD, &status, sizeof status, 0);
    if (RemoveExisting(path) != 0) {
      if (keepOldContent) DiscardUnloggedCopy();
      return -1;
    }
  }
  // The line goes first: a run cut off at any moment has named every file it created.
  if (logged && LogExtractedFile(path) != 0) {
    if (keepOldContent) RestoreUnloggedCopy(path);
    ReportLogWriteFailure();
    return -1;
  }
  int fd = crt::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
  if (fd < 0) {
    ReportError("Could not create destination file \"%s\".", path);
    return -1;
  }
  return fd;
}

void WriteFileData(int fd) {
  while (ExtractError == ExtractOk) {
    TakeUserBreak();
    if (ExtractError != ExtractOk) break;
    int n = DecodeChunk(ExtractionBuffers.output, ChunkCapacity);
    if (n == 0) break;
    if (crt::write(fd, ExtractionBuffers.output, static_cast<unsigned long>(n)) < n) {
      ReportError("\nWrite error\n");
      ExtractError = ExtractWriteError;
    }
  }
  // Compared after a write error too, over what was decoded: a file whose whole data came in
  // the chunk that failed to be written passes, so the user sees the write error alone; one
  // whose decoding stopped part-way fails, and "CRC check error!" follows the write error.
  CompareFileCheck();
}

void SkipFileData() {
  while (ExtractError == ExtractOk) {
    TakeUserBreak();
    if (ExtractError != ExtractOk) break;
    if (DecodeChunk(ExtractionBuffers.output, ChunkCapacity) == 0) break;
  }
  CompareFileCheck();
}

void StampFileTimes(const char* path) {
  FILESTATUS3 status{};
  DosQueryPathInfo(path, FIL_STANDARD, &status, sizeof status);
  const std::uint16_t date = static_cast<std::uint16_t>(HeaderRecord.file.dateTime >> 16);
  const std::uint16_t time = static_cast<std::uint16_t>(HeaderRecord.file.dateTime & 0xFFFF);
  for (FDATE* d : {&status.fdateCreation, &status.fdateLastAccess, &status.fdateLastWrite})
    std::memcpy(d, &date, sizeof date);
  for (FTIME* t : {&status.ftimeCreation, &status.ftimeLastAccess, &status.ftimeLastWrite})
    std::memcpy(t, &time, sizeof time);
  DosSetPathInfo(path, FIL_STANDARD, &status, sizeof status, 0);
}

void ExtractFiles(const char* name) {
  if (ExtractError != ExtractOk) return;
  while (ReadBlockHeader(true)) {
    if (HeaderRecord.block.type != ace::format::FileBlock) continue;
    TakeUserBreak();
    if (InstallStatus == InstallAborted) return;
    FilesDone += 1;
    WinSendMsg(WizardWindow, WMU_PROGRESS, MPVOID, MPVOID);
    const bool fits = FormDestinationName();
    if (name != nullptr) {
      if (!fits || !SameNameIgnoringCase(name, DestinationName)) continue;
    } else if (!fits) {
      RefuseLongName();
      continue;
    }
    ExtractCurrentFile();
    if (ExtractError != ExtractOk) return;
  }
  // The walk ran out of headers. Only the window's end, after every file the marker announced,
  // is the archive's own end; anything earlier is damage the user must hear about, since the
  // installation would otherwise go on to configure a product that was never copied. A file that
  // failed its check has been reported already and has ended the installation.
  if (InstallStatus == InstallAborted) return;
  const unsigned announced = FilesInPackage < 0 ? 0u : static_cast<unsigned>(FilesInPackage);
  if (!ArchiveEndReached() || FilesDone < announced) ReportInvalidArchive();
}

int ExtractPackage(const char* name, int mode) {
  ReportArchiveMessagesAsErrors();
  if (AllocateExtractionBuffers() && AllocateDictionary()) {
    InstallInterruptHandler();
    // The installer's packages are whole single volumes: a later volume has lost its beginning.
    if (OpenArchive() && mode == 2) {
      if (ArchiveFacts.volumeNumber == 0) ExtractFiles(name);
      else ReportInvalidArchive();
    }
    WindowRewind();
  } else {
    ExtractError = ExtractMemory;
  }
  ReleaseDictionary();
  ReleaseExtractionBuffers();
  return 0;
}

int ExtractSupportFile(const char* name) {
  // A support file is taken out on a wizard page, before any installation has started. Its
  // errors are shown there; they must not leave an aborted installation behind, which would keep
  // every later support file in, and give a later installation that went well the end message
  // of a failed one.
  const int statusBefore = InstallStatus;
  const int errorBefore = ErrorKind;
  SupportExtraction = 1;
  char* root = ExpandVariables("%BOOTDRIVE%:\\");
  if (root != nullptr) {
    for (char* p = root; *p != '\0'; ++p)
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    if (root[0] >= 'A' && root[0] <= 'Z') DosSetDefaultDisk(static_cast<ULONG>(root[0] - 'A' + 1));
    DosSetCurrentDir(root);
    std::free(root);
  }
  crt::remove(name);
  LocatePackage(0);
  ResetExtraction();
  ExtractPackage(name, 2);
  SupportExtraction = 0;
  InstallStatus = statusBefore;
  ErrorKind = errorBefore;
  return 0;
}

void ResetExtraction() {
  ReportArchiveMessagesAsErrors();
  ResetReaderState();
  ResetDecoderState();
  DestinationHandle = -1;
  ExtractError = ExtractOk;
}
