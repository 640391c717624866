// Control Program services (DOSCALLS): files, directories, drives, search, system information,
// modules, memory, device I/O control.
//
// Declarations follow the OS/2 32-bit API: the same names, argument orders and numeric values, so
// code written against them ports to a real toolkit unchanged. Every result is an OS/2 return code
// (NO_ERROR on success). On Linux they are served by the emulated system named by OS2_SYSTEM
// (see os2/README.md).
#pragma once

#include <cstddef>

#include "os2/os2def.h"

#ifndef APIENTRY
#define APIENTRY
#endif

// ---------------------------------------------------------------------------------------------
// Return codes
#define NO_ERROR 0
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_ACCESS 12
#define ERROR_INVALID_DATA 13
#define ERROR_INVALID_DRIVE 15
#define ERROR_CURRENT_DIRECTORY 16
#define ERROR_NOT_SAME_DEVICE 17
#define ERROR_NO_MORE_FILES 18
#define ERROR_WRITE_PROTECT 19
#define ERROR_NOT_READY 21
#define ERROR_CRC 23
#define ERROR_SEEK 25
#define ERROR_WRITE_FAULT 29
#define ERROR_READ_FAULT 30
#define ERROR_GEN_FAILURE 31
#define ERROR_SHARING_VIOLATION 32
#define ERROR_LOCK_VIOLATION 33
#define ERROR_HANDLE_EOF 38
#define ERROR_HANDLE_DISK_FULL 39
#define ERROR_NOT_SUPPORTED 50
#define ERROR_BAD_NETPATH 53
#define ERROR_FILE_EXISTS 80
#define ERROR_CANNOT_MAKE 82
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INTERRUPT 95
#define ERROR_DEVICE_IN_USE 99
#define ERROR_DRIVE_LOCKED 108
#define ERROR_BROKEN_PIPE 109
#define ERROR_OPEN_FAILED 110
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_DISK_FULL 112
#define ERROR_NO_MORE_SEARCH_HANDLES 113
#define ERROR_INVALID_CATEGORY 117
#define ERROR_SEM_TIMEOUT 121
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_INVALID_NAME 123
#define ERROR_INVALID_LEVEL 124
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_NEGATIVE_SEEK 131
#define ERROR_SEEK_ON_DEVICE 132
#define ERROR_DIR_NOT_EMPTY 145
#define ERROR_PATH_BUSY 148
#define ERROR_BAD_PATHNAME 161
#define ERROR_BUSY 170
#define ERROR_INVALID_ORDINAL 182
#define ERROR_ALREADY_EXISTS 183
#define ERROR_BAD_EXE_FORMAT 193
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_PIPE_BUSY 231
#define ERROR_MORE_DATA 234
#define ERROR_DIRECTORY 267

// Queue errors (QUECALLS)
#define ERROR_QUE_PROC_NOT_OWNED 330
#define ERROR_QUE_PROC_OWNED 331
#define ERROR_QUE_DUPLICATE 332
#define ERROR_QUE_ELEMENT_NOT_EXIST 333
#define ERROR_QUE_NO_MEMORY 334
#define ERROR_QUE_INVALID_NAME 335
#define ERROR_QUE_INVALID_PRIORITY 336
#define ERROR_QUE_INVALID_HANDLE 337
#define ERROR_QUE_LINK_NOT_FOUND 338
#define ERROR_QUE_MEMORY_ERROR 339
#define ERROR_QUE_PREV_AT_END 340
#define ERROR_QUE_PROC_NO_ACCESS 341
#define ERROR_QUE_EMPTY 342
#define ERROR_QUE_NAME_NOT_EXIST 343
#define ERROR_QUE_NOT_INITIALIZED 344
#define ERROR_QUE_UNABLE_TO_ACCESS 345
#define ERROR_QUE_UNABLE_TO_ADD 346
#define ERROR_QUE_UNABLE_TO_INIT 347

#define ERROR_INVALID_ADDRESS 487
#define ERROR_TIMEOUT 640

// ---------------------------------------------------------------------------------------------
// File attributes (DosOpen ulAttribute, FILESTATUS3.attrFile, DosFindFirst flAttribute)
#define FILE_NORMAL 0x0000
#define FILE_READONLY 0x0001
#define FILE_HIDDEN 0x0002
#define FILE_SYSTEM 0x0004
#define FILE_DIRECTORY 0x0010
#define FILE_ARCHIVED 0x0020

// DosFindFirst: an entry must carry every attribute named here (the low byte names the
// attributes an entry may carry).
#define MUST_HAVE_READONLY (FILE_READONLY << 8)
#define MUST_HAVE_HIDDEN (FILE_HIDDEN << 8)
#define MUST_HAVE_SYSTEM (FILE_SYSTEM << 8)
#define MUST_HAVE_DIRECTORY (FILE_DIRECTORY << 8)
#define MUST_HAVE_ARCHIVED (FILE_ARCHIVED << 8)

// DosOpen fsOpenFlags: what to do when the file exists (low nibble) or is new (high nibble).
#define OPEN_ACTION_FAIL_IF_EXISTS 0x0000
#define OPEN_ACTION_OPEN_IF_EXISTS 0x0001
#define OPEN_ACTION_REPLACE_IF_EXISTS 0x0002
#define OPEN_ACTION_FAIL_IF_NEW 0x0000
#define OPEN_ACTION_CREATE_IF_NEW 0x0010

// DosOpen fsOpenMode.
#define OPEN_ACCESS_READONLY 0x0000
#define OPEN_ACCESS_WRITEONLY 0x0001
#define OPEN_ACCESS_READWRITE 0x0002
#define OPEN_SHARE_DENYREADWRITE 0x0010
#define OPEN_SHARE_DENYWRITE 0x0020
#define OPEN_SHARE_DENYREAD 0x0030
#define OPEN_SHARE_DENYNONE 0x0040
#define OPEN_FLAGS_NOINHERIT 0x0080
#define OPEN_FLAGS_NO_LOCALITY 0x0000
#define OPEN_FLAGS_SEQUENTIAL 0x0100
#define OPEN_FLAGS_RANDOM 0x0200
#define OPEN_FLAGS_RANDOMSEQUENTIAL 0x0300
#define OPEN_FLAGS_NO_CACHE 0x1000
#define OPEN_FLAGS_FAIL_ON_ERROR 0x2000
#define OPEN_FLAGS_WRITE_THROUGH 0x4000
#define OPEN_FLAGS_DASD 0x8000

// DosOpen *pulAction.
#define FILE_EXISTED 0x0001
#define FILE_CREATED 0x0002
#define FILE_TRUNCATED 0x0003

// DosSetFilePtr methods.
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

// Information levels.
#define FIL_STANDARD 1
#define FIL_QUERYEASIZE 2
#define FIL_QUERYEASFROMLIST 3
#define FIL_QUERYFULLNAME 5
#define FSIL_ALLOC 1
#define FSIL_VOLSER 2

// DosSetPathInfo flOptions.
#define DSPI_WRTTHRU 0x0010

// DosError.
#define FERR_DISABLEHARDERR 0x0000
#define FERR_ENABLEHARDERR 0x0001
#define FERR_ENABLEEXCEPTION 0x0000
#define FERR_DISABLEEXCEPTION 0x0002

// DosCopy options.
#define DCPY_EXISTING 0x0001
#define DCPY_APPEND 0x0002
#define DCPY_FAILEAS 0x0004

// DosFindFirst handles.
#define HDIR_SYSTEM 1
#define HDIR_CREATE ((HDIR)0xFFFFFFFF)

// DosQuerySysInfo indexes.
#define QSV_MAX_PATH_LENGTH 1
#define QSV_MAX_TEXT_SESSIONS 2
#define QSV_MAX_PM_SESSIONS 3
#define QSV_MAX_VDM_SESSIONS 4
#define QSV_BOOT_DRIVE 5
#define QSV_DYN_PRI_VARIATION 6
#define QSV_MAX_WAIT 7
#define QSV_MIN_SLICE 8
#define QSV_MAX_SLICE 9
#define QSV_PAGE_SIZE 10
#define QSV_VERSION_MAJOR 11
#define QSV_VERSION_MINOR 12
#define QSV_VERSION_REVISION 13
#define QSV_MS_COUNT 14
#define QSV_TIME_LOW 15
#define QSV_TIME_HIGH 16
#define QSV_TOTPHYSMEM 17
#define QSV_TOTRESMEM 18
#define QSV_TOTAVAILMEM 19
#define QSV_MAXPRMEM 20
#define QSV_MAXSHMEM 21
#define QSV_TIMER_INTERVAL 22
#define QSV_MAX_COMP_LENGTH 23
#define QSV_FOREGROUND_FS_SESSION 24
#define QSV_FOREGROUND_PROCESS 25
#define QSV_MAX QSV_FOREGROUND_PROCESS

// DosAllocMem flags.
#define PAG_READ 0x0001
#define PAG_WRITE 0x0002
#define PAG_EXECUTE 0x0004
#define PAG_GUARD 0x0008
#define PAG_COMMIT 0x0010
#define OBJ_TILE 0x0040
#define fPERM (PAG_EXECUTE | PAG_READ | PAG_WRITE)
#define fALLOC (OBJ_TILE | PAG_COMMIT | fPERM)

// Lengths.
#define CCHMAXPATH 260
#define CCHMAXPATHCOMP 256

// ---------------------------------------------------------------------------------------------
// Records. OS/2 lays these out with 2-byte packing; the sizes are part of the API.
#pragma pack(push, 2)

// A date as the file system stores it: year counted from 1980.
struct FDATE {
  USHORT day : 5;
  USHORT month : 4;
  USHORT year : 7;
};
// A time of day with two-second resolution.
struct FTIME {
  USHORT twosecs : 5;
  USHORT minutes : 6;
  USHORT hours : 5;
};
typedef FDATE* PFDATE;
typedef FTIME* PFTIME;

struct FILESTATUS3 {
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;
  ULONG cbFileAlloc;
  ULONG attrFile;
};
typedef FILESTATUS3* PFILESTATUS3;

struct FILEFINDBUF3 {
  ULONG oNextEntryOffset;  // offset of the next entry in the buffer, 0 for the last one
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;
  ULONG cbFileAlloc;
  ULONG attrFile;
  UCHAR cchName;
  CHAR achName[CCHMAXPATHCOMP];
};
typedef FILEFINDBUF3* PFILEFINDBUF3;

struct FSALLOCATE {
  ULONG idFileSystem;
  ULONG cSectorUnit;  // sectors per allocation unit
  ULONG cUnit;        // allocation units on the drive
  ULONG cUnitAvail;   // free allocation units
  USHORT cbSector;    // bytes per sector
};
typedef FSALLOCATE* PFSALLOCATE;

// Extended attributes are not kept by the emulation; the pointers are accepted and must be null
// or point to an EAOP2 whose lists are null.
struct GEA2LIST;
struct FEA2LIST;
struct EAOP2 {
  GEA2LIST* fpGEA2List;
  FEA2LIST* fpFEA2List;
  ULONG oError;
};
typedef EAOP2* PEAOP2;

#pragma pack(pop)

static_assert(sizeof(FDATE) == 2);
static_assert(sizeof(FTIME) == 2);
static_assert(sizeof(FILESTATUS3) == 24);
static_assert(offsetof(FILESTATUS3, cbFile) == 12);
static_assert(offsetof(FILESTATUS3, attrFile) == 20);
static_assert(sizeof(FILEFINDBUF3) == 286);
static_assert(offsetof(FILEFINDBUF3, cchName) == 28);
static_assert(offsetof(FILEFINDBUF3, achName) == 29);
static_assert(sizeof(FSALLOCATE) == 18);

// ---------------------------------------------------------------------------------------------
// Files
APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
                        ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2);
APIRET APIENTRY DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET APIENTRY DosWrite(HFILE hFile, const VOID* pBuffer, ULONG cbWrite, PULONG pcbActual);
APIRET APIENTRY DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual);
// Cuts or extends an open file to cbSize bytes (extending takes room on the drive; the new bytes
// are zero); the file must be open for writing (ERROR_ACCESS_DENIED).
APIRET APIENTRY DosSetFileSize(HFILE hFile, ULONG cbSize);
APIRET APIENTRY DosClose(HFILE hFile);
APIRET APIENTRY DosDelete(PCSZ pszFile);
APIRET APIENTRY DosCopy(PCSZ pszSource, PCSZ pszTarget, ULONG option);
// Renames a file within its drive; the target must not exist (ERROR_ACCESS_DENIED), another
// drive gives ERROR_NOT_SAME_DEVICE. Nothing is copied, so it cannot fail half-way.
APIRET APIENTRY DosMove(PCSZ pszOld, PCSZ pszNew);
APIRET APIENTRY DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf);
APIRET APIENTRY DosSetPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf, ULONG flOptions);

// Directories and search
APIRET APIENTRY DosCreateDir(PCSZ pszDirName, PEAOP2 peaop2);
APIRET APIENTRY DosDeleteDir(PCSZ pszDir);
APIRET APIENTRY DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                             PULONG pcFileNames, ULONG ulInfoLevel);
APIRET APIENTRY DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames);
APIRET APIENTRY DosFindClose(HDIR hDir);

// Drives and current directories (drive numbers: 1 = A, 2 = B, 3 = C ...; 0 = the current drive)
APIRET APIENTRY DosSetDefaultDisk(ULONG disknum);
APIRET APIENTRY DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical);
APIRET APIENTRY DosSetCurrentDir(PCSZ pszDir);
// Writes the current directory of the drive without drive letter and leading backslash
// ("OS2\DLL"; empty at the root). *pcbBuf: buffer size in, length with terminator out.
APIRET APIENTRY DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf);
APIRET APIENTRY DosQueryFSInfo(ULONG disknum, ULONG infolevel, PVOID pBuf, ULONG cbBuf);

// System
APIRET APIENTRY DosError(ULONG error);
APIRET APIENTRY DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf);
APIRET APIENTRY DosSleep(ULONG msec);

// Memory: committed, zero-filled blocks.
APIRET APIENTRY DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag);
APIRET APIENTRY DosFreeMem(PVOID pb);

// Modules (names with or without path and ".DLL"; compared without regard to case)
APIRET APIENTRY DosLoadModule(PSZ pszName, ULONG cbName, PCSZ pszModname, PHMODULE phmod);
APIRET APIENTRY DosQueryProcAddr(HMODULE hmod, ULONG ordinal, PCSZ pszName, PFN* ppfn);
APIRET APIENTRY DosQueryModuleHandle(PCSZ pszModname, PHMODULE phmod);
APIRET APIENTRY DosReplaceModule(PCSZ pszOldModule, PCSZ pszNewModule, PCSZ pszBackupModule);
APIRET APIENTRY DosFreeModule(HMODULE hmod);

// Device I/O control on a handle that DosOpen returned for a device ("OEMHLP$", "\DEV\DOS$").
APIRET APIENTRY DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function, PVOID pParams, ULONG cbParmLenMax,
                            PULONG pcbParmLen, PVOID pData, ULONG cbDataLenMax, PULONG pcbDataLen);
