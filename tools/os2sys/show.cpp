/*
 * Describes an emulated system as plain text, appended to the caller's string piece by piece.
 * ShowSystem first opens the root, and the helpers depend on that: path mapping, drive list, boot
 * drive and Dos calls all answer for the system opened there. Settings come from system.ini and
 * file contents through OS/2 paths. Only a failed open is an error; missing or unreadable items
 * are reported as words in the text.
 */
#include "tools/os2sys/show.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "os2/bsedos.h"
#include "os2/emu/ini.h"
#include "os2/emu/system.h"
#include "tools/os2sys/syslevel.h"

namespace os2sys {

namespace {

namespace fs = std::filesystem;

// Reads in binary so that SYSLEVEL bytes and CR LF arrive unchanged. An empty file gives an empty
// string, not nullopt, so callers can tell it from a missing one.
std::optional<std::string> ReadOs2File(const std::string& os2Path) {
  auto host = os2::emu::MapToHost(os2Path);
  if (!host) return std::nullopt;
  std::ifstream in(*host, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Text with every line indented; CR LF shown as line ends.
std::string Indented(const std::string& text) {
  std::string out;
  size_t pos = 0;
  // "a\r\nb" becomes two indented lines. A final line end adds no blank line, and a last line
  // without one still gets it.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out += "  " + line + "\n";
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

// An empty list reads "none", so a report line does not end in nothing.
std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ", ") + i;
  return out.empty() ? "none" : out;
}

// Tells a missing file from one that ParseSyslevel refuses, and gives the latter's size as a hint.
// A level "XR_M015" is shown with FixPak 15.
void ShowLevel(char boot, const char* file, std::string& out) {
  std::string path = std::string(1, boot) + ":\\OS2\\INSTALL\\" + file;
  auto bytes = ReadOs2File(path);
  char line[256];
  if (!bytes) {
    std::snprintf(line, sizeof line, "  %-12s absent\n", file);
  } else if (auto info = ParseSyslevel(*bytes)) {
    std::snprintf(line, sizeof line, "  %-12s version 0x%02X, CSD level %s (FixPak %u)\n", file, info->version,
                  info->csdLevel.c_str(), info->fixpak);
  } else {
    std::snprintf(line, sizeof line, "  %-12s unreadable (%zu bytes)\n", file, bytes->size());
  }
  out += line;
}

void ShowDrives(const os2::emu::IniFile& ini, std::string& out) {
  out += "Drives:\n";
  for (char letter : os2::emu::Drives()) {
    // A drive without an entry of its own counts as "host".
    std::string setting = ini.getString("drives", std::string(1, letter), "host");
    FSALLOCATE a{};
    // OS/2 numbers drives from 1 for A, so C is 3.
    APIRET rc = DosQueryFSInfo(static_cast<ULONG>(letter - 'A' + 1), FSIL_ALLOC, &a, sizeof a);
    char line[160];
    if (rc == NO_ERROR) {
      // The first factor is made a double so that the product cannot overflow 32 bits. 25600 units
      // of 8 sectors of 512 bytes give 100 MB; the cast below drops any fraction.
      double mb = static_cast<double>(a.cUnitAvail) * a.cSectorUnit * a.cbSector / 1048576.0;
      std::snprintf(line, sizeof line, "  %c:  %lu MB free (%s)%s\n", letter, static_cast<unsigned long>(mb),
                    setting == "host" ? "host" : "set", letter == os2::emu::BootDrive() ? "  boot drive" : "");
    } else {
      std::snprintf(line, sizeof line, "  %c:  not ready (rc %lu)\n", letter, static_cast<unsigned long>(rc));
    }
    out += line;
  }
}

void ShowDesktop(const fs::path& root, std::string& out) {
  out += "Desktop objects:\n";
  // Registered printers replace the plain listing entirely, and all of them run, in order, into
  // one text.
  auto printers = os2::emu::ShowSections("Desktop objects");
  if (!printers.empty()) {
    std::string text;
    for (const auto& print : printers) print(root, text);
    out += text;
    return;
  }
  // Without the shell's printer linked in, list the object store's files as they are.
  std::error_code ec;
  bool any = false;
  // An error, including a missing desktop directory, ends the loop instead of throwing; if nothing
  // was listed by then, the report says "(none)".
  for (auto it = fs::recursive_directory_iterator(root / "desktop", ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    out += "  " + fs::relative(it->path(), root / "desktop").string() + (it->is_directory() ? "/" : "") + "\n";
    any = true;
  }
  if (!any) out += "  (none)\n";
}

}  // namespace

bool ShowSystem(const fs::path& root, std::string& out, std::string& error) {
  if (!os2::emu::OpenSystem(root)) {
    error = root.string() + " holds no system (no system.ini)";
    return false;
  }
  os2::emu::IniFile ini = os2::emu::ReadSystemIni();
  char boot = os2::emu::BootDrive();
  out += "System " + root.string() + "\n";
  out += "Boot drive: " + std::string(1, boot) + ":\n";
  out += "OS level:\n";
  ShowLevel(boot, "SYSLEVEL.OS2", out);
  ShowLevel(boot, "SYSLEVEL.FPK", out);
  ShowDrives(ini, out);
  out += "Modules: available " + Join(ini.getAll("modules", "available")) + "; loaded " +
         Join(ini.getAll("modules", "loaded")) + "; in use " + Join(ini.getAll("modules", "inuse")) + "\n";
  std::string marker = std::string(1, boot) + ":\\OS2\\DRIVERS\\VANTROS\\GRAPHICS.BPD";
  // Only the presence of the file counts, so an empty marker is also "present".
  out += std::string("Product marker ") + marker + (ReadOs2File(marker) ? ": present\n" : ": absent\n");
  // The host setting takes precedence over any function lines.
  if (ini.getBool("pci", "host", false)) out += "PCI: the host's functions\n";
  else out += "PCI functions: " + Join(ini.getAll("pci", "function")) + "\n";
  auto faults = ini.entries("faults");
  if (!faults.empty()) {
    out += "Faults:\n";
    for (const auto& [key, value] : faults) out += "  " + key + " = " + value + "\n";
  }
  // CreateSystem writes no such section itself; without entries nothing is printed, not even a
  // heading.
  auto state = ini.entries("state");
  for (const auto& [key, value] : state) out += "State " + key + " = " + value + "\n";

  std::string config = std::string(1, boot) + ":\\CONFIG.SYS";
  out += "CONFIG.SYS (" + config + "):\n";
  auto text = ReadOs2File(config);
  out += text ? Indented(*text) : "  (absent)\n";

  ShowDesktop(root, out);

  std::string log = std::string(1, boot) + ":\\OS2\\INSTALL\\TVINST.LOG";
  out += "Install log (" + log + "):\n";
  auto logText = ReadOs2File(log);
  out += logText ? Indented(*logText) : "  (absent)\n";
  return true;
}

}  // namespace os2sys
