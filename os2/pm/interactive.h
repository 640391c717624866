// Inside the window system: the interactive drivers' side of display.cpp. A person at a host
// window or a terminal answers instead of a script; this part opens the host display and runs
// its thread, writes the person's steps to the transcript and, with OS2_RECORD=FILE, writes the
// answer script of the session as it happens (expect lines, steps, "after progress N" for what
// the person did while the program was busy), so that script:FILE plays the session back.
//
// display.cpp owns the choice of driver and the transcript's dialog events; it calls in here
// with its own mutex not held, and this part calls back (ShowDialogBeforePersonStep) with its
// own mutex not held either, so the two never wait for each other.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "os2/pm/host_display.h"

#include "os2/pmwin.h"

namespace os2::pm {

// Opens the interactive driver `name` ("window", "terminal") and starts its thread; false, with
// the reason, when the name is unknown or the driver cannot open.
bool OpenInteractiveDisplay(const std::string& name, std::string& error);
// The same for a host display already made (UseHostDisplayForTesting).
bool OpenInteractiveDisplay(std::unique_ptr<HostDisplay> host, std::string& error);

// The whole program waits for input on `active` (NULLHANDLE: no dialog or box waits), about
// to be described to the transcript. Typing into a window that waits no more is written out.
void NoteWaitBegins(HWND active);
// The same wait, described: from now until a progress message is handled the program is
// taken as waiting, and a person's step acts on `active`.
void NoteWaitDescribed(HWND active, uint64_t progressHandled);

// True while the person's typing into `active` is not written yet: the dialog is described
// once the typing is, as after a script's "type" step, not at every key.
bool TypingPendingOn(HWND active);

// Ends the interactive driver (the process exits): pending typing is written, the host left as
// it was found, its thread ended.
void CloseInteractiveDisplay();

// display.cpp, for the person's steps: writes the active dialog's event when it shows something
// not written yet, as before a script's step.
void ShowDialogBeforePersonStep();
// WM_USER messages every dialog's procedure has handled so far (the program's progress).
uint64_t ProgressHandledTotal();
// The active dialog and the WM_USER messages it has handled (NULLHANDLE, 0: none).
HWND ActiveDialogProgress(ULONG& handled);

}  // namespace os2::pm
