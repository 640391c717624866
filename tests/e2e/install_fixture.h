// What the installation tests share: a small product laid out as host folders and packed by
// mksfx the way a vendor packs one, the answer-script pieces that lead to the progress page,
// and readers of what an installation leaves behind (install log, CONFIG.SYS, desktop objects,
// times, what the user was shown).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "os2/wps/store.h"
#include "tests/e2e/harness.h"

namespace e2e::install {

// Local time, as the installer and the packer read file times.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second);

// The time every product file carries in the packages below.
std::time_t ProductStamp();  // 2024-05-06 07:08:10

// ---- the test product -------------------------------------------------------------------

// Bytes that no compressor shrinks, the same on every run for the same seed.
std::string RandomBytes(std::size_t size, uint32_t seed);

struct ProductFile {
  std::string name;  // archive name, backslash-separated; ends with '\' for a directory
  std::string data;
};

struct PackageTree {
  std::string name;
  std::vector<ProductFile> files;
  bool solid = false;
};

// The support package: licence and a driver table that supports os2sys's default adapter.
PackageTree SupportPackage();

// The product package as packed: every entry in archive order with its bytes. Directory
// entries come first in their folder's byte order, as the packer walks a folder.
//   OS2\DRIVERS\VANTROS\CONFIG\vantros.cfg, OS2\gwqtest.sys (below the installation root),
//   USERDIR\DLL\GWQTEST.DLL (random, stored), USERDIR\disk\setup.cmd (a REXX script that
//   writes SETUP.LOG beside itself), USERDIR\docs\guide.txt, USERDIR\readme.txt (texts that
//   the solid archive codes against each other), USERDIR\tool.exe (random, stored).
PackageTree ProductPackage();

// Its file blocks, directory entries included, in archive order.
std::vector<std::string> ProductBlocks();

// The header of the test product: one record in each desktop-object list, one SET variable,
// one list setting and one whole line.
HeaderFields ProductHeader();

// Writes every package as a folder below dir (times ProductStamp()), describes them and builds
// dir/INSTALL.EXE with mksfx. A failure is reported to GoogleTest and gives an empty path.
fs::path BuildInstaller(const fs::path& dir, const HeaderFields& header, const std::vector<PackageTree>& packages);

// The data of a product file by archive name.
std::string ProductData(const std::string& name);

// The installer of SupportPackage() and ProductPackage() under ProductHeader(), built once per
// test program; the second with the header's installation root set to root.
const fs::path& ProductInstaller();
const fs::path& ProductInstallerWithRoot(const std::string& root);

// The extraction's log lines for the product's OS2 folder below root (a drive such as "C:", or a
// directory), in which OS2 exists.
std::vector<std::string> OsFolderLines(const std::string& root);
// The extraction's log lines of an express installation on a fresh system booted from C.
std::vector<std::string> FreshExpressExtraction();
// The desktop-object log lines of an express installation on C, and the objects it leaves.
std::vector<std::string> ExpressObjectLines();
using ObjectFields = std::vector<std::string>;  // class, location, object ID, title, setup
std::vector<ObjectFields> ExpressObjects();
// The configuration log lines of a first express installation on C, whose CONFIG.SYS had the
// line libpath.
std::vector<std::string> FreshExpressConfigLines(const std::string& libpath);

// ---- answer scripts -----------------------------------------------------------------------

// From the welcome page to "Start Install" pressed, for an express installation.
std::string ExpressToProgress();
// The same for a custom installation into destination, with the driver option activate / leave.
std::string CustomToProgress(const std::string& destination, bool activateDriver);
// The completion page: "Reboot later", "Finish".
std::string FinishLater();

// The installation's end messages and the removal question.
inline const std::string UserAborted = "User aborted installation!";
inline const std::string Corrupt = "Error unpacking files, Installer may be corrupt!";
inline const std::string DeleteQuestion = "Do you wish to delete the files that were already copied?";

// ---- what the installation leaves -----------------------------------------------------------

// The install log's lines without their line ends; a line not ended by CR LF is reported.
std::vector<std::string> LogLines(const fs::path& system);
// The lines of the last block (from its title line on).
std::vector<std::string> LastBlock(const std::vector<std::string>& lines);

// CONFIG.SYS (or any text file of the system) as lines, CR LF ends reported like the log's.
std::vector<std::string> TextLines(const fs::path& system, const std::string& os2Path);

// The desktop objects in creation order.
std::vector<ObjectFields> DesktopObjects(const fs::path& system);

// Last-write time (host) of an OS/2 path; -1 when it is missing.
std::time_t WriteTime(const fs::path& system, const std::string& os2Path);
// Checks that os2Path holds the product file `archived` with its archived time as last-write and
// last-access time (the access time only for files nothing reads after the extraction: not the
// setup command). Times are checked before the contents are read.
void ExpectAsPacked(const fs::path& system, const std::string& archived, const std::string& os2Path);
// Makes an OS/2 file with these bytes and this last-write time.
void PlaceFile(const fs::path& system, const std::string& os2Path, const std::string& bytes, std::time_t time);
bool IsReadOnly(const fs::path& system, const std::string& os2Path);

// Adds `line` to [section] of system.ini (a new section at the end when it has none).
void AddSystemSetting(const fs::path& system, const std::string& section, const std::string& line);

// What the user was shown, in order: ("msgbox", text) for message boxes, ("question", text) for
// each newer-file question.
using Shown = std::pair<std::string, std::string>;
std::vector<Shown> ShownToUser(const InstallerRun& run);

// The command-processor sessions the installer started: (inputs, directory).
std::vector<std::pair<std::string, std::string>> Sessions(const InstallerRun& run);

// Runs the installer on system under answers; a run that does not end, or a sanitizer report on
// its standard error, fails the test.
InstallerRun Install(const fs::path& installer, const fs::path& system, const std::string& answers,
                     int timeoutSeconds = 60);
// The same with every setting of the run given.
InstallerRun Install(const RunOptions& options);

}  // namespace e2e::install
