// Desktop objects: creates the product's Workplace Shell folders, program objects, shadows and
// other objects from the package header's lists (fields 4 to 7) and records every request in the
// install log.
//
// Each list is a comma-separated text whose records have a fixed number of items; variables are
// substituted in the whole list before it is split, so a value holding a comma shifts the items
// of its record. A record ends at the comma after its last item; whatever follows the last such
// comma is one more record, its missing items empty.
#pragma once

#include "os2/os2def.h"

// Folders (field 4), then programs (5), shadows (6) and other objects (7), each list in order:
// every record is asked for with WinCreateObject(..., CO_UPDATEIFEXISTS) and logged whatever the
// shell answered. Empty lists create and log nothing.
void CreateDesktopObjects();

// Each builds the setup string of its class and asks the shell for the object; returns the
// shell's handle (0 when refused), which the installer does not examine.
//   folder   WPFolder: ICONFILE=icon ;OBJECTID=id ;further   (each part only when given)
//   program  WPProgram: EXENAME=program (always) ;ICONFILE=icon ;OBJECTID=id ;further
//   shadow   WPShadow: SHADOWID=shadowed (always) ;OBJECTID=id then ";" always
//   other    className: OBJECTID=id, then the setup (behind ";" only when an ID was written);
//            an empty class name asks for nothing.
HOBJECT CreateFolder(const char* title, const char* iconFile, const char* location, const char* objectId,
                     const char* furtherSetup);
HOBJECT CreateProgram(const char* title, const char* programFile, const char* iconFile, const char* location,
                      const char* objectId, const char* furtherSetup);
HOBJECT CreateShadow(const char* title, const char* shadowed, const char* location, const char* objectId);
HOBJECT CreateClassObject(const char* title, const char* className, const char* location, const char* objectId,
                          const char* setup);
