// The display below the window system: which driver plays the screen, and the hooks tests use.
//
// The driver is chosen at the first WinInitialize of the process, from the environment variable
// OS2_DISPLAY, else from the [display] section of the emulated system's system.ini (key
// "driver"), else by what the host has: "window" when DISPLAY or WAYLAND_DISPLAY is set and the
// window opens, else "terminal" when standard input and output are terminals, else "none". The
// transcript's first event names it ({"event":"display","driver":"window"}).
//
//   window       the screen in a host window (SDL 2), terminal: in character cells (ncurses);
//                a person answers (host_display.h, person.h). When the program waits for input
//                the transcript and OS2_SHOTS get what the script driver gives them, and the
//                person's steps are step events with "by":"person". OS2_RECORD=FILE writes the
//                session as an answer script (interactive.h). Asked for by name and unable to
//                open: exit 91 with the reason, as for a specification not known.
//
//   script:FILE  an answer script plays the user (steps in os2/pm/README.md). The script
//                runs whenever the whole program waits for input: every thread that has
//                called WinInitialize or was started with _beginthread is either waiting for
//                a message with nothing queued for it, or waiting for the reply to a message
//                it sent. A failed expect (or a step naming a control that is not there) ends
//                the process with 91, a script that has run out with 90; stderr then gets the
//                reason and the window that was waiting ("waiting: message box "TITLE": "TEXT"",
//                "waiting: dialog ID "TITLE", heading "HEADING"": its first bold text, else its
//                first text).
//                The script driver draws the screen too (os2/pm/render.h): the step
//                "shot FILE" saves it as a PNG file, FILE a host path, relative to the
//                process's current directory (like any output file of a command); the
//                transcript gets {"event":"shot","file":...,"width":W,"height":H}, or "error"
//                with the reason when the file cannot be written (the script goes on). With
//                OS2_SHOTS=DIR set as well, the screen is saved each time a dialog, message box
//                or viewer first waits for input, as DIR/001-330.png, DIR/002-msgbox.png, ...
//                (a counter and the dialog id, "msgbox" or "viewer"); DIR is created.
//   none         no screen and nobody to answer: the first wait for input ends the process
//                with 90, after saying so and naming the waiting window on stderr. Windows, messages and threads work as
//                usual until then, so programs that never wait for input run unchanged.
//
// system.ini [display]: driver = script:FILE | window | terminal | none; width, height = the
// screen in pixels (WinQuerySysValue SV_CXSCREEN / SV_CYSCREEN; default 1024 x 768); scale = N,
// the window driver's pixels per screen pixel (default 1).
//
// Steps act on the active window: the most recently opened dialog or message box still in its
// modal loop (a text viewer is not one; "close viewer" addresses it). Clicking, checking,
// typing into or selecting in a control that is missing, hidden, disabled or of the wrong kind
// fails like an expect (91). An "after" step is armed as soon as the step before it has been
// played; "after progress N" counts the WM_USER messages a dialog's procedure has handled since
// the dialog was created and plays the held step right after the Nth, then lets the dialog's
// thread handle what that step posted, all before the sender of the message gets its reply.
// When the program waits for input while a step is held, nothing could release it: exit 90.
// Dialog events are written when the program waits for input and before a step, each time the
// active dialog shows something not written before.
//
// With OS2_TRANSCRIPT=FILE every driver writes the transcript (JSON Lines) of what the user
// sees: dialogs, message boxes, steps, the viewer, the exit.
#pragma once

#include <functional>
#include <string>

#include "os2/pmwin.h"

namespace os2::pm {

// Exit codes of the script driver.
inline constexpr int ExitScriptRanOut = 90;
inline constexpr int ExitExpectFailed = 91;

// Chooses the driver now instead of at the first WinInitialize ("script:FILE", "window",
// "terminal" or "none"). Returns false for a specification it does not know, a script file it
// cannot read or an interactive driver that cannot open.
bool SelectDisplay(const std::string& spec);

// Plays `script` (the text of an answer script) as if it came from a file named `name`.
void UseScriptText(const std::string& script, const std::string& name = "script");

// Test hook: instead of a driver, `idle` is called each time the whole program waits for
// input (on the thread that completed the wait). It returns false when it has nothing more to
// do; the wait then blocks as usual. Pass an empty function to remove the hook.
void SetIdleHookForTesting(std::function<bool()> idle);

// Test hook: replaces the process exit of the script driver (90, 91); the handler must not
// return (a death test's child process simply lets the exit happen).
void SetExitHandlerForTesting(std::function<void(int code)> handler);

// Test hook: a callback for every message a window procedure has handled (hwnd, msg, result),
// called on the window's thread right after the procedure returns.
void SetMessageTraceForTesting(std::function<void(HWND, ULONG, MPARAM, MPARAM)> trace);

// Test hook: runs `call` with the window system's lock held, to show that debug builds end the
// process when a window procedure would be called so (os2/pm/lock.h).
void RunWithLockHeldForTesting(const std::function<void()>& call);

// The window a step acts on: the most recently opened dialog or message box that is still
// waiting in its modal loop (NULLHANDLE: none).
HWND ActiveModalWindow();

}  // namespace os2::pm
