// Session manager and queues: starting programs in sessions of their own and the named queues
// through which a parent learns that a child session has ended.
//
// Queue names are system-wide, as on OS/2: while one process holds "\QUEUES\X", no other
// process (nor the same one) can create that name again, and the name is freed when the owner
// closes the queue or ends, however it ends. Only the creating process reads its queue.
//
// The only program a session can run is the command processor CMD.EXE. "/C command arguments"
// (or "/K", which an invisible session treats alike) runs one command: a REXX command file
// (first line starting with "/*") is run by the REXX interpreter in the session's current
// directory, which is the starting process's current drive and directory, inside a sandbox
// that reaches only the system's drives (os2/README.md says what it can and cannot reach);
// where the sandbox cannot run, the command file is refused unless system.ini has
// [sessions] host_rexx=1. What the command
// processor writes goes to the session's screen, kept as a file under the system root
// (SessionScreenPath). When the session ends, a related child's termination queue receives one
// element: request.ulData 0, request.pid the session's process, and 4 data bytes, the session
// id and the command processor's result code, both USHORT. The element's data is allocated
// with DosAllocMem; the reader releases it with DosFreeMem. With a transcript being written,
// the end is also recorded there: {"event":"session","id","program","inputs","directory",
// "result"}.
#pragma once

#include <cstddef>

#include "os2/bsedos.h"
#include "os2/os2def.h"

// Queue priority-ordering and address-conversion flags of DosCreateQueue.
inline constexpr ULONG QUE_FIFO = 0x0000;
inline constexpr ULONG QUE_LIFO = 0x0001;
inline constexpr ULONG QUE_PRIORITY = 0x0002;
inline constexpr ULONG QUE_NOCONVERT_ADDRESS = 0x0000;
inline constexpr ULONG QUE_CONVERT_ADDRESS = 0x0004;

// Wait flags of DosReadQueue.
inline constexpr BOOL32 DCWW_WAIT = 0;
inline constexpr BOOL32 DCWW_NOWAIT = 1;

// Return codes: the queue errors (ERROR_QUE_*) and ERROR_FILE_NOT_FOUND come with
// os2/bsedos.h; the session manager adds its own.
#ifndef ERROR_SMG_INVALID_SESSION_ID
#define ERROR_SMG_INVALID_SESSION_ID 369
#endif
#ifndef ERROR_SMG_INVALID_DATA_LENGTH
#define ERROR_SMG_INVALID_DATA_LENGTH 461
#endif

// The identity of a queue element's writer and the writer's own word.
struct REQUESTDATA {
  PID pid;
  ULONG ulData;
};
typedef REQUESTDATA* PREQUESTDATA;
static_assert(sizeof(REQUESTDATA) == 8);

// STARTDATA field values.
inline constexpr USHORT SSF_RELATED_INDEPENDENT = 0;
inline constexpr USHORT SSF_RELATED_CHILD = 1;
inline constexpr USHORT SSF_FGBG_FORE = 0;
inline constexpr USHORT SSF_FGBG_BACK = 1;
inline constexpr USHORT SSF_TRACEOPT_NONE = 0;
inline constexpr USHORT SSF_TRACEOPT_TRACE = 1;
inline constexpr USHORT SSF_TRACEOPT_TRACEALL = 2;
inline constexpr USHORT SSF_INHERTOPT_SHELL = 0;
inline constexpr USHORT SSF_INHERTOPT_PARENT = 1;
inline constexpr USHORT SSF_TYPE_DEFAULT = 0;
inline constexpr USHORT SSF_TYPE_FULLSCREEN = 1;
inline constexpr USHORT SSF_TYPE_WINDOWABLEVIO = 2;
inline constexpr USHORT SSF_TYPE_PM = 3;
inline constexpr USHORT SSF_CONTROL_VISIBLE = 0x0000;
inline constexpr USHORT SSF_CONTROL_INVISIBLE = 0x0001;
inline constexpr USHORT SSF_CONTROL_MAXIMIZE = 0x0002;
inline constexpr USHORT SSF_CONTROL_MINIMIZE = 0x0004;
inline constexpr USHORT SSF_CONTROL_NOAUTOCLOSE = 0x0008;
inline constexpr USHORT SSF_CONTROL_SETPOS = 0x8000;

// The description of a session to start. Length is counted as on OS/2, where pointers take 4
// bytes: 60 means every field is valid; the shorter lengths below cover fewer fields, and the
// fields beyond Length count as 0. Any other length is ERROR_SMG_INVALID_DATA_LENGTH.
struct STARTDATA {
  USHORT Length;
  USHORT Related;
  USHORT FgBg;
  USHORT TraceOpt;
  PSZ PgmTitle;
  PSZ PgmName;
  PBYTE PgmInputs;
  PBYTE TermQ;
  PBYTE Environment;
  USHORT InheritOpt;
  USHORT SessionType;
  PSZ IconFile;
  ULONG PgmHandle;
  USHORT PgmControl;
  USHORT InitXPos;
  USHORT InitYPos;
  USHORT InitXSize;
  USHORT InitYSize;
  USHORT Reserved;
  PSZ ObjectBuffer;
  ULONG ObjectBuffLen;
};
typedef STARTDATA* PSTARTDATA;
// The host keeps native pointers; the OS/2 record lengths below name the same fields.
static_assert(offsetof(STARTDATA, PgmTitle) == 8);
static_assert(offsetof(STARTDATA, ObjectBuffLen) > offsetof(STARTDATA, ObjectBuffer));

// The record lengths OS/2 accepts, each covering the fields up to and including the named one.
inline constexpr USHORT StartDataLengthThroughTermQ = 24;
inline constexpr USHORT StartDataLengthThroughInheritOpt = 30;
inline constexpr USHORT StartDataLengthThroughSessionType = 32;
inline constexpr USHORT StartDataLengthThroughInitYSize = 50;
inline constexpr USHORT StartDataLengthFull = 60;

// Creates a queue owned by this process. The name must begin with "\QUEUES\" (case does not
// matter) and may be at most 255 characters long.
APIRET DosCreateQueue(PHQUEUE phq, ULONG priority, PCSZ pszName);

// Adds an element to a queue of this process (the session manager uses it for end notices).
APIRET DosWriteQueue(HQUEUE hq, ULONG request, ULONG cbData, PVOID pbData, ULONG priority);

// Takes element ulElement (0: the first one in the queue's order) out of the queue. With
// DCWW_WAIT the call waits until an element is there; with DCWW_NOWAIT an empty queue returns
// ERROR_QUE_EMPTY. Event semaphores are not supported: hsem must be 0.
APIRET DosReadQueue(HQUEUE hq, PREQUESTDATA pRequest, PULONG pcbData, PPVOID ppbuf, ULONG ulElement, BOOL32 fWait,
                    PBYTE ppriority, HEV hsem);

// Number of elements now in the queue.
APIRET DosQueryQueue(HQUEUE hq, PULONG pcbEntries);

// Discards every element of the queue (their data is released).
APIRET DosPurgeQueue(HQUEUE hq);

// Closes the queue and frees its name. A reader waiting in DosReadQueue returns
// ERROR_QUE_INVALID_HANDLE.
APIRET DosCloseQueue(HQUEUE hq);

// Starts a session. PgmName must name CMD.EXE (ERROR_FILE_NOT_FOUND otherwise). For a related
// child, *pidSession receives the session id and *ppid the
// process id of the session's program; TermQ, when given, must name a queue that this process
// created.
APIRET DosStartSession(PSTARTDATA psd, PULONG pidSession, PPID ppid);

// The host file that holds what session `idSession` of this process wrote to its screen, under
// the system root; its text is written as the session runs. Returns the length of the path
// (0 when buffer is too small), as snprintf.
ULONG SessionScreenPath(ULONG idSession, char* buffer, ULONG cbBuffer);
