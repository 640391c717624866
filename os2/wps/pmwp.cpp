// WinCreateObject and friends on the object store of the system this process has open.
#include "os2/pmwp.h"

#include <string>

#include "os2/emu/system.h"
#include "os2/wps/store.h"

namespace {

// A null argument becomes an empty string: the store then refuses an empty class, title or
// location by its own checks, while an empty setup string just means no settings.
std::string Text(PCSZ text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace

HOBJECT WinCreateObject(PCSZ pszClassName, PCSZ pszTitle, PCSZ pszSetupString, PCSZ pszLocation, ULONG ulFlags) {
  if (!os2::emu::HaveSystem()) return NULLHANDLE;
  return os2::wps::CreateObject(os2::emu::SystemRoot(), Text(pszClassName), Text(pszTitle), Text(pszSetupString),
                                Text(pszLocation), ulFlags);
}

HOBJECT WinQueryObject(PCSZ pszObjectID) {
  // The null test must come before the call below, which builds a std::string from the pointer.
  if (pszObjectID == nullptr || !os2::emu::HaveSystem()) return NULLHANDLE;
  return os2::wps::QueryObject(os2::emu::SystemRoot(), pszObjectID);
}

BOOL WinDestroyObject(HOBJECT hObject) {
  if (!os2::emu::HaveSystem()) return FALSE;
  return os2::wps::DestroyObject(os2::emu::SystemRoot(), hObject) ? TRUE : FALSE;
}
