// The C run-time functions that take file names, taking OS/2 paths.
//
// The installer names files the OS/2 way ("C:\OS2\INSTALL\TVINST.LOG", "OS2\gwqhelp.sys"
// relative to the current drive and directory). These functions resolve such names in the
// emulated system and otherwise behave like the OS/2 C run-time:
//  - crt::fopen returns an ordinary FILE*, so fgets, fread, fwrite, fprintf, feof, fseek, ftell
//    and fclose are the standard ones. Text mode (no 'b' in the mode) translates as OS/2 does:
//    CR LF reads as LF, Ctrl-Z ends the input, LF is written as CR LF. Writes go through the
//    emulated drive, so a drive that fills up makes fwrite come back short with ferror set and
//    errno ENOSPC.
//  - Results follow the C run-time: 0 / -1 with errno (ENOENT, EACCES, EEXIST, ENOSPC, ...),
//    a null stream on failure.
//  - Read-only files cannot be opened for writing or removed; files the system holds open (a
//    module in use) cannot be replaced; fault rules of the emulated system apply.
//
// The program's own executable: a read-only fopen whose name is exactly the process's first
// command-line argument, when that argument is not an OS/2 drive path ("X:..."), opens the host
// file it names (relative to the host's working directory at start; the host's /proc/self/exe
// when the argument has no '/'). That is how OwnExecutable is opened wherever the host keeps
// the program. Every other name is an OS/2 path.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <cstdio>
#include <ctime>

#ifndef O_BINARY
#define O_BINARY 0  // OS/2 low-level files are binary unless O_TEXT; the emulation never translates
#endif
#ifndef O_TEXT
#define O_TEXT 0
#endif

namespace crt {

FILE* fopen(const char* path, const char* mode);
int remove(const char* path);                // files only
int rmdir(const char* path);                 // empty directories that are no current directory
int mkdir(const char* path);                 // one level; the OS/2 run-time takes no mode
int mkdir(const char* path, unsigned mode);  // mode ignored, for code written the POSIX way
int access(const char* path, int mode);      // mode 0 exists, 2 writable, 4 readable, 6 both

// File status. mode uses the host's S_IFDIR / S_IFREG / S_IREAD / S_IWRITE bits (the same
// values as OS/2's); times are host calendar times.
struct StatInfo {
  unsigned mode = 0;
  long long size = 0;
  time_t mtime = 0;
  time_t atime = 0;
  time_t ctime = 0;         // creation time, as OS/2 keeps it
  unsigned attributes = 0;  // OS/2 FILE_* attributes
  int drive = 0;            // 0 = A, 2 = C
};
int stat(const char* path, StatInfo* info);

// Low-level files: host O_* flags (O_RDONLY, O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_EXCL,
// O_APPEND; O_BINARY is accepted), permission S_IREAD / S_IWRITE (no S_IWRITE: the new file is
// read-only, as on OS/2). write() goes through the emulated drive like DosWrite.
int open(const char* path, int flags, unsigned permission = S_IREAD | S_IWRITE);
long write(int fd, const void* data, unsigned long count);
long read(int fd, void* data, unsigned long count);
int close(int fd);

// mktime of the OS/2 run-time: local time, and only calendar times of the years 1970 to 2037
// (anything else gives (time_t)-1).
time_t mktime(struct tm* tm);

// signal of the OS/2 run-time for SIGINT (Ctrl+C) and the other <csignal> numbers: the handler
// stays installed after each signal, and a system call it interrupts is not restarted. Returns
// 0, or -1 when the signal cannot be caught.
int signal(int number, void (*handler)(int));

}  // namespace crt
