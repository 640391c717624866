// Workplace Shell services: creating and finding desktop objects.
//
// The emulation keeps the objects in the system root's object store (os2/wps/store.h). An
// object has a registered class, a title, a setup string (KEY=value settings, each ended by ';')
// and a location: the object ID of a system folder such as "<WP_DESKTOP>" or of a folder object
// created earlier. Its own object ID is the OBJECTID= setting of its setup string.
#pragma once

#include "os2/os2def.h"

// What WinCreateObject does when an object with the same OBJECTID= exists already.
#define CO_FAILIFEXISTS 0     // refuse: no handle
#define CO_REPLACEIFEXISTS 1  // the old object is replaced by the new one
#define CO_UPDATEIFEXISTS 2   // the old object takes the new title and settings; same handle

// Creates an object of class pszClassName titled pszTitle in folder pszLocation. Returns its
// handle, or 0 (NULLHANDLE) when the request is refused: class not registered, empty title, a
// location that is neither a system folder ID nor the ID of an existing folder, an object ID
// that exists with CO_FAILIFEXISTS, or no object store to write.
HOBJECT WinCreateObject(PCSZ pszClassName, PCSZ pszTitle, PCSZ pszSetupString, PCSZ pszLocation, ULONG ulFlags);

// The handle of the object whose object ID is pszObjectID ("<...>"), or 0 when there is none.
// System folders have handles of their own.
HOBJECT WinQueryObject(PCSZ pszObjectID);

// Removes an object created through WinCreateObject (and whatever it contains). TRUE on success.
BOOL WinDestroyObject(HOBJECT hObject);
