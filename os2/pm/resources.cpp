// The resource registry and pointer handles.
#include <map>
#include <mutex>

#include "os2/pm/internal.h"
#include "os2/pm/resources.h"

namespace os2::pm::resources {

namespace {

// The one mutex guards the four maps and the handle counter. It is not recursive, so code holding
// it must not call another function here that locks it.
struct Registry {
  std::mutex mutex;
  std::map<std::pair<HMODULE, ULONG>, const DLGTEMPLATE*> dialogs;
  std::map<std::pair<HMODULE, ULONG>, BinaryResource> bitmaps;
  std::map<std::pair<HMODULE, ULONG>, BinaryResource> pointers;
  // Holds copies of the registered entries, so registering an id again leaves handles already
  // loaded unchanged. The bytes behind `data` are shared, not copied.
  std::map<HPOINTER, BinaryResource> loadedPointers;
  // Counts up on each successful load: 0x00010001, then 0x00010002. Destroying a handle does not
  // give its number back.
  HPOINTER nextPointer = 0x00010001;
};

// Built on first use, so registrations from static initialisers of any order find it.
Registry& TheRegistry() {
  // Never deleted, so code that runs during static destruction can still use it.
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

void RegisterDialog(const DLGTEMPLATE* dialog, HMODULE hmod) {
  if (!dialog) return;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // Only the address is kept, so a look-up hands back the caller's own template.
  r.dialogs[{hmod, dialog->id}] = dialog;
}

void RegisterBitmap(const BinaryResource& bitmap, HMODULE hmod) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.bitmaps[{hmod, bitmap.id}] = bitmap;
}

void RegisterPointer(const BinaryResource& pointer, HMODULE hmod) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.pointers[{hmod, pointer.id}] = pointer;
}

const DLGTEMPLATE* FindDialog(HMODULE hmod, ULONG id) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.dialogs.find({hmod, id});
  return it == r.dialogs.end() ? nullptr : it->second;
}

const BinaryResource* FindBitmap(HMODULE hmod, ULONG id) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.bitmaps.find({hmod, id});
  // The address outlives the lock because map nodes do not move and nothing erases from this map.
  // Registering the same key again overwrites this very entry.
  return it == r.bitmaps.end() ? nullptr : &it->second;
}

const BinaryResource* FindPointer(HMODULE hmod, ULONG id) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.pointers.find({hmod, id});
  return it == r.pointers.end() ? nullptr : &it->second;
}

const BinaryResource* PointerResource(HPOINTER hptr) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.loadedPointers.find(hptr);
  // Points into the handle's own entry, so it must not be used after DestroyPointer erases that
  // handle.
  return it == r.loadedPointers.end() ? nullptr : &it->second;
}

Registrar::Registrar(std::initializer_list<const DLGTEMPLATE*> dialogs, std::initializer_list<BinaryResource> bitmaps,
                     std::initializer_list<BinaryResource> pointers, HMODULE hmod) {
  // Each call takes the lock itself. If a list repeats an id, the last entry stays.
  for (const DLGTEMPLATE* d : dialogs) RegisterDialog(d, hmod);
  for (const BinaryResource& b : bitmaps) RegisterBitmap(b, hmod);
  for (const BinaryResource& p : pointers) RegisterPointer(p, hmod);
}

// Each load gives a handle of its own, valid until WinDestroyPointer.
HPOINTER LoadPointer(HMODULE hmod, ULONG id) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.pointers.find({hmod, id});
  if (it == r.pointers.end()) return NULLHANDLE;
  HPOINTER h = r.nextPointer++;
  r.loadedPointers[h] = it->second;
  return h;
}

bool DestroyPointer(HPOINTER hptr) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // An unknown or already destroyed handle erases nothing and gives false, which WinDestroyPointer
  // reports as PMERR_INVALID_PARAMETER.
  return r.loadedPointers.erase(hptr) != 0;
}

}  // namespace os2::pm::resources

HPOINTER WinLoadPointer(HWND, HMODULE hmod, ULONG idres) {
  HPOINTER h = os2::pm::resources::LoadPointer(hmod, idres);
  // Set only on failure; a successful load leaves the earlier error code alone.
  if (!h) os2::pm::SetError(PMERR_RESOURCE_NOT_FOUND);
  return h;
}

BOOL WinDestroyPointer(HPOINTER hptr) {
  if (os2::pm::resources::DestroyPointer(hptr)) return TRUE;
  os2::pm::SetError(PMERR_INVALID_PARAMETER);
  return FALSE;
}
