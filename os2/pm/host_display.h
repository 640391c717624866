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

}  // namespace os2::pm
