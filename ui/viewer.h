// The text viewer: a maximized window of its own, on a thread of its own, showing one text file
// read-only and word-wrapped in a multi-line entry field while the wizard stays usable. When the
// window closes the viewer sends WMU_VIEWER_CLOSED to the page then current.
#pragma once

#include "os2/os2def.h"

// Thread procedure; `fileName` is a constant text that outlives the thread (also the title).
// The file is deleted as soon as it has been loaded.
void ViewerThread(void* fileName);

// Registers the class "VIEW", creates the frame, its client and the MLE (id 999) and loads the
// file into it.
void OpenTextViewer(const char* fileName, HAB anchorBlock);

MRESULT ViewerClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The viewer's frame while it is open (NULLHANDLE otherwise); for the tests and the driver.
extern HWND ViewerFrame;
