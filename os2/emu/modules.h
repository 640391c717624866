// Modules (DLLs) of the emulated system.
//
// system.ini decides which modules exist ([modules] available / loaded) and which module files
// the system holds open ([modules] inuse); this registry supplies the code: a module of the
// emulation (e.g. the FTP client library "FTPAPI" with "ftpget") registers its exported entry
// points here, and DosLoadModule / DosQueryProcAddr hand them out when system.ini says the module
// is present. A module present in system.ini but with nothing registered loads, and every
// DosQueryProcAddr on it fails with ERROR_PROC_NOT_FOUND.
//
// Module names compare without regard to case, without path and without ".DLL"
// ("C:\TCPIP\DLL\FTPAPI.DLL", "ftpapi.dll" and "FTPAPI" are one module).
#pragma once

#include <string>
#include <string_view>

#include "os2/os2def.h"

namespace os2::emu {

// Registers an exported entry point (names are case-sensitive, as OS/2 exports are); ordinal 0
// means "by name only". Thread-safe; register before the program loads the module (static
// initializer, see os2/README.md).
void RegisterModuleEntry(std::string_view module, std::string_view entryName, PFN entry, ULONG ordinal = 0);
void UnregisterModule(std::string_view module);

// "C:\TCPIP\DLL\FTPAPI.DLL" -> "FTPAPI".
std::string ModuleKey(std::string_view nameOrPath);

// Whether the system holds the module file open (an executable or DLL in use): such a file
// cannot be deleted (ERROR_ACCESS_DENIED) or opened for writing (ERROR_SHARING_VIOLATION) until
// DosReplaceModule releases it. os2Path is a full OS/2 path; compared without regard to case.
bool ModuleFileInUse(std::string_view os2Path);

}  // namespace os2::emu
