// DosLoadModule, DosQueryProcAddr, DosQueryModuleHandle, DosReplaceModule, DosFreeModule and
// the registry of emulated modules' entry points.
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "os2/bsedos.h"
#include "os2/emu/internal.h"
#include "os2/emu/modules.h"
#include "os2/emu/system.h"

using namespace os2::emu;

namespace {

struct Entry {
  std::string name;  // as exported: entry names are case-sensitive
  // 0 means the entry has no ordinal and can be found by name only.
  ULONG ordinal;
  PFN address;
};

struct Loaded {
  std::string key;
  int references = 0;
};

// The mutex guards all the members below. A handle number outlives its load: freeing a module
// removes it from loaded but not from handles.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::vector<Entry>> exports;  // module key -> entries
  std::map<HMODULE, Loaded> loaded;                   // this process's DosLoadModule handles
  std::map<std::string, HMODULE> handles;             // module key -> handle, stable for the run
  // Handles advance by 0x10, so the first three modules get 0x1000, 0x1010 and 0x1020.
  HMODULE nextHandle = 0x1000;
};

Registry& TheRegistry() {
  static Registry* r = new Registry;
  return *r;
}

// The comparison is exact, so listed names match only if they have the form ModuleKey produces.
bool Listed(const std::vector<std::string>& keys, const std::string& key) {
  for (const std::string& k : keys)
    if (k == key) return true;
  return false;
}

// The caller must hold the registry's mutex, since a first request for a key changes the map and
// the counter.
HMODULE HandleFor(Registry& r, const std::string& key) {
  auto it = r.handles.find(key);
  if (it != r.handles.end()) return it->second;
  HMODULE h = r.nextHandle;
  r.nextHandle += 0x10;
  r.handles[key] = h;
  return h;
}

// The size includes the terminator: "FTPAPI" in a buffer of 5 becomes "FTPA" plus the null. A null
// or zero-sized buffer is left alone.
void CopyFailingName(PSZ buffer, ULONG size, const std::string& name) {
  if (!buffer || size == 0) return;
  size_t n = std::min<size_t>(name.size(), size - 1);
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
}

}  // namespace

namespace os2::emu {

// "C:\OS2\DLL\ftpapi.dll" and "FTPAPI" both give "FTPAPI". Other extensions stay part of the key,
// and a name ending in a separator gives an empty key, which the Dos functions reject.
std::string ModuleKey(std::string_view nameOrPath) {
  size_t cut = nameOrPath.find_last_of("\\/:");
  std::string_view base = cut == std::string_view::npos ? nameOrPath : nameOrPath.substr(cut + 1);
  std::string key = UpperAscii(base);
  if (key.size() > 4 && key.compare(key.size() - 4, 4, ".DLL") == 0) key.resize(key.size() - 4);
  return key;
}

void RegisterModuleEntry(std::string_view module, std::string_view entryName, PFN entry, ULONG ordinal) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto& list = r.exports[ModuleKey(module)];
  std::string name(entryName);
  // A new entry displaces those sharing its name or its nonzero ordinal, so repeating a
  // registration adds no duplicate. With A at 1 and B at 2 present, registering A at 2 removes
  // both.
  std::erase_if(list,
                [&](const Entry& e) { return (!name.empty() && e.name == name) || (ordinal && e.ordinal == ordinal); });
  list.push_back(Entry{name, ordinal, entry});
}

// Handles and load counts stay, so an open handle remains valid but finds no entries any more.
void UnregisterModule(std::string_view module) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.exports.erase(ModuleKey(module));
}

}  // namespace os2::emu

APIRET APIENTRY DosLoadModule(PSZ pszName, ULONG cbName, PCSZ pszModname, PHMODULE phmod) {
  if (!pszModname || !phmod) return ERROR_INVALID_PARAMETER;
  std::string key = ModuleKey(pszModname);
  if (key.empty()) return ERROR_INVALID_NAME;
  auto machine = internal::CurrentMachine();
  // The machine's lists alone decide whether a load succeeds. A listed module without registered
  // entries loads, and only DosQueryProcAddr then fails.
  if (!machine || !(Listed(machine->modulesAvailable, key) || Listed(machine->modulesLoaded, key))) {
    CopyFailingName(pszName, cbName, key);
    return ERROR_FILE_NOT_FOUND;
  }
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  HMODULE h = HandleFor(r, key);
  Loaded& l = r.loaded[h];
  l.key = key;
  // Each load returns the same handle and adds a reference, so two loads need two calls of
  // DosFreeModule.
  ++l.references;
  *phmod = h;
  return NO_ERROR;
}

// A nonzero ordinal takes precedence and the name is then ignored. The handle must come from a
// load that is still referenced.
APIRET APIENTRY DosQueryProcAddr(HMODULE hmod, ULONG ordinal, PCSZ pszName, PFN* ppfn) {
  if (!ppfn) return ERROR_INVALID_PARAMETER;
  auto machine = internal::CurrentMachine();
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.loaded.find(hmod);
  if (it == r.loaded.end()) return ERROR_INVALID_HANDLE;
  const std::string& key = it->second.key;
  std::string wanted = ordinal == 0 && pszName ? std::string(pszName) : std::string();
  if (ordinal == 0 && wanted.empty()) return ERROR_INVALID_NAME;
  // system.ini may name the exports a module has (to model an older library without an entry).
  if (machine) {
    auto restricted = machine->moduleExports.find(key);
    // A module without a list is unrestricted, while an empty list hides every name.
    if (restricted != machine->moduleExports.end() && ordinal == 0) {
      bool allowed = false;
      for (const std::string& name : restricted->second) allowed = allowed || name == wanted;
      if (!allowed) return ERROR_PROC_NOT_FOUND;
    }
  }
  auto list = r.exports.find(key);
  if (list != r.exports.end()) {
    for (const Entry& e : list->second) {
      if ((ordinal != 0 && e.ordinal == ordinal) || (ordinal == 0 && e.name == wanted)) {
        *ppfn = e.address;
        return NO_ERROR;
      }
    }
  }
  return ordinal != 0 ? ERROR_INVALID_ORDINAL : ERROR_PROC_NOT_FOUND;
}

// Adds no reference. For a module that is only in the machine's loaded list, the handle is not
// accepted by DosQueryProcAddr until DosLoadModule has been called, which returns the same number.
APIRET APIENTRY DosQueryModuleHandle(PCSZ pszModname, PHMODULE phmod) {
  if (!pszModname || !phmod) return ERROR_INVALID_PARAMETER;
  std::string key = ModuleKey(pszModname);
  if (key.empty()) return ERROR_INVALID_NAME;
  auto machine = internal::CurrentMachine();
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  bool loadedHere = false;
  for (const auto& [h, l] : r.loaded) loadedHere = loadedHere || l.key == key;
  if (!loadedHere && !(machine && Listed(machine->modulesLoaded, key))) return ERROR_MOD_NOT_FOUND;
  *phmod = HandleFor(r, key);
  return NO_ERROR;
}

APIRET APIENTRY DosReplaceModule(PCSZ pszOldModule, PCSZ pszNewModule, PCSZ pszBackupModule) {
  if (!pszOldModule) return ERROR_INVALID_PARAMETER;
  ResolvedPath old;
  if (APIRET rc = ResolveOs2Path(pszOldModule, old)) return rc;
  if (!old.exists) return ERROR_FILE_NOT_FOUND;
  // The backup is made first, so if it fails, neither the in-use mark nor the old file has been
  // touched.
  if (pszBackupModule)
    if (APIRET rc = DosCopy(old.os2Path.c_str(), pszBackupModule, DCPY_EXISTING)) return rc;
  if (ModuleFileInUse(old.os2Path)) {
    // The loader keeps its own copy from now on; the file is free to be replaced.
    std::string upper = UpperAscii(old.os2Path);
    UpdateSystemIni([&](IniFile& ini) {
      for (const std::string& value : ini.getAll("modules", "inuse"))
        if (UpperAscii(value) == upper) ini.removeValue("modules", "inuse", value);
    });
  }
  // Without a new module the call only ends the in-use state and leaves the file in place.
  if (pszNewModule)
    if (APIRET rc = DosCopy(pszNewModule, old.os2Path.c_str(), DCPY_EXISTING)) return rc;
  return NO_ERROR;
}

APIRET APIENTRY DosFreeModule(HMODULE hmod) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.loaded.find(hmod);
  if (it == r.loaded.end()) return ERROR_INVALID_HANDLE;
  // A stored count is at least 1, because DosLoadModule creates and increments it under the same
  // lock. Dropping the last reference invalidates the handle until the next load.
  if (--it->second.references == 0) r.loaded.erase(it);
  return NO_ERROR;
}
