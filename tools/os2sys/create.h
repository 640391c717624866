// os2sys create: a fresh system root.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace os2sys {

struct DriveOption {
  char letter = 'C';
  std::string free = "host";  // megabytes, "host" or "notready"
};

struct CreateOptions {
  std::filesystem::path root;
  char boot = 'C';
  std::vector<DriveOption> drives;  // empty: C and D with the host's free space
  std::string os = "warp4";         // warp4, warp45, warp3, 2x, none
  unsigned fixpak = 15;
  std::optional<unsigned> fpk;  // write SYSLEVEL.FPK with this FixPak
  bool installed = false;
  bool ftp = true;
  std::vector<std::string> pci;  // "none", "host" or VVVV:DDDD:CC:SS[:CMD]; empty: the default adapter
  std::vector<std::string> modules;
  std::vector<std::string> inUse;
  std::vector<std::string> fill;  // X=BYTES
  std::vector<std::string> noRead, noDelete, noCreate;
  // Counted writes of every later process (os2/emu/system.h): end it at the Nth, fail the Nth
  // with a full disk, or record each write to a host file.
  std::optional<unsigned long long> crashAtWrite, failAtWrite;
  std::string countWrites;
  std::vector<std::string> attributes;  // PATH=LETTERS: a file's whole attribute set (R H S A)
  bool hostRexx = false;                // REXX command files may run on the host without the sandbox
  bool force = false;
};

// Creates the system; on failure returns false with a message in error.
bool CreateSystem(const CreateOptions& options, std::string& error);

// The CONFIG.SYS of a fresh system booted from drive boot (CR LF line ends).
std::string DefaultConfigSys(char boot);

// The [pci] function line for one --pci VVVV:DDDD:CC:SS[:CMD] value at PCI device number slot,
// or nothing when the value does not parse.
std::optional<std::string> PciFunctionLine(const std::string& value, unsigned slot);

}  // namespace os2sys
