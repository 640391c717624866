// A person at the screen: what an interactive display driver (a host window, a terminal)
// hands to the window system, and what it learns back.
//
// A driver runs its own thread (not a Presentation Manager thread: it never takes part in the
// "whole program waits for input" test). It turns the host's events into the calls below; the
// window system turns them into the input a real system gives its windows (mouse button
// messages to the window under the pointer, WM_CHAR to the focus window), posted to the
// windows' own threads so that every effect runs inside the program's own message loops, as an
// answer script's steps do. Input to a window that a modal dialog or message box disables is
// dropped, as the system drops it.
//
// Coordinates are the window system's: pixels from the screen's lower-left corner, y upwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace os2::pm::person {

// ---- input -------------------------------------------------------------------------------------

// Mouse button 1 pressed or released at a point of the screen.
void PointerButton(long x, long y, bool down);
// A second press of button 1 soon after the first, at the same point (WM_BUTTON1DBLCLK). The
// driver sends it instead of the second PointerButton(down); the release still follows.
void PointerDoubleClick(long x, long y);

// Keys that are not characters. Shift matters for Tab (back through the tab stops) and for the
// selecting moves inside an entry field.
enum class Key : uint8_t {
  Tab,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Backspace,
  Delete,
  Enter,
  Escape,
  Space,
};
void KeyStroke(Key key, bool shift);

// Characters typed, in the system's code page (850). Tab, CR or LF, BS or DEL and ESC arrive
// as the keys Tab, Enter, Backspace and Escape, a blank as Space.
void Typed(std::string_view text);

// The host window's close box, or the terminal's quit key: the active window's close, as its
// title bar's close would.
void CloseActive();

// ---- what the screen shows -------------------------------------------------------------------

// A number that moves on whenever what the screen shows may have changed (a window created,
// moved, shown, destroyed, a message handled by a window procedure). A driver redraws when it
// differs from the one it drew.
uint64_t ScreenSerial();

// Waits until ScreenSerial() differs from `seen` or `timeoutMs` has passed; returns the
// current serial. Never called with the window system's lock held.
uint64_t AwaitScreenChange(uint64_t seen, int timeoutMs);

}  // namespace os2::pm::person
