// DosOpen and the calls on open files, DosDelete, DosCopy, DosQueryPathInfo, DosSetPathInfo,
// DosDevIOCtl.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "os2/bsedos.h"
#include "os2/emu/device_table.h"
#include "os2/emu/internal.h"
#include "os2/emu/modules.h"
#include "os2/files/attributes.h"
#include "os2/files/open_files.h"

using namespace os2::emu;

namespace {

// What keeps an existing file from being deleted or replaced, NO_ERROR when nothing does.
APIRET DeleteObstacle(const ResolvedPath& path, const struct stat& st) {
  // The first obstacle found decides the error code, so a read-only file that is also open reports
  // ERROR_ACCESS_DENIED and not a sharing violation.
  if (files::IsReadOnly(path, st)) return ERROR_ACCESS_DENIED;
  if (ModuleFileInUse(path.os2Path)) return ERROR_ACCESS_DENIED;
  if (files::IsOpenInProcess(path)) return ERROR_SHARING_VIOLATION;
  if (FaultApplies(Fault::Delete, path.os2Path)) return ERROR_ACCESS_DENIED;
  return NO_ERROR;
}

// Copies the rest of in to out, whose writes take their drive's fill-up budget.
APIRET CopyData(int in, int out) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) return ERROR_READ_FAULT;
    if (n == 0) return NO_ERROR;
    size_t written = 0;
    if (APIRET rc = files::Write(out, buffer.data(), static_cast<size_t>(n), written)) return rc;
  }
}

// Where the copy of a file is written before it takes the target's name: the system root, which
// holds the drives and so shares their host file system, or else the target's own directory.
std::filesystem::path CopyWorkFile(const ResolvedPath& target) {
  // The process id keeps names apart between processes, the counter between threads and successive
  // copies. The work file is opened with O_EXCL, so a name already taken would make the copy fail.
  static std::atomic<unsigned> counter{0};
  std::string name = ".copy." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  std::filesystem::path root = SystemRoot();
  struct stat rootStatus {
  }, directoryStatus{};
  // A host rename works only within one file system, so the root is chosen only when its device
  // number equals that of the target's directory. If either stat fails, the target's own directory
  // is taken.
  if (::stat(root.c_str(), &rootStatus) == 0 &&
      ::stat(internal::HostFolder(target.host).c_str(), &directoryStatus) == 0 &&
      rootStatus.st_dev == directoryStatus.st_dev)
    return root / name;
  return std::filesystem::path(internal::HostFolder(target.host)) / name;
}

// Copies the data into a work file that then takes the target's name in one host rename, so the
// target holds its previous content or the whole copy at every moment: a process ended during
// the copy, or a drive that fills up, leaves it as it was (on OS/2 a process ends between system
// calls, never inside one).
APIRET CopyDataWhole(int in, const ResolvedPath& target) {
  // An existing target is replaced, not created, so the Create fault applies only to a new one.
  if (!target.exists && FaultApplies(Fault::Create, target.os2Path)) return ERROR_ACCESS_DENIED;
  std::filesystem::path work = CopyWorkFile(target);
  if (APIRET rc = CountWrite("create", work.string())) return rc;
  int out = ::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) return errno == ENOSPC ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
  // The work file may lie outside the target's drive, so the drive is named here for the budget
  // that CopyData's writes take from.
  files::TrackWriteFile(out, target.drive);
  APIRET rc = CopyData(in, out);
  files::Close(out);
  // From here each step runs only if those before it worked, so a failed copy counts no rename and
  // leaves the target untouched.
  if (rc == NO_ERROR) rc = CountWrite("rename", work.string() + " " + target.os2Path);
  if (rc == NO_ERROR && ::rename(work.c_str(), target.host.c_str()) != 0) rc = ERROR_ACCESS_DENIED;
  if (rc) {
    // A work file is nobody's, so removing it needs no count: a process ended before this
    // leaves it behind as described in os2/README.md.
    ::unlink(work.c_str());
    return rc;
  }
  if (!target.exists) internal::NoteEntryCreated(target.host);
  return NO_ERROR;
}

// Writes straight into the target, unlike CopyDataWhole, so an error part way leaves the bytes
// appended so far. A target that doesn't exist yet is created.
APIRET AppendData(int in, const ResolvedPath& target) {
  files::OpenSpec spec;
  spec.read = false;
  spec.write = true;
  spec.append = true;
  spec.ifExists = files::OpenSpec::OpenIfExists;
  spec.createIfNew = true;
  files::Opened out;
  if (APIRET rc = files::OpenResolved(target, spec, out)) return rc;
  APIRET rc = CopyData(in, out.fd);
  files::Close(out.fd);
  return rc;
}

// Copies one file's data, time stamps and attributes, or appends its data.
APIRET CopyOneFile(const ResolvedPath& source, const ResolvedPath& target, bool append) {
  if (FaultApplies(Fault::Read, source.os2Path)) return ERROR_ACCESS_DENIED;
  int in = ::open(source.host.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return ERROR_ACCESS_DENIED;
  APIRET rc = append ? AppendData(in, target) : CopyDataWhole(in, target);
  ::close(in);
  // Appending carries over data only; the source's attributes and time stamps are not applied.
  if (rc || append) return rc;
  // Resolved again because target describes the state before the rename: it may say that nothing
  // exists, or carry the status of the replaced file.
  ResolvedPath created;
  ResolveOs2Path(target.os2Path, created);
  FILESTATUS3 status{};
  files::QueryStatus(source, status);
  // This replaces the whole table entry, so it comes first. SetTimes and SetAttributes then adjust
  // that entry and set the host's time stamps and write permission, which the table doesn't hold.
  files::CopyKeptAttributes(source, created);
  files::SetTimes(created, status);
  files::SetAttributes(created, status.attrFile);
  return NO_ERROR;
}

// Works hand in hand with DosCopy: each entry found goes through DosCopy, which comes back here
// for a subdirectory. The first error ends the copy, and what was copied by then stays. An
// existing target directory is merged into, with option deciding whether files already there may
// be replaced.
APIRET CopyTree(const ResolvedPath& source, const ResolvedPath& target, ULONG option) {
  if (!target.exists) {
    if (APIRET rc = DosCreateDir(target.os2Path.c_str(), nullptr)) return rc;
  } else if (!target.isDirectory) {
    return ERROR_ACCESS_DENIED;
  }
  DIR* d = ::opendir(source.host.c_str());
  if (!d) return ERROR_ACCESS_DENIED;
  // The names are collected and the directory closed before their copying starts, so a deep tree
  // doesn't hold one open directory per level.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  for (const std::string& name : names) {
    ResolvedPath from, to;
    if (APIRET rc = ResolveOs2Path(source.os2Path + "\\" + name, from)) return rc;
    if (APIRET rc = ResolveOs2Path(target.os2Path + "\\" + name, to)) return rc;
    if (APIRET rc = DosCopy(from.os2Path.c_str(), to.os2Path.c_str(), option)) return rc;
  }
  return NO_ERROR;
}

}  // namespace

APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
                        ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2) {
  if (!pszFileName || !phf || !pulAction) return ERROR_INVALID_PARAMETER;
  // The low three bits hold the access mode, bits 4 to 6 the share mode. A share mode of 0 is
  // refused: callers must name one.
  ULONG access = fsOpenMode & 0x7;
  ULONG share = fsOpenMode & 0x70;
  if (access > OPEN_ACCESS_READWRITE) return ERROR_INVALID_ACCESS;
  if (share < OPEN_SHARE_DENYREADWRITE || share > OPEN_SHARE_DENYNONE) return ERROR_INVALID_PARAMETER;
  if (fsOpenMode & OPEN_FLAGS_DASD) return ERROR_NOT_SUPPORTED;

  // Devices are looked up before the name is resolved as a path, so fsOpenFlags is not examined
  // for them and a successful open reports FILE_EXISTED.
  if (auto device = internal::FindDevice(pszFileName)) {
    APIRET rc = files::OpenDevice(*device, *phf);
    if (rc == NO_ERROR) *pulAction = FILE_EXISTED;
    return rc;
  }

  files::OpenSpec spec;
  // The low four bits say what to do with an existing file, the next four what to do when there is
  // none. With 0x12 an existing file is replaced and a missing one created.
  switch (fsOpenFlags & 0x0F) {
    case OPEN_ACTION_FAIL_IF_EXISTS: spec.ifExists = files::OpenSpec::FailIfExists; break;
    case OPEN_ACTION_OPEN_IF_EXISTS: spec.ifExists = files::OpenSpec::OpenIfExists; break;
    case OPEN_ACTION_REPLACE_IF_EXISTS: spec.ifExists = files::OpenSpec::ReplaceIfExists; break;
    default: return ERROR_INVALID_PARAMETER;
  }
  switch (fsOpenFlags & 0xF0) {
    case OPEN_ACTION_FAIL_IF_NEW: spec.createIfNew = false; break;
    case OPEN_ACTION_CREATE_IF_NEW: spec.createIfNew = true; break;
    default: return ERROR_INVALID_PARAMETER;
  }
  if ((fsOpenFlags & 0xFF) == 0) return ERROR_INVALID_PARAMETER;  // fail in every case
  spec.read = access != OPEN_ACCESS_WRITEONLY;
  spec.write = access != OPEN_ACCESS_READONLY;
  spec.newAttributes = ulAttribute;
  spec.initialSize = cbFile;
  files::Opened out;
  APIRET rc = files::OpenFile(pszFileName, spec, out);
  if (rc) return rc;
  *phf = static_cast<HFILE>(out.fd);
  *pulAction = out.action;
  return NO_ERROR;
}

APIRET APIENTRY DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
  if (!pcbActual || (!pBuffer && cbRead)) return ERROR_INVALID_PARAMETER;
  *pcbActual = 0;
  int fd = static_cast<int>(hFile);
  // 0, 1 and 2 are the standard streams and may be used without having been opened here. A higher
  // number must be tracked, which keeps callers away from descriptors the process holds for other
  // purposes.
  if (fd > 2 && !files::IsTracked(fd)) return ERROR_INVALID_HANDLE;
  if (files::IsDevice(fd)) return ERROR_INVALID_FUNCTION;
  size_t got = 0;
  // The count is passed back along with an error too, not only on success.
  APIRET rc = files::Read(fd, pBuffer, cbRead, got);
  *pcbActual = static_cast<ULONG>(got);
  return rc;
}

APIRET APIENTRY DosWrite(HFILE hFile, const VOID* pBuffer, ULONG cbWrite, PULONG pcbActual) {
  if (!pcbActual || (!pBuffer && cbWrite)) return ERROR_INVALID_PARAMETER;
  *pcbActual = 0;
  int fd = static_cast<int>(hFile);
  if (fd > 2 && !files::IsTracked(fd)) return ERROR_INVALID_HANDLE;
  if (files::IsDevice(fd)) return ERROR_INVALID_FUNCTION;
  size_t written = 0;
  APIRET rc = files::Write(fd, pBuffer, cbWrite, written);
  *pcbActual = static_cast<ULONG>(written);
  return rc;
}

APIRET APIENTRY DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual) {
  int fd = static_cast<int>(hFile);
  // Unlike in DosRead and DosWrite, the standard streams get no exception here.
  if (!files::IsTracked(fd)) return ERROR_INVALID_HANDLE;
  if (files::IsDevice(fd)) return ERROR_SEEK_ON_DEVICE;
  long long base;
  if (method == FILE_BEGIN) {
    base = 0;
  } else if (method == FILE_CURRENT) {
    base = ::lseek(fd, 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return ERROR_INVALID_HANDLE;
    base = st.st_size;
  } else {
    return ERROR_INVALID_FUNCTION;
  }
  // Summed in 64 bits, so a 32-bit wrap can't hide a bad position: base 10 with ib -20 gives -10
  // and ERROR_NEGATIVE_SEEK. Both limits are checked before the host seek, so a move refused by
  // them leaves the position as it was. The upper one is the largest value ibActual can report.
  long long target = base + ib;
  if (target < 0) return ERROR_NEGATIVE_SEEK;
  if (target > 0xFFFFFFFFLL) return ERROR_SEEK;
  if (::lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) return ERROR_SEEK;
  if (ibActual) *ibActual = static_cast<ULONG>(target);
  return NO_ERROR;
}

APIRET APIENTRY DosSetFileSize(HFILE hFile, ULONG cbSize) {
  int fd = static_cast<int>(hFile);
  if (!files::IsTracked(fd)) return ERROR_INVALID_HANDLE;
  if (files::IsDevice(fd)) return ERROR_INVALID_FUNCTION;
  return files::SetSize(fd, cbSize);
}

APIRET APIENTRY DosClose(HFILE hFile) { return files::Close(static_cast<int>(hFile)); }

APIRET APIENTRY DosDelete(PCSZ pszFile) {
  if (!pszFile) return ERROR_INVALID_PARAMETER;
  ResolvedPath path;
  if (APIRET rc = ResolveOs2Path(pszFile, path)) return rc;
  if (!path.exists) return ERROR_FILE_NOT_FOUND;
  if (path.isDirectory) return ERROR_ACCESS_DENIED;
  struct stat st {};
  if (!files::StatusOf(path, st)) return ERROR_FILE_NOT_FOUND;
  // Every obstacle is checked before the write is counted, so a refused delete counts nothing.
  if (APIRET rc = DeleteObstacle(path, st)) return rc;
  if (APIRET rc = CountWrite("delete", path.os2Path)) return rc;
  if (::unlink(path.host.c_str()) != 0) return ERROR_ACCESS_DENIED;
  internal::NoteEntryRemoved(path.host);
  // Without this a later file of the same name could take over the old one's hidden or system bits
  // and creation time.
  files::NoteDeleted(path);
  return NO_ERROR;
}

APIRET APIENTRY DosCopy(PCSZ pszSource, PCSZ pszTarget, ULONG option) {
  if (!pszSource || !pszTarget) return ERROR_INVALID_PARAMETER;
  if (option & ~(DCPY_EXISTING | DCPY_APPEND | DCPY_FAILEAS)) return ERROR_INVALID_PARAMETER;
  ResolvedPath source, target;
  if (APIRET rc = ResolveOs2Path(pszSource, source)) return rc;
  if (!source.exists) return ERROR_FILE_NOT_FOUND;
  if (APIRET rc = ResolveOs2Path(pszTarget, target)) return rc;
  // Two spellings that differ only in case name one entry, which would otherwise be copied or
  // appended onto itself.
  if (EqualNoCase(source.os2Path, target.os2Path)) return ERROR_ACCESS_DENIED;
  if (source.isDirectory) {
    if (option & DCPY_APPEND) return ERROR_ACCESS_DENIED;
    return CopyTree(source, target, option);
  }
  bool append = (option & DCPY_APPEND) != 0;
  if (target.exists) {
    if (target.isDirectory) return ERROR_ACCESS_DENIED;
    // Replacing a file needs DCPY_EXISTING; appending to one doesn't.
    if (!append && !(option & DCPY_EXISTING)) return ERROR_ACCESS_DENIED;
    struct stat st {};
    if (!files::StatusOf(target, st)) return ERROR_ACCESS_DENIED;
    if (files::IsReadOnly(target, st)) return ERROR_ACCESS_DENIED;
    if (ModuleFileInUse(target.os2Path) || files::IsOpenInProcess(target)) return ERROR_SHARING_VIOLATION;
  }
  return CopyOneFile(source, target, append);
}

APIRET APIENTRY DosMove(PCSZ pszOld, PCSZ pszNew) {
  if (!pszOld || !pszNew) return ERROR_INVALID_PARAMETER;
  ResolvedPath from, to;
  if (APIRET rc = ResolveOs2Path(pszOld, from)) return rc;
  if (!from.exists) return ERROR_FILE_NOT_FOUND;
  if (APIRET rc = ResolveOs2Path(pszNew, to)) return rc;
  if (from.drive != to.drive) return ERROR_NOT_SAME_DEVICE;
  // Only files: a directory's kept attributes of everything below it are keyed by path, and the
  // installer never renames a directory.
  if (from.isDirectory || from.isRoot) return ERROR_ACCESS_DENIED;
  bool sameEntry = EqualNoCase(from.os2Path, to.os2Path);  // a change of case only
  // An existing target is never replaced. In a change of case the entry found under the new name
  // is the file itself, so that passes.
  if (to.exists && !sameEntry) return ERROR_ACCESS_DENIED;
  if (ModuleFileInUse(from.os2Path) || files::IsOpenInProcess(from)) return ERROR_SHARING_VIOLATION;
  if (FaultApplies(Fault::Delete, from.os2Path) || FaultApplies(Fault::Create, to.os2Path)) return ERROR_ACCESS_DENIED;
  if (sameEntry) {
    // The resolver found the entry under its stored case; the new name keeps the case given.
    std::string_view given = pszNew;
    // The colon counts as a separator as well, so C:Readme yields Readme just as C:\DIR\Readme
    // does.
    std::size_t cut = given.find_last_of("\\/:");
    to.host =
        internal::HostFolder(to.host) + "/" + std::string(given.substr(cut == std::string_view::npos ? 0 : cut + 1));
  }
  // The new name gets the kept attributes before it names the file, so a process ended in
  // between leaves the file with its attributes under whichever name it has.
  if (!sameEntry) files::CopyKeptAttributes(from, to);
  if (APIRET rc = CountWrite("rename", from.os2Path + " " + to.os2Path)) {
    // Takes back the copy made above, so a name that never came to exist keeps no attributes.
    if (!sameEntry) files::NoteDeleted(to);
    return rc;
  }
  if (::rename(from.host.c_str(), to.host.c_str()) != 0) {
    if (!sameEntry) files::NoteDeleted(to);
    return ERROR_ACCESS_DENIED;
  }
  internal::NoteEntryRemoved(from.host);
  internal::NoteEntryCreated(to.host);
  // In a change of case both spellings share one table key, so deleting the old one would lose the
  // attributes of the renamed file.
  if (!sameEntry) files::NoteDeleted(from);
  return NO_ERROR;
}

APIRET APIENTRY DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
  if (!pszPathName || !pInfoBuf) return ERROR_INVALID_PARAMETER;
  if (ulInfoLevel == FIL_QUERYFULLNAME) {
    ResolvedPath path;
    // The full name doesn't require an existing entry: the path is only resolved, and the buffer
    // must hold it together with its terminator.
    if (APIRET rc = ResolveOs2Path(pszPathName, path, true)) return rc;
    if (path.os2Path.size() + 1 > cbInfoBuf) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(pInfoBuf, path.os2Path.c_str(), path.os2Path.size() + 1);
    return NO_ERROR;
  }
  if (ulInfoLevel != FIL_STANDARD && ulInfoLevel != FIL_QUERYEASIZE) return ERROR_INVALID_LEVEL;
  ULONG needed = ulInfoLevel == FIL_STANDARD ? sizeof(FILESTATUS3) : sizeof(FILESTATUS3) + sizeof(ULONG);
  if (cbInfoBuf < needed) return ERROR_BUFFER_OVERFLOW;
  ResolvedPath path;
  if (APIRET rc = ResolveOs2Path(pszPathName, path)) return rc;
  if (!path.exists) {
    // A missing entry is remembered as well as a found one, for a DosSetPathInfo that follows with
    // the same name.
    RememberQueriedResolution(pszPathName, std::move(path));
    return ERROR_FILE_NOT_FOUND;
  }
  FILESTATUS3 status{};
  if (APIRET rc = files::QueryStatus(path, status)) return rc;
  // path is moved from here, so this has to come after QueryStatus, which still reads it.
  RememberQueriedResolution(pszPathName, std::move(path));
  std::memcpy(pInfoBuf, &status, sizeof status);
  if (ulInfoLevel == FIL_QUERYEASIZE) {
    ULONG emptyList = 4;  // the size of an empty extended-attribute list
    std::memcpy(static_cast<char*>(pInfoBuf) + sizeof status, &emptyList, sizeof emptyList);
  }
  return NO_ERROR;
}

APIRET APIENTRY DosSetPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf, ULONG) {
  if (!pszPathName || !pInfoBuf) return ERROR_INVALID_PARAMETER;
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_INSUFFICIENT_BUFFER;
  FILESTATUS3 status;
  std::memcpy(&status, pInfoBuf, sizeof status);
  ResolvedPath path;
  if (APIRET rc = ResolveOs2PathAfterQuery(pszPathName, path)) return rc;
  if (!path.exists) return ERROR_FILE_NOT_FOUND;
  if (path.isRoot) return ERROR_ACCESS_DENIED;
  if (files::IsOpenInProcess(path)) return ERROR_SHARING_VIOLATION;
  // Times come first, and if they are refused the attributes stay as they were. A pair of zeros
  // keeps a time stamp, but attrFile is taken as it stands: 0 clears read-only, hidden, system and
  // archived.
  if (APIRET rc = files::SetTimes(path, status)) return rc;
  return files::SetAttributes(path, status.attrFile);
}

APIRET APIENTRY DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function, PVOID pParams, ULONG cbParmLenMax,
                            PULONG pcbParmLen, PVOID pData, ULONG cbDataLenMax, PULONG pcbDataLen) {
  // The arguments are only bundled; judging the handle, the category and the buffers is left to
  // DeviceControl.
  DeviceIoctl request{category, function, pParams, cbParmLenMax, pcbParmLen, pData, cbDataLenMax, pcbDataLen};
  return files::DeviceControl(static_cast<int>(hDevice), request);
}
