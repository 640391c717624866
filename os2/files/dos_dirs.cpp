// Directories, directory search, drives and current directories.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "os2/bsedos.h"
#include "os2/emu/internal.h"
#include "os2/emu/names.h"
#include "os2/files/attributes.h"

using namespace os2::emu;

namespace {

// Implements the directory and drive calls on top of host directories. DosFindFirst collects all
// matching entries at once, sorts them and copies the first records into the caller's buffer;
// DosFindNext goes on from the position kept with them, so names created later don't show up in a
// running search. Searches live in one table behind a mutex, keyed by handle, until DosFindClose
// removes them. Calls that create or remove a directory finish their checks first, then count the
// write, call the host and last report the change.
struct Found {
  FILEFINDBUF3 record;  // every field but oNextEntryOffset filled
  size_t size;          // bytes of the record up to and including the name's terminator
};

// One running search: next is the index of the first entry not yet handed out, so next ==
// entries.size() means the search is used up.
struct Search {
  std::vector<Found> entries;
  size_t next = 0;
};

class Searches {
 public:
  // With HDIR_CREATE a free handle is picked and written back; with another value the caller's
  // handle is kept and a search it already held is replaced.
  APIRET store(HDIR& handle, Search search) {
    std::lock_guard lock(mutex_);
    if (handle == HDIR_CREATE) {
      // With fewer than 4096 searches open, the loop below is sure to reach a free number, even
      // after nextHandle_ wraps round.
      if (open_.size() >= 4096) return ERROR_NO_MORE_SEARCH_HANDLES;
      while (open_.count(nextHandle_) || nextHandle_ == HDIR_SYSTEM || nextHandle_ == HDIR_CREATE) ++nextHandle_;
      handle = nextHandle_++;
    }
    open_[handle] = std::move(search);
    return NO_ERROR;
  }
  // Runs f on the search of handle under the lock.
  template <typename F>
  APIRET with(HDIR handle, F f) {
    // Two threads on one handle can't be given the same entry, as f runs with the mutex held. For
    // the same reason f must not call back into this table: the mutex is not recursive.
    std::lock_guard lock(mutex_);
    auto it = open_.find(handle);
    if (it == open_.end()) return ERROR_INVALID_HANDLE;
    return f(it->second);
  }
  bool close(HDIR handle) {
    std::lock_guard lock(mutex_);
    return open_.erase(handle) != 0;
  }

 private:
  std::mutex mutex_;
  std::map<HDIR, Search> open_;
  HDIR nextHandle_ = 2;
};

Searches& TheSearches() {
  static Searches* s = new Searches;
  return *s;
}

// Host names that don't pass are left out of searches. The limit of 255 also keeps the length
// within the one-byte cchName that MakeFound fills.
bool NameUsable(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  for (unsigned char c : name)
    if (ForbiddenInName(c) || std::strchr("*?\\", c)) return false;
  return true;
}

// The high byte of flAttribute lists what an entry must have, the low byte which of hidden, system
// and directory it may have. With 0 a hidden file (0x22) is refused, since 0x22 & 0x16 leaves
// 0x02; with 0x1000 mustHave is 0x10 and only directories pass. Being read-only or archived never
// excludes an entry.
bool PassesAttributeRules(ULONG attributes, ULONG flAttribute) {
  ULONG mustHave = (flAttribute >> 8) & (files::AttributeMask | FILE_DIRECTORY);
  ULONG mayHave = (flAttribute & (FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY)) | mustHave;
  if (attributes & (FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY) & ~mayHave) return false;
  return (attributes & mustHave) == mustHave;
}

// False means the entry is to be skipped: its status could not be had, as when it vanished after
// the directory was read, or its attributes don't fit.
bool MakeFound(const ResolvedPath& path, const std::string& name, ULONG flAttribute, Found& out) {
  FILESTATUS3 status{};
  if (files::QueryStatus(path, status) != NO_ERROR) return false;
  if (!PassesAttributeRules(status.attrFile, flAttribute)) return false;
  out.record = FILEFINDBUF3{};
  FILEFINDBUF3& r = out.record;
  r.fdateCreation = status.fdateCreation;
  r.ftimeCreation = status.ftimeCreation;
  r.fdateLastAccess = status.fdateLastAccess;
  r.ftimeLastAccess = status.ftimeLastAccess;
  r.fdateLastWrite = status.fdateLastWrite;
  r.ftimeLastWrite = status.ftimeLastWrite;
  r.cbFile = status.cbFile;
  r.cbFileAlloc = status.cbFileAlloc;
  r.attrFile = status.attrFile;
  r.cchName = static_cast<UCHAR>(name.size());
  std::memcpy(r.achName, name.c_str(), name.size() + 1);
  // Only the used part of the name counts, so records vary in length: a name of 5 characters takes
  // the offset of achName plus 6 bytes.
  out.size = offsetof(FILEFINDBUF3, achName) + name.size() + 1;
  return true;
}

ResolvedPath Child(const ResolvedPath& dir, const std::string& name) {
  ResolvedPath p;
  p.drive = dir.drive;
  p.os2Path = dir.os2Path + (dir.isRoot ? "" : "\\") + name;
  p.host = dir.host + "/" + name;
  p.exists = true;
  return p;
}

ResolvedPath Parent(const ResolvedPath& dir) {
  ResolvedPath p = dir;
  size_t cut = dir.os2Path.rfind('\\');
  p.os2Path = cut <= 2 ? dir.os2Path.substr(0, 3) : dir.os2Path.substr(0, cut);
  p.isRoot = p.os2Path.size() == 3;
  p.host = internal::HostFolder(dir.host);
  return p;
}

// Hands out as many of the search's remaining entries as fit (at most *count).
APIRET Deliver(Search& s, PVOID buffer, ULONG size, PULONG count) {
  ULONG wanted = *count;
  *count = 0;
  if (s.next >= s.entries.size()) return ERROR_NO_MORE_FILES;
  char* out = static_cast<char*>(buffer);
  size_t used = 0;
  char* previous = nullptr;
  size_t previousAt = 0;
  while (*count < wanted && s.next < s.entries.size()) {
    const Found& f = s.entries[s.next];
    // Records start on multiples of 4: after 37 used bytes the next one starts at 40.
    size_t at = (used + 3) & ~static_cast<size_t>(3);
    if (*count == 0) at = 0;
    // The entry that doesn't fit stays at s.next, so a later call with more room starts with it.
    if (at + f.size > size) break;
    std::memcpy(out + at, &f.record, f.size);
    // oNextEntryOffset is the first field of a record. Zero marks the last one; when another
    // follows, the distance to it is patched into the previous record.
    ULONG zero = 0;
    std::memcpy(out + at, &zero, sizeof zero);
    if (previous) {
      ULONG offset = static_cast<ULONG>(at - previousAt);
      std::memcpy(previous, &offset, sizeof offset);
    }
    previous = out + at;
    previousAt = at;
    used = at + f.size;
    ++*count;
    ++s.next;
  }
  return *count ? NO_ERROR : ERROR_BUFFER_OVERFLOW;
}

}  // namespace

APIRET APIENTRY DosCreateDir(PCSZ pszDirName, PEAOP2) {
  if (!pszDirName) return ERROR_INVALID_PARAMETER;
  ResolvedPath path;
  if (APIRET rc = ResolveOs2Path(pszDirName, path)) return rc;
  if (path.exists) return ERROR_ACCESS_DENIED;
  if (FaultApplies(Fault::Create, path.os2Path)) return ERROR_ACCESS_DENIED;
  if (APIRET rc = CountWrite("mkdir", path.os2Path)) return rc;
  if (::mkdir(path.host.c_str(), 0777) != 0) return errno == ENOSPC ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
  internal::NoteEntryCreated(path.host);
  files::NoteDeleted(path);  // nothing a removed namesake had carries over
  return NO_ERROR;
}

APIRET APIENTRY DosDeleteDir(PCSZ pszDir) {
  if (!pszDir) return ERROR_INVALID_PARAMETER;
  ResolvedPath path;
  if (APIRET rc = ResolveOs2Path(pszDir, path)) return rc;
  if (!path.exists) return ERROR_PATH_NOT_FOUND;
  if (path.isRoot || !path.isDirectory) return ERROR_ACCESS_DENIED;
  std::string upper = UpperAscii(path.os2Path);
  for (const std::string& current : internal::CurrentDirectoriesUpper())
    if (current == upper) return ERROR_CURRENT_DIRECTORY;
  struct stat st {};
  if (!files::StatusOf(path, st)) return ERROR_PATH_NOT_FOUND;
  if (files::AttributesOf(path, st) & FILE_READONLY) return ERROR_ACCESS_DENIED;
  if (FaultApplies(Fault::Delete, path.os2Path)) return ERROR_ACCESS_DENIED;
  if (APIRET rc = CountWrite("rmdir", path.os2Path)) return rc;
  // The host refuses to remove a directory that still has entries, which ends here as
  // ERROR_ACCESS_DENIED.
  if (::rmdir(path.host.c_str()) != 0) return ERROR_ACCESS_DENIED;
  internal::NoteEntryRemoved(path.host);
  files::NoteDeleted(path);
  return NO_ERROR;
}

APIRET APIENTRY DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                             PULONG pcFileNames, ULONG ulInfoLevel) {
  if (!pszFileSpec || !phdir || !pfindbuf || !pcFileNames || *pcFileNames == 0) return ERROR_INVALID_PARAMETER;
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  ResolvedPath spec;
  if (APIRET rc = ResolveOs2Path(pszFileSpec, spec, true)) return rc;
  if (spec.isRoot || spec.trailingSeparator) {
    *pcFileNames = 0;
    return ERROR_NO_MORE_FILES;
  }
  std::string pattern = internal::HostName(spec.host);
  ResolvedPath dir = Parent(spec);

  Search search;
  // The two dot entries come ahead of the sorted names, and a root directory has neither.
  if (!dir.isRoot) {
    Found f;
    if (internal::WildcardMatch(pattern, ".") && MakeFound(dir, ".", flAttribute, f)) search.entries.push_back(f);
    if (internal::WildcardMatch(pattern, "..") && MakeFound(Parent(dir), "..", flAttribute, f))
      search.entries.push_back(f);
  }
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.host.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && NameUsable(name) && internal::WildcardMatch(pattern, name))
        names.push_back(std::move(name));
    }
    ::closedir(d);
  } else {
    return ERROR_PATH_NOT_FOUND;
  }
  // HPFS keeps a directory sorted without regard to case.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Names that differ only in case can exist side by side on the host; the plain comparison
    // gives them a fixed order too.
    std::string ua = UpperAscii(a), ub = UpperAscii(b);
    return ua != ub ? ua < ub : a < b;
  });
  for (const std::string& name : names) {
    Found f;
    if (MakeFound(Child(dir, name), name, flAttribute, f)) search.entries.push_back(f);
  }
  if (search.entries.empty()) {
    *pcFileNames = 0;
    return ERROR_NO_MORE_FILES;
  }
  // Delivered before it is stored, so a first call that fails leaves no new handle open. A search
  // handed out in full is still stored, and the next DosFindNext then reports ERROR_NO_MORE_FILES.
  APIRET rc = Deliver(search, pfindbuf, cbBuf, pcFileNames);
  if (rc) return rc;
  HDIR handle = *phdir;
  if (APIRET stored = TheSearches().store(handle, std::move(search))) return stored;
  *phdir = handle;
  return NO_ERROR;
}

APIRET APIENTRY DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames) {
  if (!pfindbuf || !pcFilenames || *pcFilenames == 0) return ERROR_INVALID_PARAMETER;
  return TheSearches().with(hDir, [&](Search& s) { return Deliver(s, pfindbuf, cbfindbuf, pcFilenames); });
}

APIRET APIENTRY DosFindClose(HDIR hDir) { return TheSearches().close(hDir) ? NO_ERROR : ERROR_INVALID_HANDLE; }

APIRET APIENTRY DosSetDefaultDisk(ULONG disknum) {
  if (disknum < 1 || disknum > 26) return ERROR_INVALID_DRIVE;
  return SetCurrentDrive(static_cast<char>('A' + disknum - 1));
}

APIRET APIENTRY DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical) {
  if (!pdisknum || !plogical) return ERROR_INVALID_PARAMETER;
  *pdisknum = static_cast<ULONG>(CurrentDrive() - 'A' + 1);
  // Bit 0 stands for drive A: drives A and C give 0x5.
  ULONG map = 0;
  for (char letter : Drives()) map |= 1u << (letter - 'A');
  *plogical = map;
  return NO_ERROR;
}

APIRET APIENTRY DosSetCurrentDir(PCSZ pszDir) {
  if (!pszDir) return ERROR_INVALID_PARAMETER;
  return SetCurrentDirectory(pszDir);
}

APIRET APIENTRY DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf) {
  if (!pcbBuf) return ERROR_INVALID_PARAMETER;
  if (disknum > 26) return ERROR_INVALID_DRIVE;
  char letter = disknum == 0 ? CurrentDrive() : static_cast<char>('A' + disknum - 1);
  if (!DriveExists(letter)) return ERROR_INVALID_DRIVE;
  std::string relative = internal::CurrentDirectoryRelative(letter);
  ULONG needed = static_cast<ULONG>(relative.size() + 1);
  // needed counts the terminator. A null or short buffer gets the required size back, so a caller
  // can ask first and allocate after.
  if (!pBuf || *pcbBuf < needed) {
    *pcbBuf = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(pBuf, relative.c_str(), needed);
  *pcbBuf = needed;
  return NO_ERROR;
}

APIRET APIENTRY DosQueryFSInfo(ULONG disknum, ULONG infolevel, PVOID pBuf, ULONG cbBuf) {
  if (!pBuf) return ERROR_INVALID_PARAMETER;
  if (disknum > 26) return ERROR_INVALID_DRIVE;
  if (infolevel != FSIL_ALLOC) return ERROR_INVALID_LEVEL;
  if (cbBuf < sizeof(FSALLOCATE)) return ERROR_BUFFER_OVERFLOW;
  char letter = disknum == 0 ? CurrentDrive() : static_cast<char>('A' + disknum - 1);
  DriveSpace space;
  if (APIRET rc = QueryDriveSpace(letter, space)) return rc;
  constexpr uint64_t Sector = 512, SectorsPerUnit = 8, kUnit = Sector * SectorsPerUnit;
  // Whole units of 4096 bytes, rounded down: 10000 bytes are 2 units. The count is capped because
  // the result has 32 bits; without the cap a drive of 16 TiB would wrap to 0.
  auto units = [](uint64_t bytes) {
    uint64_t n = bytes / kUnit;
    return static_cast<ULONG>(std::min<uint64_t>(n, 0xFFFFFFFFu));
  };
  FSALLOCATE a{};
  a.idFileSystem = 0;
  a.cSectorUnit = SectorsPerUnit;
  a.cUnit = units(space.totalBytes);
  a.cUnitAvail = units(space.freeBytes);
  a.cbSector = Sector;
  std::memcpy(pBuf, &a, sizeof a);
  return NO_ERROR;
}
