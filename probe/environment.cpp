/*
 * Asks the running OS/2 system for facts and requests a restart. PreviousInstallDirectory needs
 * BootDrive filled in beforehand: it puts that letter into DefaultDestination, reads the install
 * log into one buffer while a second keeps the latest qualifying line, and finally cuts the
 * directory out of that line. The restart and the driver check use neither the log nor
 * DefaultDestination.
 */
#include "probe/environment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/drives.h"
#include "core/install_variables.h"
#include "core/installer_state.h"
#include "os2/bsedos.h"
#include "os2/crt.h"
#include "os2/devices/dos_device.h"

char DefaultDestination[DefaultDestinationSize] = "C:\\GWQ";

namespace {

constexpr int LogLineSize = 8196;
constexpr const char OptionProgram[] = "qvoption.exe";

bool RecordsOptionProgram(const char* line) { return line[0] == '<' && std::strstr(line, OptionProgram) != nullptr; }

// The last qualifying line of the log into kept (empty when there is none).
void FindLastOptionProgramLine(FILE* log, char* line, char* kept) {
  kept[0] = '\0';
  while (!std::feof(log) && !std::ferror(log)) {
    if (std::fgets(line, LogLineSize, log) == nullptr) break;
    // fgets sets the end-of-file flag only when no line feed stopped it first, so this test drops
    // an unfinished last line.
    if (RecordsOptionProgram(line) && !std::feof(log)) std::memcpy(kept, line, LogLineSize);
  }
}

// The directory part of the path after the line's first comma, if it fits the destination.
void TakeDirectory(const char* kept) {
  const char* comma = std::strchr(kept, ',');
  if (comma == nullptr) return;
  const char* path = comma + 1;
  const char* lastBackslash = std::strrchr(path, '\\');
  if (lastBackslash == nullptr) return;
  std::size_t length = std::size_t(lastBackslash - path);
  // For C:\GWQ\qvoption.exe the length is 6 and C:\GWQ is taken. A length of 400 would leave no
  // room for the terminator, so the destination then keeps its present value.
  if (length >= DefaultDestinationSize) return;
  std::memcpy(DefaultDestination, path, length);
  DefaultDestination[length] = '\0';
}

}  // namespace

unsigned long RebootSystem() {
  HFILE device = 0;
  ULONG action = 0;
  APIRET rc = DosOpen("\\DEV\\DOS$", &device, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr);
  if (rc != NO_ERROR) return rc;
  DosDevIOCtl(device, IOCTL_DOSSYS, DOSSYS_REBOOT, nullptr, 0, nullptr, nullptr, 0, nullptr);
  return DosClose(device);
}

char* PreviousInstallDirectory() {
  DefaultDestination[0] = BootDrive[0];

  char* line = static_cast<char*>(std::malloc(LogLineSize));
  char* kept = static_cast<char*>(std::malloc(LogLineSize));
  if (line != nullptr && kept != nullptr) {
    kept[0] = '\0';
    if (FILE* log = crt::fopen(InstallLogPath, "rb")) {
      FindLastOptionProgramLine(log, line, kept);
      std::fclose(log);
    }
    if (kept[0] != '\0') TakeDirectory(kept);
  }
  std::free(line);
  std::free(kept);
  return DefaultDestination;
}

bool IsDriverActive() {
  HMODULE module = 0;
  // DosQueryModuleHandle finds only modules that are already loaded and loads none itself.
  return DosQueryModuleHandle("GWQPMI.DLL", &module) == NO_ERROR;
}
