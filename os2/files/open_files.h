// Internal: the process's open files and devices, shared by DosOpen/DosRead/DosWrite/DosClose,
// the C run-time's streams and low-level files.
//
// A handle is the host file descriptor (so HFILE 0, 1, 2 are the standard handles as on OS/2);
// a device handle reserves a descriptor on /dev/null. Each tracked descriptor knows its drive
// (for the fill-up fault) and its file's full OS/2 path (a file open in the process cannot be
// deleted or have its information set, as on OS/2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "os2/bsedos.h"
#include "os2/emu/devices.h"
#include "os2/emu/system.h"

namespace os2::emu::files {

struct OpenSpec {
  bool read = true;
  bool write = false;
  enum { FailIfExists, OpenIfExists, ReplaceIfExists } ifExists = OpenIfExists;
  bool createIfNew = false;
  bool append = false;
  ULONG newAttributes = FILE_NORMAL;
  uint64_t initialSize = 0;
};

struct Opened {
  int fd = -1;
  ULONG action = 0;  // FILE_EXISTED / FILE_CREATED / FILE_TRUNCATED
  char drive = 0;
};

// Opens an OS/2 file with OS/2's checks and return codes: ERROR_OPEN_FAILED when the exists/new
// action says fail, ERROR_ACCESS_DENIED for directories, read-only files opened for writing and
// fault rules, ERROR_SHARING_VIOLATION for module files in use, plus ResolveOs2Path's errors.
APIRET OpenFile(std::string_view os2Path, const OpenSpec& spec, Opened& out);
APIRET OpenResolved(const ResolvedPath& path, const OpenSpec& spec, Opened& out);
// Tracks a host descriptor opened outside OpenFile (the program's own executable).
void TrackHostFile(int fd);
// Tracks a host descriptor the emulation writes for a file of drive (its writes take the drive's
// fill-up budget), outside every OS/2 path.
void TrackWriteFile(int fd, char drive);

// A registered device: reserves a handle.
APIRET OpenDevice(const DeviceCallbacks& device, HFILE& handle);

bool IsTracked(int fd);
// Whether any handle of the process has the file open.
bool IsOpenInProcess(const ResolvedPath& path);

// Writes through the drive's fill-up rule: writes what fits; ERROR_DISK_FULL when not all did.
APIRET Write(int fd, const void* data, size_t count, size_t& written);
// Sets a file's size; growing it goes through the drive's fill-up rule.
APIRET SetSize(int fd, uint64_t size);
APIRET Read(int fd, void* data, size_t count, size_t& got);
APIRET Close(int fd);
APIRET DeviceControl(int fd, const DeviceIoctl& request);
bool IsDevice(int fd);

// errno for an OS/2 return code (the C run-time's view).
int ErrnoFor(APIRET rc);

}  // namespace os2::emu::files
