// Process entry: the start-up checks in their fixed order, then the page loop.
#include "app/startup.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/install_variables.h"
#include "core/report.h"
#include "core/wizard_messages.h"
#include "os2/bsedos.h"
#include "os2/crt.h"
#include "os2/pmwin.h"
#include "package/header.h"
#include "ui/messages.h"
#include "ui/resources/resources.h"
#include "ui/wizard.h"

HAB AnchorBlock;
HMQ MessageQueue;

namespace {

constexpr ULONG VersionWarp3 = 0x30;
constexpr ULONG VersionWarp4 = 0x40;
constexpr ULONG LevelWithoutSyslevel = 0x45;
constexpr ULONG RequiredFreeMegabytes = 15;
constexpr ULONG RequiredFreeMegabytesWhenInstalled = 2;

// Offsets inside a SYSLEVEL file.
constexpr ULONG SyslevelPrefixSize = 37;
constexpr ULONG SyslevelTableOffsetField = 33;
constexpr ULONG SyslevelTableSize = 128;
constexpr ULONG TableVersionByte = 3;
constexpr ULONG TableFixPakDigits = 11;  // the fifth character of the CSD level at 7 to 14
constexpr ULONG TableCsdLevelEnd = 15;

// The program reads its own executable from the start several times over (the package header,
// then each package's marker) and then the packages themselves; a stream's standard buffer would
// take every 8 KB of that in a read of its own.
constexpr std::size_t ExecutableStreamBufferSize = std::size_t{1} << 18;

void GiveExecutableStreamItsBuffer() {
  static char buffer[ExecutableStreamBufferSize];  // the stream stays open until the program ends
  std::setvbuf(OwnExecutable, buffer, _IOFBF, sizeof buffer);
}

ULONG BootDriveNumber(APIRET* rc) {
  ULONG drive = 3;
  *rc = DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &drive, sizeof drive);
  return drive;
}

struct SyslevelFacts {
  ULONG version;
  ULONG fixPak;
};

// Opens a SYSLEVEL file; false when it does not exist or cannot be opened.
bool ReadSyslevel(const char* path, SyslevelFacts* facts) {
  HFILE file = 0;
  ULONG action = 0;
  if (DosOpen(path, &file, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
              OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, nullptr) != NO_ERROR) {
    return false;
  }
  // The reads are not examined: a short file leaves zeros behind, which reads as level 0.
  unsigned char prefix[SyslevelPrefixSize] = {};
  unsigned char table[SyslevelTableSize] = {};
  ULONG got = 0;
  DosRead(file, prefix, sizeof prefix, &got);
  const ULONG tableOffset = prefix[SyslevelTableOffsetField] | prefix[SyslevelTableOffsetField + 1] << 8 |
                            prefix[SyslevelTableOffsetField + 2] << 16 |
                            static_cast<ULONG>(prefix[SyslevelTableOffsetField + 3]) << 24;
  ULONG position = 0;
  DosSetFilePtr(file, static_cast<LONG>(tableOffset), FILE_BEGIN, &position);
  DosRead(file, table, sizeof table, &got);
  DosClose(file);

  // The FixPak digits end at the first non-digit or at the end of the 8-character CSD level.
  char digits[TableCsdLevelEnd - TableFixPakDigits + 1] = {};
  std::memcpy(digits, table + TableFixPakDigits, TableCsdLevelEnd - TableFixPakDigits);
  facts->version = table[TableVersionByte];
  facts->fixPak = static_cast<ULONG>(std::atoi(digits));
  return true;
}

[[noreturn]] void Refuse(int code, const char* message) {
  ReportNotice("%s", message);
  std::exit(code);
}

void CheckOsLevel() {
  const ULONG level = QueryOsLevel();
  const ULONG version = level & 0xFF;
  const ULONG fixPak = level >> 16;
  if (version < VersionWarp3) Refuse(1, "OS/2 2.x is not supported!");
  if (version == VersionWarp3 && fixPak < 32) {
    Refuse(1, "FixPak 32 or later for OS/2 Warp is required!");
  }
  if (version == VersionWarp4 && fixPak < 5) {
    Refuse(1, "FixPak 5 or later for OS/2 Warp 4 is required!");
  }
}

[[noreturn]] void RefuseFreeSpace(ULONG megabytes) {
  ReportNotice("At least %d megabytes of free disk space must be available on the boot drive!",
               static_cast<int>(megabytes));
  std::exit(4);
}

void CheckFreeSpace() {
  const ULONG drive = static_cast<ULONG>(BootDrive[0] - 64);
  if (FreeMegabytes(drive) >= RequiredFreeMegabytes) return;
  // An existing installation is replaced in place and needs far less room.
  FILE* marker = crt::fopen(ProductMarkerPath, "rb");
  if (marker == nullptr) RefuseFreeSpace(RequiredFreeMegabytes);
  std::fclose(marker);
  if (FreeMegabytes(drive) < RequiredFreeMegabytesWhenInstalled) {
    RefuseFreeSpace(RequiredFreeMegabytesWhenInstalled);
  }
}

void ProbeFtpClient() {
  HMODULE module = 0;
  if (DosLoadModule(nullptr, 0, "FTPAPI", &module) != NO_ERROR) return;
  PFN entry = nullptr;
  if (DosQueryProcAddr(module, 0, "ftpget", &entry) == NO_ERROR && entry != nullptr) {
    FtpGetEntry = entry;
    FtpAvailable = 1;
  }
}

void RunPages() {
  for (;;) {
    const ULONG result = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, WizardDialogProc, NULLHANDLE,
                                   FirstPageDialogId + static_cast<ULONG>(CurrentPage), nullptr);
    if (result == 1 || result == DID_ERROR) return;
  }
}

}  // namespace

ULONG QueryOsLevel() {
  char os2Level[] = "C:\\OS2\\INSTALL\\SYSLEVEL.OS2";
  char fpkLevel[] = "C:\\OS2\\INSTALL\\SYSLEVEL.FPK";
  APIRET rc = 0;
  const char letter = static_cast<char>(BootDriveNumber(&rc) + 64);
  os2Level[0] = letter;
  fpkLevel[0] = letter;

  SyslevelFacts facts{};
  if (!ReadSyslevel(os2Level, &facts)) return LevelWithoutSyslevel;
  const ULONG level = facts.fixPak << 16 | facts.version;
  if (facts.version == VersionWarp4 && facts.fixPak < 5) {
    SyslevelFacts fixPak{};
    if (ReadSyslevel(fpkLevel, &fixPak)) return fixPak.fixPak << 16 | VersionWarp4;
  }
  return level;
}

APIRET PatchBootDrive() {
  APIRET rc = 0;
  const char letter = static_cast<char>(BootDriveNumber(&rc) + 64);
  for (char* path : {ConfigSysPath, ConfigBackupPath, InstallLogPath, ProductMarkerPath, InstallPath, BootDrive}) {
    path[0] = letter;
  }
  return rc;
}

int RunInstaller(int argc, char** argv) {
  RegisterProgramResources();
  UseWizardDialogs();
  AnchorBlock = WinInitialize(0);
  MessageQueue = WinCreateMsgQueue(AnchorBlock, 0);

  CheckOsLevel();

  OwnExecutable = argc > 0 ? crt::fopen(argv[0], "rb") : nullptr;
  if (OwnExecutable == nullptr) Refuse(1, "Could not open SFX archive for reading!");
  GiveExecutableStreamItsBuffer();

  if (!LoadPackageHeader()) Refuse(3, "Could not load all required variables!");

  // The root gets the room of a path (a multi-level root such as D:\A\B is allowed); a longer
  // one cannot be held and the header is refused as not loadable.
  if (std::strlen(SelfinstallerHeader.InstallRoot) >= sizeof InstallPath) {
    Refuse(3, "Could not load all required variables!");
  }
  std::strcpy(InstallPath, SelfinstallerHeader.InstallRoot);
  PatchBootDrive();

  CheckFreeSpace();
  ProbeFtpClient();
  RunPages();

  WinDestroyMsgQueue(MessageQueue);
  WinTerminate(AnchorBlock);
  return 0;
}
