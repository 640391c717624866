// The session manager's view of the emulated system, through the control program's emulation.
#include "os2/sessions/host.h"

#include "os2/bsedos.h"
#include "os2/emu/system.h"
#include "os2/emu/transcript.h"

namespace os2::sessions {

// Thin adapters that turn the emulator's paths, settings and memory calls into plain strings,
// optionals and pointers, so the session code handles no emulator types. The functions keep no
// state of their own and each call asks the emulator afresh. Queue element memory is obtained and
// released here as a pair.
std::string SystemRoot() { return os2::emu::SystemRoot().string(); }

std::string CurrentOs2Directory() { return os2::emu::CurrentDirectory(os2::emu::CurrentDrive()); }

std::optional<std::string> HostPathOf(const std::string& os2Path) {
  std::optional<std::filesystem::path> host = os2::emu::MapToHost(os2Path);
  if (!host) return std::nullopt;
  return host->string();
}

std::vector<std::string> DriveDirectories() {
  std::vector<std::string> directories;
  for (char letter : os2::emu::Drives()) directories.push_back(os2::emu::DriveDirectory(letter).string());
  return directories;
}

// The last argument is the fallback: without a host_rexx entry, permission is refused.
bool HostRexxAllowed() { return os2::emu::ReadSystemIni().getBool("sessions", "host_rexx", false); }

// Pages are committed at allocation, so the caller can write to them at once; any allocation error
// becomes a null pointer.
void* AllocateElementMemory(std::size_t size) {
  PVOID memory = nullptr;
  if (DosAllocMem(&memory, static_cast<ULONG>(size), PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR) return nullptr;
  return memory;
}

void ReleaseElementMemory(void* memory) {
  if (memory != nullptr) DosFreeMem(memory);
}

void RecordSessionEnd(ULONG sessionId, const std::string& program, const std::string& inputs,
                      const std::string& directory, USHORT resultCode) {
  // Leaves before the JSON object is built when no transcript is wanted.
  if (!os2::emu::TranscriptEnabled()) return;
  os2::emu::WriteTranscriptEvent(os2::emu::JsonObject()
                                     .add("event", "session")
                                     .add("id", static_cast<unsigned long>(sessionId))
                                     .add("program", program)
                                     .add("inputs", inputs)
                                     .add("directory", directory)
                                     .add("result", static_cast<unsigned>(resultCode)));
}

}  // namespace os2::sessions
