/*
 * Queries free space on a drive and switches the current drive and directory through OS/2 calls.
 */
#include "core/drives.h"

#include <cstring>

#include "os2/bsedos.h"

ULONG FreeMegabytes(ULONG drive) {
  unsigned char buffer[160] = {};
  // Keeps a drive that is not ready from raising a system error popup; turned on again before any
  // return.
  DosError(FERR_DISABLEHARDERR);
  const APIRET rc = DosQueryFSInfo(drive, FSIL_ALLOC, buffer, sizeof buffer);
  DosError(FERR_ENABLEHARDERR);
  if (rc != NO_ERROR) return 0;
  FSALLOCATE allocation;
  std::memcpy(&allocation, buffer, sizeof allocation);
  const double bytes = static_cast<double>(allocation.cUnitAvail) * allocation.cSectorUnit * allocation.cbSector;
  return static_cast<ULONG>(bytes / (1024.0 * 1024.0));
}

APIRET ChangeDirectory(const char* path) {
  // 'C' is 67, which gives drive 3.
  DosSetDefaultDisk(static_cast<ULONG>(path[0] - 64));
  return DosSetCurrentDir(path);
}
