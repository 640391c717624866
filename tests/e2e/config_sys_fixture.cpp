/*
 * Predicts what an installation makes of CONFIG.SYS and its log, and measures how much of drive C
 * it uses, so tests can compare a run with computed text and stop it at a chosen byte. The
 * expected content and log lines are both derived from the CONFIG.SYS read before the run, so
 * callers must fetch that first. Budgets rest on one measured installation plus the package file
 * sizes. Attribute access opens the system in this process for just one step at a time.
 */
#include "tests/e2e/config_sys_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

#include "os2/bsedos.h"
#include "os2/emu/system.h"

namespace e2e::config_sys {

namespace {

const std::string Product = "D:\\GWQ";
const std::string Device = "DEVICE=C:\\OS2\\gwqtest.sys";
// Built from Product, so it must stay below that definition: constants in one file are initialized
// in order.
const std::string SetHome = "SET TP_HOME=" + Product;
const std::string RemLine = "<CFRemLine>,C:\\CONFIG.SYS,";
const std::string AddLine = "<CFAddLine>,C:\\CONFIG.SYS,";
// The log's block ends with this line, written once the completion page shows.
const std::uint64_t EndLineSize = sizeof "<End>\r\n" - 1;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Steps over CR LF. For a last line without one this lands beyond the text and ends the loop;
    // text ending in CR LF yields no extra empty line.
    start = end + 2;
  }
  return lines;
}

std::string Libpath(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (line.rfind("LIBPATH=", 0) == 0) return line;
  ADD_FAILURE() << "CONFIG.SYS has no LIBPATH line";
  return {};
}

// What lands on drive C before the write-back: the support files, and the product files below
// the installation root, which is bound to the boot drive.
std::uint64_t BytesBeforeTheBackup() {
  std::uint64_t bytes = 0;
  for (const auto& file : install::SupportPackage().files) bytes += file.data.size();
  for (const auto& file : install::ProductPackage().files)
    if (file.name.rfind("USERDIR\\", 0) != 0) bytes += file.data.size();
  return bytes;
}

// The sizes a plain run writes to drive C, from one run on a fresh system.
struct Sizes {
  std::uint64_t config = 0, edited = 0, log = 0;
};

const Sizes& MeasuredSizes() {
  // The static makes the costly installation run once per process, however many budgets are asked
  // for.
  static const Sizes sizes = [] {
    Sizes s;
    TempDir dir;
    const fs::path system = dir / "system";
    if (!CreateSystem(system)) return s;
    // Must be read before Install, which rewrites the file.
    const std::string before = ReadDriveFile(system, "C:\\CONFIG.SYS").value_or("");
    const InstallerRun run = Install(system);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    s.config = before.size();
    s.edited = Edited(before, false).size();
    s.log = ReadDriveFile(system, Log).value_or("").size();
    return s;
  }();
  return sizes;
}

}  // namespace

const fs::path& Installer() { return install::ProductInstallerWithRoot("D:\\"); }

InstallerRun Install(const fs::path& system, const std::string& afterStart) {
  return install::Install(Installer(), system,
                          install::CustomToProgress(Product, false) + afterStart + install::FinishLater());
}

// A first run extends LIBPATH in place and appends DEVICE, then SET. A repeat leaves LIBPATH and
// SET where they are and moves DEVICE to the end, so the final two lines change from DEVICE, SET
// to SET, DEVICE.
std::string Edited(const std::string& before, bool again) {
  std::vector<std::string> lines = SplitLines(before);
  const std::string libpath = Libpath(lines);
  std::string text;
  for (const std::string& line : lines) {
    if (again && line == Device) continue;  // moves to the end
    text += (line == libpath && !again ? libpath + Product + "\\DLL;" : line) + "\r\n";
  }
  return again ? text + Device + "\r\n" : text + Device + "\r\n" + SetHome + "\r\n";
}

// The order is that of the log, not of the file: LIBPATH comes last on a first run. A repeat logs
// SET as removed and added although its line stays in place.
std::vector<std::string> EditLogLines(const std::string& before, bool again) {
  if (again) return {RemLine + Device, AddLine + Device, RemLine + SetHome, AddLine + SetHome};
  const std::string libpath = Libpath(SplitLines(before));
  return {AddLine + Device, AddLine + SetHome, RemLine + libpath, AddLine + libpath + Product + "\\DLL;"};
}

std::vector<std::string> LogLines(const fs::path& system) {
  return SplitLines(ReadDriveFile(system, Log).value_or(""));
}

std::vector<std::string> ConfigLogLines(const std::vector<std::string>& lines) {
  std::vector<std::string> config;
  for (const std::string& line : lines)
    if (line.rfind("<CFRemLine>", 0) == 0 || line.rfind("<CFAddLine>", 0) == 0) config.push_back(line);
  return config;
}

std::string AsideMessage() {
  return "C:\\CONFIG.SYS could not be restored. Its previous content is in C:\\CONFIG.$$O; copy that file to "
         "C:\\CONFIG.SYS before restarting the system.";
}

// The expected text is the beginning of AsideMessage, so the two must change together.
std::string AsideMessageAnswer() { return "expect msgbox C:\\CONFIG.SYS could not be restored\nanswer ok\n"; }

std::uint64_t Budget(Room room) {
  const Sizes& s = MeasuredSizes();
  // In the order of writing: the support and product files, CONFIG.GWQ, the new CONFIG.SYS, the log up to
  // its end line, the copy that replaces CONFIG.SYS's content, the end line.
  const std::uint64_t beforeBackup = BytesBeforeTheBackup();
  // With 1000 bytes before the backup, config 200, edited 260 and log 107, the marks are 1200,
  // 1460 and 1560 (the 7-byte end line comes later). All gives 1827, NoCopy 1560, NoLog 1559,
  // NoNewFile 1459 and NoBackup 1199; one byte less than a mark makes the preceding write fail.
  const std::uint64_t beforeNewFile = beforeBackup + s.config;
  const std::uint64_t beforeLog = beforeNewFile + s.edited;
  const std::uint64_t beforeCopy = beforeLog + s.log - EndLineSize;
  switch (room) {
    case Room::None: break;
    case Room::All: return beforeCopy + s.edited + EndLineSize;
    case Room::NoCopy: return beforeCopy;
    case Room::NoLog: return beforeCopy - 1;
    case Room::NoNewFile: return beforeLog - 1;
    case Room::NoBackup: return beforeNewFile - 1;
  }
  // Reached for Room::None, for which the caller sets no fill limit at all.
  return 0;
}

unsigned long WithSystem(const fs::path& system, const std::function<unsigned long()>& step) {
  EXPECT_TRUE(os2::emu::OpenSystem(system));
  // Runs even if opening failed, since the expectation above only records the failure.
  const unsigned long result = step();
  os2::emu::CloseSystem();
  return result;
}

ULONG AttributesOf(const fs::path& system, const std::string& os2Path) {
  return static_cast<ULONG>(WithSystem(system, [&]() -> unsigned long {
    FILESTATUS3 status{};
    // Any query error, not just a missing file, gives this marker.
    if (DosQueryPathInfo(os2Path.c_str(), FIL_STANDARD, &status, sizeof status) != NO_ERROR) return FILE_DIRECTORY;
    return status.attrFile;
  }));
}

void SetAttributes(const fs::path& system, const std::string& os2Path, ULONG attributes) {
  EXPECT_EQ(WithSystem(system,
                       [&]() -> unsigned long {
                         FILESTATUS3 change{};
                         change.attrFile = attributes;
                         return DosSetPathInfo(os2Path.c_str(), FIL_STANDARD, &change, sizeof change, 0);
                       }),
            NO_ERROR)
      << os2Path;
}

}  // namespace e2e::config_sys
