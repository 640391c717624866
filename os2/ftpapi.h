// The TCP/IP stack's FTP client library, module "FTPAPI".
//
// The installer resolves "ftpget" at run time (DosLoadModule + DosQueryProcAddr) and calls it
// through a PFNFTPGET; a system without the library simply has no update check.
#pragma once

#include "os2/os2def.h"

// Transfer types.
inline constexpr int T_ASCII = 1;
inline constexpr int T_EBCDIC = 2;  // not supported by this library: FTP_ERR_ARGUMENT
inline constexpr int T_BINARY = 3;

// Results of ftpget: 0 when the file has arrived, otherwise one of these.
inline constexpr int FTP_ERR_ARGUMENT = -1;   // a null or unusable argument, unknown mode/type
inline constexpr int FTP_ERR_HOST = -2;       // the host name does not resolve
inline constexpr int FTP_ERR_CONNECT = -3;    // no connection to the server
inline constexpr int FTP_ERR_LOGIN = -4;      // the server refused the user or password
inline constexpr int FTP_ERR_REMOTE = -5;     // the remote file (or its directory) is not there
inline constexpr int FTP_ERR_TIMEOUT = -6;    // the server took longer than the time-outs allow
inline constexpr int FTP_ERR_TOO_LARGE = -7;  // the file is larger than the library accepts
inline constexpr int FTP_ERR_LOCAL = -8;      // the local file cannot be written
inline constexpr int FTP_ERR_TRANSFER = -9;   // any other protocol or transfer failure

// Fetches `remote` from `host` into the local file `local` (an OS/2 path, relative to the
// current directory unless absolute). `mode` "w" creates or replaces the local file, "a"
// appends to it; `type` is T_ASCII or T_BINARY. `account` may be null. The local file is
// written only once the whole file has arrived, so a failed transfer leaves it as it was.
int ftpget(const char* host, const char* user, const char* password, const char* account, const char* local,
           const char* remote, const char* mode, int type);

using PFNFTPGET = int (*)(const char* host, const char* user, const char* password, const char* account,
                          const char* local, const char* remote, const char* mode, int type);
