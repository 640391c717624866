// Inside the window system: the interactive display drivers (a host window, a terminal). Each
// presents the screen to a person and hands what the person does to person.h; display.cpp
// chooses one, opens it, starts its thread and closes it when the process ends.
#pragma once

#include <memory>
#include <string>

namespace os2::pm {

class HostDisplay {
 public:
  virtual ~HostDisplay() = default;
  // The name the transcript and OS2_DISPLAY use: "window", "terminal".
  virtual const char* Name() const = 0;
  // Opens the host window or takes over the terminal; false, with the reason, when it cannot
  // (no display, no terminal, a library that is not installed).
  virtual bool Open(std::string& error) = 0;
  // The driver's own thread: presents the screen whenever person::ScreenSerial() moves on,
  // reads the host's events and hands them to person.h, until Close().
  virtual void Run() = 0;
  // The process is ending: leaves the host as it was found (the terminal's modes) and makes
  // Run() return. Called once, from any thread.
  virtual void Close() = 0;
};

std::unique_ptr<HostDisplay> MakeWindowDisplay();
std::unique_ptr<HostDisplay> MakeTerminalDisplay();

// Test hook: a person at `host` answers from now on, as with a driver chosen by name (the
// transcript's display event names host->Name(); OS2_RECORD is read now). False when it
// cannot open.
bool UseHostDisplayForTesting(std::unique_ptr<HostDisplay> host);

// What a person's input came to, said as an answer script would say it: "click 332",
// "check 361", "select 352 1", "open 355 OS2", "answer yes", "close", "close viewer". The
// controls call it when input from person.h (not a script's step) presses, toggles, selects,
// opens or answers. The driver writes it to the transcript as a step and, with OS2_RECORD, to
// the recorded script, after an "expect" line for the window it acted on. Called on the
// window's thread, the window system's lock not held.
void NotePersonStep(const std::string& step);

// The person has edited entry field or MLE `id` of the active window; its text is now `text`.
// Edits run together: the driver writes one "type ID TEXT" before the next step (or when the
// window stops waiting), not one per key.
void NotePersonTyping(unsigned long id, const std::string& text);

}  // namespace os2::pm
