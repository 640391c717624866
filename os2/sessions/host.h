// What the session manager needs from the rest of the emulated system: where the system root
// lies, how an OS/2 path maps to the host, the process's current directory, shared memory for
// queue elements and the transcript. Internal to os2/sessions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "os2/os2def.h"

namespace os2::sessions {

// The host directory of the emulated system.
std::string SystemRoot();

// The current drive and directory of the process, as an OS/2 path ("E:\GWQ\disk").
std::string CurrentOs2Directory();

// The host path of an OS/2 path (relative paths start at the current directory); the file
// need not exist, but its drive must. Empty when the path cannot be mapped.
std::optional<std::string> HostPathOf(const std::string& os2Path);

// The host directories of the system's drives.
std::vector<std::string> DriveDirectories();

// Whether system.ini lets REXX command files run on the host where the sandbox cannot run
// ([sessions] host_rexx=1).
bool HostRexxAllowed();

// Memory for one queue element's data, to be released by the reader with DosFreeMem.
void* AllocateElementMemory(std::size_t size);
void ReleaseElementMemory(void* memory);

// The session's end as a transcript event {"event":"session","id","program","inputs",
// "directory","result"}, when a transcript is being written.
void RecordSessionEnd(ULONG sessionId, const std::string& program, const std::string& inputs,
                      const std::string& directory, USHORT resultCode);

}  // namespace os2::sessions
