// Small probes of the running system the wizard consults: restart, the directory of an earlier
// installation, and whether the product's display driver is already active.
#pragma once

#include <cstddef>

inline constexpr std::size_t DefaultDestinationSize = 400;  // 399 characters + terminator

// The destination the destination page starts from: "C:\GWQ" at program start, with the boot
// drive's letter and the directory of an earlier installation once PreviousInstallDirectory ran.
extern char DefaultDestination[DefaultDestinationSize];

// Asks \DEV\DOS$ to restart the system. Returns the result of the last call made (the open's
// error, or the close's result when the system did not restart).
unsigned long RebootSystem();

// Sets DefaultDestination's drive to the boot drive and, when the install log records the
// option program "qvoption.exe" of an earlier installation, to that program's directory (the
// last such line wins; a last line without line end does not count). Returns DefaultDestination.
char* PreviousInstallDirectory();

// True when the product's PM driver library GWQPMI.DLL is loaded in the system.
bool IsDriverActive();
