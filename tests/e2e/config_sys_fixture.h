// What the CONFIG.SYS write-back tests share: the test product installed into D:\GWQ (so that
// drive C receives only the support files, the product's few files below the installation root,
// the install log and the CONFIG.SYS files), the
// expected edits, budgets of a drive C that fills up at a chosen step, and the OS/2 attributes
// of files on a system, read through the emulation in this process while no installer runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os2/os2def.h"
#include "tests/e2e/install_fixture.h"

namespace e2e::config_sys {

inline const std::string Log = "C:\\OS2\\INSTALL\\TVINST.LOG";

// The installer of the test product with its installation root on D:\.
const fs::path& Installer();

// A custom installation into D:\GWQ without the setup command; `afterStart` is played once
// "Start Install" has been pressed (answers to messages of the installation).
InstallerRun Install(const fs::path& system, const std::string& afterStart = "");

// The content the product's edits make of `before` (CR LF lines): the LIBPATH value, the SET
// variable and the DEVICE line; `again` for a run over an installed product.
std::string Edited(const std::string& before, bool again);
// The log lines of those edits.
std::vector<std::string> EditLogLines(const std::string& before, bool again);
// The install log's lines, a last one without its line end included; none without a log.
std::vector<std::string> LogLines(const fs::path& system);
// The "<CFRemLine>" and "<CFAddLine>" lines among lines.
std::vector<std::string> ConfigLogLines(const std::vector<std::string>& lines);

// The notice that names where CONFIG.SYS's previous content is, and the answer-script steps
// that expect and close it.
std::string AsideMessage();
std::string AsideMessageAnswer();

// Where a fill-up budget of drive C runs out, for a fresh system's CONFIG.SYS.
enum class Room {
  None,       // no budget
  All,        // everything the run writes fits
  NoCopy,     // all but the copy that would replace CONFIG.SYS's content
  NoLog,      // the log lines of the edits do not all fit
  NoNewFile,  // the new CONFIG.SYS does not fit
  NoBackup,   // CONFIG.GWQ does not fit
};
std::uint64_t Budget(Room room);

// OS/2 attributes of a file on the system; FILE_DIRECTORY alone when the file is missing.
ULONG AttributesOf(const fs::path& system, const std::string& os2Path);
void SetAttributes(const fs::path& system, const std::string& os2Path, ULONG attributes);
// Runs `step` with the system open in this process.
unsigned long WithSystem(const fs::path& system, const std::function<unsigned long()>& step);

}  // namespace e2e::config_sys
