// The checks of the write walk: what must hold on a system after the installer was ended at
// one of its writes (as kill -9 would) or had one write fail with a full disk, and after the
// rollback and the next run. Each check returns the problems it found as texts, so the walk can
// name the write it was placed at, and a test can show that a state an unsafe installer would
// leave is caught.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os2/bsedos.h"
#include "tests/e2e/harness.h"

namespace e2e::walk {

using Problems = std::vector<std::string>;

// A file that was on the system before the run and that the installation replaces.
struct EarlierFile {
  std::string content;
  FILESTATUS3 status{};  // attributes and times
};

// What a system looked like before the run, and what a whole run makes of it.
struct Baseline {
  std::set<std::string> filesBefore;  // upper-case OS/2 paths, as leftovers::FilesOnDrives
  std::string configBefore;
  ULONG configAttributes = 0;
  std::optional<std::string> backupBefore;     // CONFIG.GWQ before the run
  std::set<std::string> configsAfter;          // CONFIG.SYS after a whole run (once, or twice)
  std::map<std::string, EarlierFile> earlier;  // upper-case path -> what was there
  std::map<std::string, std::string> packed;   // upper-case path -> content a whole run installs
};

// Reads what a check compares against from a system that has not been run on yet.
Baseline TakeBaseline(const fs::path& system, const std::vector<std::string>& replacedPaths);

// What holds after every run, whole, cut off or failed: the log holds whole lines; every file
// the run created is named in it; CONFIG.SYS is the old or the complete new file with its
// attributes; CONFIG.GWQ is absent or a whole copy; until the block has ended as a finished
// installation, every replaced file is in its place or kept beside the log.
Problems DurableState(const fs::path& system, const Baseline& baseline);

// After the rollback was answered Yes: no file the run created is left, every replaced file is
// back with its content, attributes and last-write time, and no copy is kept for the block.
Problems RolledBack(const fs::path& system, const Baseline& baseline);

// After a run that finished: exit code 0, no message box shown, the log's last line "<End>",
// the product's files in place as packed, CONFIG.SYS whole and new, no work files beside it.
// With aWriteFailed, what the installer may meet with silence or with a message only: the
// message boxes, a CONFIG.SYS whose write-back failed (the old file then stays), a log whose
// end line could not be written and a work file whose deletion failed.
Problems Finished(const fs::path& system, const Baseline& baseline, const InstallerRun& run, bool aWriteFailed);

// Whether the run showed a message box whose text contains text.
bool Showed(const InstallerRun& run, const std::string& text);

}  // namespace e2e::walk
