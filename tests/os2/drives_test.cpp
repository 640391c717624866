// Drives, current directories, free space, system information, memory.
#include <sys/statvfs.h>

#include <cstring>
#include <thread>

#include "os2/bsedos.h"
#include "tests/os2/system_fixture.h"

namespace os2test {
namespace {

// Checks the calls that describe the machine: which drives exist, where each one's current
// directory stands, how much space is free, and what version and boot drive are reported. The
// current drive and the directories belong to the whole process, so the order of calls inside a
// test matters: each step starts from the drive and directory the last successful one left. Tests
// that need other drives pass their own configuration text to Open before asking anything.
class DriveTest : public SystemFixture {};

TEST_F(DriveTest, CurrentDriveAndPerDriveDirectories) {
  fs::create_directories(Host("C/OS2/DLL"));
  fs::create_directories(Host("D/APPS"));
  ULONG disk, map;
  ASSERT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
  // Drives count from 1, so C is 3, but the map starts with bit 0 for A. C and D are therefore
  // bits 2 and 3, a map of 12.
  EXPECT_EQ(disk, 3u);
  EXPECT_EQ(map, (1u << 2) | (1u << 3));

  // Naming C in the path sets C's directory and leaves the current drive alone; the next line is
  // what moves to D.
  ASSERT_EQ(DosSetCurrentDir("C:\\os2\\dll"), NO_ERROR);
  ASSERT_EQ(DosSetDefaultDisk(4), NO_ERROR);
  ASSERT_EQ(DosSetCurrentDir("APPS"), NO_ERROR);  // relative to D's root
  // Neither failed call may change the current drive: the query for drive 0 below must still
  // answer with D's APPS.
  EXPECT_EQ(DosSetDefaultDisk(5), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosSetDefaultDisk(0), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosSetCurrentDir("C:\\NOPE"), ERROR_PATH_NOT_FOUND);

  BYTE buffer[CCHMAXPATH];
  ULONG size = sizeof buffer;
  ASSERT_EQ(DosQueryCurrentDir(3, buffer, &size), NO_ERROR);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "OS2\\DLL");
  // Seven characters and the terminating null. The result has no drive letter and no leading
  // backslash.
  EXPECT_EQ(size, 8u);
  size = sizeof buffer;
  ASSERT_EQ(DosQueryCurrentDir(0, buffer, &size), NO_ERROR);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "APPS");
  size = 3;
  EXPECT_EQ(DosQueryCurrentDir(3, buffer, &size), ERROR_BUFFER_OVERFLOW);
  // When the buffer is too small, size comes back as the length needed, so a caller can allocate 8
  // bytes and ask again.
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(DosQueryCurrentDir(9, buffer, &size), ERROR_INVALID_DRIVE);

  // Shared by all threads.
  std::thread([] { DosSetDefaultDisk(3); }).join();
  ASSERT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
  EXPECT_EQ(disk, 3u);

  // A current directory cannot be removed; ".." cannot be climbed above the root.
  EXPECT_EQ(DosDeleteDir("C:\\OS2\\DLL"), ERROR_CURRENT_DIRECTORY);
  EXPECT_EQ(DosDeleteDir("C:\\OS2"), ERROR_ACCESS_DENIED);  // not empty
  // The thread made C current again, so this relative path starts at C:\OS2\DLL. Two levels up is
  // the root, and the other two steps stay there.
  ASSERT_EQ(DosSetCurrentDir("..\\..\\..\\.."), NO_ERROR);
  size = sizeof buffer;
  ASSERT_EQ(DosQueryCurrentDir(3, buffer, &size), NO_ERROR);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "");
  // The same call was refused above; it succeeds now because C's current directory has moved to
  // the root.
  EXPECT_EQ(DosDeleteDir("C:\\OS2\\DLL"), NO_ERROR);
  EXPECT_EQ(DosDeleteDir("C:\\OS2\\DLL"), ERROR_PATH_NOT_FOUND);
}

TEST_F(DriveTest, CreateDirOneLevelAtATime) {
  EXPECT_EQ(DosCreateDir("C:\\GWQ", nullptr), NO_ERROR);
  EXPECT_EQ(DosCreateDir("c:\\gwq", nullptr), ERROR_ACCESS_DENIED);  // exists
  EXPECT_EQ(DosCreateDir("C:\\A\\B", nullptr), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosCreateDir("C:\\GWQ\\Disk", nullptr), NO_ERROR);
  // The directory keeps the mixed case it was created with, although lookups ignore case.
  EXPECT_TRUE(fs::is_directory(Host("C/GWQ/Disk")));
  EXPECT_EQ(DosCreateDir("C:\\", nullptr), ERROR_ACCESS_DENIED);
}

// FreeMegabytes as the installer computes it.
ULONG FreeMegabytes(ULONG drive, APIRET& rc) {
  char buffer[160];
  rc = DosQueryFSInfo(drive, FSIL_ALLOC, buffer, sizeof buffer);
  if (rc) return 0;
  FSALLOCATE a;
  std::memcpy(&a, buffer, sizeof a);
  // The first factor is made a double so that the product cannot overflow a ULONG on a large
  // drive. The cast drops the fraction, which is why 14.9 is reported as 14.
  return static_cast<ULONG>(double(a.cUnitAvail) * a.cSectorUnit * a.cbSector / 1048576.0);
}

TEST_F(DriveTest, FreeSpaceFiguresAndHostSpace) {
  Open("[system]\nboot = C\n[drives]\nC = host\nD = 14.9\nE = 15\nF = notready\nG = 0\n");
  struct Case {
    ULONG drive;
    APIRET rc;
    ULONG megabytes;
  } cases[] = {{4, NO_ERROR, 14},           {5, NO_ERROR, 15},           {6, ERROR_NOT_READY, 0},     {7, NO_ERROR, 0},
               {8, ERROR_INVALID_DRIVE, 0}, {1, ERROR_INVALID_DRIVE, 0}, {27, ERROR_INVALID_DRIVE, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    APIRET rc;
    EXPECT_EQ(FreeMegabytes(c.drive, rc), c.megabytes);
    // A failed query and a full drive both give 0 megabytes, so only the return code tells F from
    // G.
    EXPECT_EQ(rc, c.rc);
  }
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(Host("C").c_str(), &vfs), 0);
  double hostMb = double(vfs.f_bavail) * vfs.f_frsize / 1048576.0;
  APIRET rc;
  // Other programs may use the host disk between the two measurements, hence the wide tolerance.
  EXPECT_NEAR(double(FreeMegabytes(3, rc)), hostMb, 64.0);
  EXPECT_NEAR(double(FreeMegabytes(0, rc)), hostMb, 64.0) << "0 is the current drive";
  FSALLOCATE a;
  EXPECT_EQ(DosQueryFSInfo(4, FSIL_ALLOC, &a, sizeof a - 1), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQueryFSInfo(4, 9, &a, sizeof a), ERROR_INVALID_LEVEL);
  ASSERT_EQ(DosError(FERR_DISABLEHARDERR), NO_ERROR);
  ASSERT_EQ(DosError(FERR_ENABLEHARDERR), NO_ERROR);
}

TEST_F(DriveTest, BootDriveAndVersionFromSystemIni) {
  Open("[system]\nboot = D\nversion = 20.30\n[drives]\nC = host\n");
  ULONG values[3];
  // The same index as first and last asks for a single value, so room for one ULONG is enough.
  ASSERT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, values, sizeof(ULONG)), NO_ERROR);
  EXPECT_EQ(values[0], 4u);
  ASSERT_EQ(DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_REVISION, values, sizeof values), NO_ERROR);
  EXPECT_EQ(values[0], 20u);
  EXPECT_EQ(values[1], 30u);
  // The range covers three values, and eight bytes are too few for them.
  EXPECT_EQ(DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_REVISION, values, 8), ERROR_BUFFER_OVERFLOW);
  // The first index may not lie beyond the last, and in the next call 0 is refused because indexes
  // start at 1.
  EXPECT_EQ(DosQuerySysInfo(5, 4, values, sizeof values), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(0, 1, values, sizeof values), ERROR_INVALID_PARAMETER);
  ULONG disk, map;
  ASSERT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
  EXPECT_EQ(disk, 4u) << "a process starts on the boot drive";
  EXPECT_EQ(map, (1u << 2) | (1u << 3)) << "the boot drive exists without a [drives] line";
}

TEST_F(DriveTest, MemoryBlocksAreZeroedAndFreedOnce) {
  PVOID p = nullptr;
  ASSERT_EQ(DosAllocMem(&p, 4096, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
  // The last byte of the block is looked at, so the zeroing has to reach its end.
  EXPECT_EQ(static_cast<char*>(p)[4095], 0);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
  EXPECT_EQ(DosFreeMem(p), ERROR_INVALID_ADDRESS);
  int local;
  // An address that did not come from DosAllocMem is reported as an error and not handed to the
  // heap.
  EXPECT_EQ(DosFreeMem(&local), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosAllocMem(&p, 0, fALLOC), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosSleep(1), NO_ERROR);
}

}  // namespace
}  // namespace os2test
