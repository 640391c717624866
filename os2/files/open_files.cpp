/*
 * Opens, reads, writes, resizes and closes host descriptors under OS/2 rules, with a process-wide
 * table that remembers what the emulation knows about a descriptor. Opening resolves and checks
 * the path, opens the host file and then tracks the descriptor. Writing and resizing first ask the
 * table for the drive and count the operation, then take the drive's budget, and only then touch
 * the host file. Reading goes straight to the host, while closing takes the entry out of the table
 * before the descriptor is released.
 */
#include "os2/files/open_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "os2/emu/internal.h"
#include "os2/emu/modules.h"
#include "os2/files/attributes.h"

namespace os2::emu::files {

namespace {

// The filled fields tell the kinds apart: a drive file has drive and path, a descriptor from
// TrackWriteFile has only a drive, a plain host file has neither, and a device has callbacks with
// their instance.
struct Entry {
  bool used = false;
  char drive = 0;
  std::string upperPath;  // empty for a host file
  bool isDevice = false;
  DeviceCallbacks callbacks;
  PVOID instance = nullptr;
};

class Table {
 public:
  void track(int fd, Entry e) {
    std::lock_guard lock(mutex_);
    if (fd < 0) return;
    // Grows with room to spare: fd 100 in an empty table makes 164 places. The reference below is
    // taken afterwards because resizing may move the entries.
    if (static_cast<size_t>(fd) >= entries_.size()) entries_.resize(static_cast<size_t>(fd) + 64);
    Entry& place = entries_[static_cast<size_t>(fd)];
    // Replacing a drive file's entry drops its old listing first, so a descriptor never stands in
    // pathFds_ twice.
    if (place.used && !place.isDevice && !place.upperPath.empty()) std::erase(pathFds_, fd);
    e.used = true;
    // Has to come before the move below, which may leave e.upperPath empty.
    if (!e.isDevice && !e.upperPath.empty()) pathFds_.push_back(fd);
    place = std::move(e);
  }
  // Hands out a copy, so DeviceControl can run a device's callback after the lock is released.
  bool lookup(int fd, Entry& out) {
    std::lock_guard lock(mutex_);
    if (!usedLocked(fd)) return false;
    out = entries_[static_cast<size_t>(fd)];
    return true;
  }
  // Whether fd is tracked, and whether it is a device, without copying its entry: asked for
  // every write.
  bool isTracked(int fd) {
    std::lock_guard lock(mutex_);
    return usedLocked(fd);
  }
  bool isDevice(int fd) {
    std::lock_guard lock(mutex_);
    return usedLocked(fd) && entries_[static_cast<size_t>(fd)].isDevice;
  }
  // The drive of a tracked descriptor (0 for none), after counting a write of `kind` to its file
  // when it has one (rc: the count's result). The count is taken under the table's lock so that
  // the path need not be copied out for every write; the count takes no lock but its own leaf.
  char countWriteTo(int fd, std::string_view kind, bool count, APIRET& rc) {
    std::lock_guard lock(mutex_);
    rc = NO_ERROR;
    if (!usedLocked(fd)) return 0;
    const Entry& e = entries_[static_cast<size_t>(fd)];
    if (e.drive && count) rc = CountWrite(kind, e.upperPath);
    return e.drive;
  }
  // Finding and clearing the entry happen under one lock, so of two threads closing the same
  // descriptor only one receives it and runs the device's close callback.
  bool take(int fd, Entry& out) {
    std::lock_guard lock(mutex_);
    if (!usedLocked(fd)) return false;
    out = std::move(entries_[static_cast<size_t>(fd)]);
    // Moving from the entry leaves its used flag set; this reset is what makes the descriptor
    // untracked.
    entries_[static_cast<size_t>(fd)] = Entry{};
    if (!out.isDevice && !out.upperPath.empty()) std::erase(pathFds_, fd);
    return true;
  }
  // os2Path in any case; asked once for every file whose times are set, so it is compared as it
  // is rather than turned into upper case first, and only against the descriptors that name a
  // file of a drive (a handful, where the table has a place for every descriptor number).
  bool isOpen(std::string_view os2Path) {
    std::lock_guard lock(mutex_);
    for (int fd : pathFds_)
      if (EqualNoCase(entries_[static_cast<size_t>(fd)].upperPath, os2Path)) return true;
    return false;
  }

 private:
  // The caller holds mutex_, which is not recursive, so the methods above use this test instead of
  // calling isTracked.
  bool usedLocked(int fd) const {
    return fd >= 0 && static_cast<size_t>(fd) < entries_.size() && entries_[static_cast<size_t>(fd)].used;
  }
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<int> pathFds_;  // the tracked descriptors of drive files, whose entries have a path
};

Table& Files() {
  // Never deleted, so descriptors can still be closed while static objects are being destroyed at
  // exit.
  static Table* t = new Table;
  return *t;
}

}  // namespace

int ErrnoFor(APIRET rc) {
  switch (rc) {
    case NO_ERROR: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_OPEN_FAILED:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_SHARING_VIOLATION: return EBUSY;
    // Codes without a case of their own, such as ERROR_ACCESS_DENIED or ERROR_WRITE_FAULT, end
    // here.
    default: return EACCES;
  }
}

APIRET OpenFile(std::string_view os2Path, const OpenSpec& spec, Opened& out) {
  ResolvedPath path;
  if (APIRET rc = ResolveOs2PathAfterQuery(os2Path, path)) return rc;
  return OpenResolved(path, spec, out);
}

APIRET OpenResolved(const ResolvedPath& path, const OpenSpec& spec, Opened& out) {
  // Filled in again only on success, so a caller sees fd -1 and action 0 after any failure below.
  out = Opened{};
  if (path.isRoot || path.isDirectory) return ERROR_ACCESS_DENIED;
  if (path.trailingSeparator) return ERROR_PATH_NOT_FOUND;
  bool writing = spec.write;
  int flags = O_CLOEXEC | (spec.read && spec.write ? O_RDWR : spec.write ? O_WRONLY : O_RDONLY);
  if (spec.append) flags |= O_APPEND;

  if (path.exists) {
    if (spec.ifExists == OpenSpec::FailIfExists) return ERROR_OPEN_FAILED;
    bool replacing = spec.ifExists == OpenSpec::ReplaceIfExists;
    // Replacing changes the file even when the caller asked only to read, so it must pass the same
    // checks as writing.
    if (writing || replacing) {
      struct stat st {};
      if (!StatusOf(path, st)) return ERROR_ACCESS_DENIED;
      if (IsReadOnly(path, st)) return ERROR_ACCESS_DENIED;
      if (ModuleFileInUse(path.os2Path)) return ERROR_SHARING_VIOLATION;
    }
    if (spec.read && FaultApplies(Fault::Read, path.os2Path)) return ERROR_ACCESS_DENIED;
    if (replacing) {
      if (!writing) flags = (flags & ~O_ACCMODE) | O_RDWR;  // truncation needs write access on the host
      flags |= O_TRUNC;
      // Counted before the open, because O_TRUNC empties the file during that call; a refused
      // count leaves the content as it was.
      if (APIRET rc = CountWrite("truncate", path.os2Path)) return rc;
    }
    int fd = ::open(path.host.c_str(), flags);
    if (fd < 0) return errno == EISDIR ? ERROR_ACCESS_DENIED : ERROR_ACCESS_DENIED;
    if (replacing) {
      if (spec.initialSize && (CountWrite("size", path.os2Path) != NO_ERROR ||
                               ::ftruncate(fd, static_cast<off_t>(spec.initialSize)) != 0)) {
        ::close(fd);
        return ERROR_DISK_FULL;
      }
      SetAttributes(path, (spec.newAttributes & AttributeMask) | FILE_ARCHIVED);
    }
    out.action = replacing ? FILE_TRUNCATED : FILE_EXISTED;
    out.fd = fd;
  } else {
    if (!spec.createIfNew) return ERROR_OPEN_FAILED;
    if (FaultApplies(Fault::Create, path.os2Path)) return ERROR_ACCESS_DENIED;
    // Setting the initial size with ftruncate needs a writable descriptor, even if the caller only
    // wants to read.
    if (!writing) flags = (flags & ~O_ACCMODE) | O_RDWR;
    if (APIRET rc = CountWrite("create", path.os2Path)) return rc;
    // O_EXCL makes the open fail if the file has appeared since the path was resolved, rather than
    // opening a file that skipped the checks above.
    int fd = ::open(path.host.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return errno == ENOSPC ? ERROR_DISK_FULL : errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
    // A new file that cannot get its size is removed again, and this comes before the creation is
    // noted.
    if (spec.initialSize &&
        (CountWrite("size", path.os2Path) != NO_ERROR || ::ftruncate(fd, static_cast<off_t>(spec.initialSize)) != 0)) {
      ::close(fd);
      ::unlink(path.host.c_str());
      return ERROR_DISK_FULL;
    }
    internal::NoteEntryCreated(path.host);
    NoteCreated(path, spec.newAttributes);
    if (spec.newAttributes & FILE_READONLY) SetAttributes(path, spec.newAttributes | FILE_ARCHIVED);
    out.action = FILE_CREATED;
    out.fd = fd;
  }
  Entry e;
  e.drive = path.drive;
  e.upperPath = UpperAscii(path.os2Path);
  Files().track(out.fd, std::move(e));
  out.drive = path.drive;
  return NO_ERROR;
}

// The blank entry has no drive, so writes to the descriptor are neither counted nor limited.
void TrackHostFile(int fd) { Files().track(fd, Entry{}); }

void TrackWriteFile(int fd, char drive) {
  Entry e;
  e.drive = drive;
  Files().track(fd, std::move(e));
}

// The device opens first, and its error is returned before a descriptor is reserved. If reserving
// fails, the instance is closed again; handle is set only on success.
APIRET OpenDevice(const DeviceCallbacks& device, HFILE& handle) {
  PVOID instance = nullptr;
  if (device.open)
    if (APIRET rc = device.open(&instance)) return rc;
  int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (device.close) device.close(instance);
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  Entry e;
  e.isDevice = true;
  e.callbacks = device;
  e.instance = instance;
  Files().track(fd, std::move(e));
  handle = static_cast<HFILE>(fd);
  return NO_ERROR;
}

bool IsTracked(int fd) { return Files().isTracked(fd); }

bool IsDevice(int fd) { return Files().isDevice(fd); }

bool IsOpenInProcess(const ResolvedPath& path) { return Files().isOpen(path.os2Path); }

APIRET Write(int fd, const void* data, size_t count, size_t& written) {
  written = 0;
  APIRET counted = NO_ERROR;
  char drive = Files().countWriteTo(fd, "write", count > 0, counted);
  if (counted) return counted;
  // With count 100 and a budget of 60, the loop writes 60 bytes and the result is ERROR_DISK_FULL
  // with written at 60. Without a drive there is no limit.
  size_t allowed = drive ? static_cast<size_t>(TakeWriteBudget(drive, count)) : count;
  const char* p = static_cast<const char*>(data);
  while (written < allowed) {
    ssize_t n = ::write(fd, p + written, allowed - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC) return ERROR_DISK_FULL;
      if (errno == EBADF) return ERROR_INVALID_HANDLE;
      return ERROR_WRITE_FAULT;
    }
    written += static_cast<size_t>(n);
  }
  return written < count ? ERROR_DISK_FULL : NO_ERROR;
}

APIRET SetSize(int fd, uint64_t size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return ERROR_INVALID_HANDLE;
  const uint64_t now = static_cast<uint64_t>(st.st_size);
  APIRET counted = NO_ERROR;
  char drive = Files().countWriteTo(fd, "size", true, counted);
  if (counted) return counted;
  // Only growth takes budget: going from 100 to 250 bytes asks for 150, and getting less leaves
  // the size unchanged.
  if (size > now && drive && TakeWriteBudget(drive, size - now) < size - now) return ERROR_DISK_FULL;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno == ENOSPC) return ERROR_DISK_FULL;
    return ERROR_ACCESS_DENIED;
  }
  return NO_ERROR;
}

// NO_ERROR with got below count means the end of the file for descriptors above 2. After an error,
// got still holds the bytes read before it.
APIRET Read(int fd, void* data, size_t count, size_t& got) {
  got = 0;
  char* p = static_cast<char*>(data);
  while (got < count) {
    ssize_t n = ::read(fd, p + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EBADF) return ERROR_INVALID_HANDLE;
      if (errno == EISDIR) return ERROR_ACCESS_DENIED;
      return ERROR_READ_FAULT;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    // A terminal or pipe hands out what it has; a file fills the buffer or ends.
    if (fd <= 2) break;
  }
  return NO_ERROR;
}

APIRET Close(int fd) {
  Entry e;
  // Taken before the host close: once closed, the number may be given to another thread's open,
  // whose fresh entry would then be removed.
  bool tracked = Files().take(fd, e);
  if (!tracked && fd > 2) return ERROR_INVALID_HANDLE;
  APIRET rc = NO_ERROR;
  // An error from the device's callback takes precedence, but the reserved descriptor is closed
  // regardless.
  if (e.isDevice && e.callbacks.close) rc = e.callbacks.close(e.instance);
  if (::close(fd) != 0 && rc == NO_ERROR) rc = ERROR_INVALID_HANDLE;
  return rc;
}

APIRET DeviceControl(int fd, const DeviceIoctl& request) {
  Entry e;
  if (!Files().lookup(fd, e)) return ERROR_INVALID_HANDLE;
  if (!e.isDevice) return ERROR_INVALID_CATEGORY;
  if (!e.callbacks.ioctl) return ERROR_INVALID_FUNCTION;
  return e.callbacks.ioctl(e.instance, request);
}

}  // namespace os2::emu::files
