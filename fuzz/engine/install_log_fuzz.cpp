// The rollback's reading of an arbitrary install log, in an emulated system. The input is the
// product title (header field 0) and version (field 1), one line each, then TVINST.LOG. A few
// files lie on drive C for the log to name; whatever the log names, nothing outside the
// emulated drives may go, and the count of handled lines must match the progress stepped back.
#include <cstdint>
#include <string>
#include <vector>

#include "core/installer_state.h"
#include "engine/install_log.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/input_lines.h"
#include "package/header.h"

namespace {

using fuzz_support::Fail;

fuzz_support::EmulatedRoot* System;

const std::vector<std::string> Installed = {"GWQ\\a.txt", "GWQ\\DLL\\b.dll", "OS2\\gwqhelp.sys", "readme"};

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  System = &fuzz_support::SharedEmulatedRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string log;
  const std::vector<std::string> lines = fuzz_input::LeadingLines(data, size, 2, log);
  std::string title = lines[0].c_str();
  std::string version = lines[1].c_str();
  SelfinstallerHeader.Title = title.data();
  SelfinstallerHeader.HeaderVersion = version.data();

  for (const std::string& file : Installed) System->WriteOnC(file, "installed");
  System->WriteOnC("OS2\\INSTALL\\TVINST.LOG", log);
  ResetInstallerState();
  LogRolledBack = 0;
  constexpr unsigned FilesBefore = 1000;
  FilesDone = FilesBefore;

  const int handled = RemoveLoggedFiles();

  if (LogRolledBack != 1) Fail("the rollback was not marked");
  if (handled < 0 || static_cast<std::size_t>(handled) > Occurrences(log, "<FileInst>")) {
    Fail("more lines handled than the log has", std::to_string(handled));
  }
  if (FilesDone != FilesBefore - static_cast<unsigned>(handled)) Fail("progress not stepped back once per line");
  if (handled == 0) {
    for (const std::string& file : Installed) {
      if (System->ReadOnC(file) != "installed") Fail("a file went with no line handled", file);
    }
  }
  System->CheckOutsideUntouched();
  SelfinstallerHeader.Title = nullptr;
  SelfinstallerHeader.HeaderVersion = nullptr;
  return 0;
}
