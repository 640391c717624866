// DosError, DosQuerySysInfo, DosSleep, DosAllocMem, DosFreeMem.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "os2/bsedos.h"
#include "os2/emu/internal.h"
#include "os2/emu/system.h"

using namespace os2::emu;

namespace {

// Holds the addresses DosAllocMem has handed out and DosFreeMem has not yet taken back; the mutex
// guards every access to the set.
struct Memory {
  std::mutex mutex;
  std::unordered_set<void*> blocks;
};

// Built on first use and deliberately not deleted, so blocks can still be freed while static
// objects are being destroyed at exit.
Memory& TheMemory() {
  static Memory* m = new Memory;
  return *m;
}

ULONG SysInfoValue(ULONG index) {
  // Set by the first query of any index, so QSV_MS_COUNT counts from then; as a 32-bit value it
  // wraps after about 49.7 days.
  static const auto start = std::chrono::steady_clock::now();
  auto machine = internal::CurrentMachine();
  switch (index) {
    case QSV_MAX_PATH_LENGTH: return CCHMAXPATH;
    case QSV_MAX_TEXT_SESSIONS: return 16;
    case QSV_MAX_PM_SESSIONS: return 16;
    case QSV_MAX_VDM_SESSIONS: return 240;
    // Drive numbers start at 1 for A, so a boot drive of 'C' gives 3.
    case QSV_BOOT_DRIVE: return static_cast<ULONG>(BootDrive() - 'A' + 1);
    case QSV_DYN_PRI_VARIATION: return 1;
    case QSV_MAX_WAIT: return 3;
    case QSV_MIN_SLICE: return 32;
    case QSV_MAX_SLICE: return 248;
    case QSV_PAGE_SIZE: return 4096;
    case QSV_VERSION_MAJOR: return machine ? machine->versionMajor : 20;
    case QSV_VERSION_MINOR: return machine ? machine->versionMinor : 40;
    case QSV_VERSION_REVISION: return machine ? machine->revision : 0;
    case QSV_MS_COUNT:
      return static_cast<ULONG>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    case QSV_TIME_LOW: return static_cast<ULONG>(std::time(nullptr));
    case QSV_TIME_HIGH: return static_cast<ULONG>(static_cast<unsigned long long>(std::time(nullptr)) >> 32);
    case QSV_TOTPHYSMEM: return 64u << 20;
    case QSV_TOTRESMEM: return 8u << 20;
    case QSV_TOTAVAILMEM: return 48u << 20;
    case QSV_MAXPRMEM: return 400u << 20;
    case QSV_MAXSHMEM: return 100u << 20;
    case QSV_TIMER_INTERVAL: return 310;  // tenths of a millisecond
    case QSV_MAX_COMP_LENGTH: return 255;
    case QSV_FOREGROUND_FS_SESSION: return 1;
    case QSV_FOREGROUND_PROCESS: return 1;
    default: return 0;
  }
}

}  // namespace

APIRET APIENTRY DosError(ULONG error) {
  // No hard-error pop-ups exist in the emulation; the setting only needs to be valid.
  if (error & ~(FERR_ENABLEHARDERR | FERR_DISABLEEXCEPTION)) return ERROR_INVALID_PARAMETER;
  return NO_ERROR;
}

APIRET APIENTRY DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf) {
  // Refusing iStart > iLast keeps the unsigned count below from wrapping; indexes 5 to 7 give 3
  // values and need 12 bytes.
  if (iStart < 1 || iLast > QSV_MAX || iStart > iLast) return ERROR_INVALID_PARAMETER;
  if (!pBuf) return ERROR_INVALID_PARAMETER;
  ULONG count = iLast - iStart + 1;
  if (cbBuf < count * sizeof(ULONG)) return ERROR_BUFFER_OVERFLOW;
  for (ULONG i = 0; i < count; ++i) {
    ULONG v = SysInfoValue(iStart + i);
    // Copied bytewise because the caller's buffer need not be aligned for ULONG.
    std::memcpy(static_cast<char*>(pBuf) + i * sizeof(ULONG), &v, sizeof v);
  }
  return NO_ERROR;
}

APIRET APIENTRY DosSleep(ULONG msec) {
  if (msec == 0) std::this_thread::yield();
  else std::this_thread::sleep_for(std::chrono::milliseconds(msec));
  return NO_ERROR;
}

APIRET APIENTRY DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
  if (!ppb || cb == 0) return ERROR_INVALID_PARAMETER;
  // At least one access right is required; the other flags are accepted without effect.
  if (!(flag & (PAG_READ | PAG_WRITE | PAG_EXECUTE))) return ERROR_INVALID_PARAMETER;
  // calloc supplies the zero-filled memory that callers are promised.
  void* p = std::calloc(1, cb);
  if (!p) return ERROR_NOT_ENOUGH_MEMORY;
  Memory& m = TheMemory();
  std::lock_guard lock(m.mutex);
  m.blocks.insert(p);
  *ppb = p;
  return NO_ERROR;
}

APIRET APIENTRY DosFreeMem(PVOID pb) {
  Memory& m = TheMemory();
  {
    std::lock_guard lock(m.mutex);
    // Erasing decides who owns the block: a null, unknown or already freed address is refused, and
    // of two racing calls one succeeds. The entry must go before the free, or another thread could
    // be given the same address and lose its record.
    if (!m.blocks.erase(pb)) return ERROR_INVALID_ADDRESS;
  }
  std::free(pb);
  return NO_ERROR;
}
