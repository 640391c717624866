/*
 * Builds the directory tree that stands for one emulated OS/2 machine: a system.ini that describes
 * it, a host directory per drive and the boot drive's files. CreateSystem checks the form of the
 * options before it changes the disk, writes system.ini and the files with plain host calls, then
 * opens the result in the emulation to set attributes through Dos calls. That order matters,
 * because the Dos calls need an open system and the attribute code needs the files to exist. The
 * counted-write rules come last. Failures return false with a message in the caller's error
 * string, and what was written by then stays on disk.
 */
#include "tools/os2sys/create.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "os2/bsedos.h"
#include "os2/emu/ini.h"
#include "os2/emu/system.h"
#include "tools/os2sys/syslevel.h"

namespace os2sys {

namespace {

namespace fs = std::filesystem;

// One --os choice. The version byte, CSD prefix and product go into the SYSLEVEL files, while
// qsvVersion is the text stored under "version" in system.ini; warp4 pairs 0x40 with "20.40".
struct OsLevel {
  const char* name;
  uint8_t version;
  const char* csdPrefix;  // four characters; the FixPak digits follow
  const char* product;
  const char* qsvVersion;
};

// The first entry is also the level used for SYSLEVEL.FPK when --os is none, so reordering the
// table changes that file.
constexpr OsLevel KnownLevels[] = {
    {"warp4", 0x40, "XR_M", "IBM OS/2 Warp 4", "20.40"},
    {"warp45", 0x45, "XR_C", "IBM OS/2 Warp Server for e-business", "20.45"},
    {"warp3", 0x30, "XR_W", "IBM OS/2 Warp", "20.30"},
    {"2x", 0x20, "XR_2", "IBM OS/2 Standard Edition 2.11", "20.11"},
};

// The comparison is exact, so "Warp4" is not found. The result points into the static table and
// needs no freeing. "none" has no entry; CreateSystem handles it before calling.
const OsLevel* FindLevel(const std::string& name) {
  for (const OsLevel& l : KnownLevels)
    if (name == l.name) return &l;
  return nullptr;
}

// FixPak 15 with prefix "XR_M" gives "XR_M015". The padding keeps the number at three digits from
// the fifth character on, where readers of the level file look for it; CreateSystem refuses
// numbers above 999 beforehand.
std::string CsdLevel(const OsLevel& level, unsigned fixpak) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%03u", level.csdPrefix, fixpak);
  return text;
}

// Replaces the whole content of a host file and makes its parent directories first. A directory
// that could not be made shows up as a failed open, so ec needs no test of its own.
bool WriteFile(const fs::path& file, const std::string& bytes, std::string& error) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A failed open or write leaves the stream in a failed state, and flushing here brings out
  // errors such as a full disk that the destructor would swallow.
  if (!out.flush()) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

// The text must have exactly the given number of digits. The character test is needed because
// strtoul by itself also takes leading blanks, a sign or "0x", so "0x1F" would otherwise pass as
// four digits.
bool ParseHex(const std::string& text, size_t digits, unsigned& value) {
  if (text.size() != digits) return false;
  char* end = nullptr;
  value = static_cast<unsigned>(std::strtoul(text.c_str(), &end, 16));
  return *end == '\0' && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// The counted-write rules go into system.ini last and past the emulation, so that they count
// the writes of the programs run on the system, never those of making it.
bool AddWriteRules(const fs::path& root, const CreateOptions& options, std::string& error) {
  // Tests whether the options were given. Without any of them the function returns before
  // CloseSystem, and the system stays open.
  if (!options.crashAtWrite && !options.failAtWrite && options.countWrites.empty()) return true;
  os2::emu::CloseSystem();
  os2::emu::IniFile ini;
  // Starts from system.ini as it stands after the creation steps, so that the rules join the
  // existing sections instead of replacing them.
  ini.load(root / "system.ini");
  ini.comment("faults",
              "crash_at_write = N: a process ends as if killed at its Nth write; fail_at_write = N: its Nth "
              "write fails (disk full); count_writes = FILE: each write is recorded in FILE");
  if (options.crashAtWrite) ini.set("faults", "crash_at_write", std::to_string(*options.crashAtWrite));
  if (options.failAtWrite) ini.set("faults", "fail_at_write", std::to_string(*options.failAtWrite));
  if (!options.countWrites.empty()) ini.set("faults", "count_writes", options.countWrites);
  if (!ini.save(root / "system.ini")) {
    error = "cannot write " + (root / "system.ini").string();
    return false;
  }
  return true;
}

// Takes capitals alone; callers pass the letter through Upper first.
bool ValidDrive(char c) { return c >= 'A' && c <= 'Z'; }

// Works on ASCII without regard to the locale: 'c' is 99, and 99 - 32 = 67 is 'C'. Other
// characters come back unchanged, for ValidDrive to refuse.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Sets an OS/2 attribute on a file of the new system through the emulation.
void SetAttributes(const std::string& os2Path, ULONG attributes) {
  FILESTATUS3 status{};
  // The query serves as an existence test: a missing file is skipped without an error, so callers
  // that must report one look the file up themselves.
  if (DosQueryPathInfo(os2Path.c_str(), FIL_STANDARD, &status, sizeof status) != NO_ERROR) return;
  FILESTATUS3 change{};  // zero times: unchanged
  // Replaces the whole attribute set; the bits just queried are not merged in.
  change.attrFile = attributes;
  DosSetPathInfo(os2Path.c_str(), FIL_STANDARD, &change, sizeof change, 0);
}

// "C:\CONFIG.SYS=RHS": the path and its attribute bits; false when the value does not parse.
bool ParseAttributeOption(const std::string& value, std::string& os2Path, ULONG& attributes) {
  // Splits at the last '=', so a path may contain one itself: "C:\A=B.TXT=R" gives the path
  // "C:\A=B.TXT" and the letter R. An '=' at position 0 would mean an empty path.
  std::size_t equals = value.rfind('=');
  if (equals == std::string::npos || equals == 0) return false;
  os2Path = value.substr(0, equals);
  // FILE_NORMAL is zero, so "PATH=" with no letters clears the attributes, and "RHS" adds up to 1
  // + 2 + 4 = 7.
  attributes = FILE_NORMAL;
  for (char letter : value.substr(equals + 1)) {
    switch (Upper(letter)) {
      case 'R': attributes |= FILE_READONLY; break;
      case 'H': attributes |= FILE_HIDDEN; break;
      case 'S': attributes |= FILE_SYSTEM; break;
      case 'A': attributes |= FILE_ARCHIVED; break;
      default: return false;
    }
  }
  return true;
}

// Gives each named file of the new system its attributes.
bool ApplyAttributeOptions(const std::vector<std::string>& values, std::string& error) {
  // Values are applied in the order given, so the last one for a path wins. The first missing file
  // stops the loop, and files handled before it keep their new attributes.
  for (const std::string& value : values) {
    std::string os2Path;
    ULONG attributes = 0;
    FILESTATUS3 status{};
    ParseAttributeOption(value, os2Path, attributes);  // checked before the system was made
    // The lookup has to wait until the system is open and filled. A directory is refused with the
    // same message as a missing path.
    if (DosQueryPathInfo(os2Path.c_str(), FIL_STANDARD, &status, sizeof status) != NO_ERROR ||
        (status.attrFile & FILE_DIRECTORY) != 0) {
      error = "--attrib " + value + ": the new system has no file " + os2Path;
      return false;
    }
    SetAttributes(os2Path, attributes);
  }
  return true;
}

}  // namespace

// The template is written for drive C and each line is adapted to boot. For 'E', the first line
// becomes "IFS=E:\OS2\HPFS.IFS ... /AUTOCHECK:E". Two forms are replaced: "C:\" anywhere and ":C"
// at the end of a line. A new line that names the drive in another form would keep its C.
std::string DefaultConfigSys(char boot) {
  static const char* const DefaultLines[] = {
      "IFS=C:\\OS2\\HPFS.IFS /CACHE:2048 /CRECL:4 /AUTOCHECK:C",
      "PROTSHELL=C:\\OS2\\PMSHELL.EXE",
      "SET USER_INI=C:\\OS2\\OS2.INI",
      "SET SYSTEM_INI=C:\\OS2\\OS2SYS.INI",
      "SET OS2_SHELL=C:\\OS2\\CMD.EXE",
      "SET AUTOSTART=PROGRAMS,TASKLIST,FOLDERS,LAUNCHPAD,WARPCENTER",
      "SET RUNWORKPLACE=C:\\OS2\\PMSHELL.EXE",
      "SET COMSPEC=C:\\OS2\\CMD.EXE",
      "LIBPATH=.;C:\\OS2\\DLL;C:\\OS2\\MDOS;C:\\;C:\\OS2\\APPS\\DLL;C:\\TCPIP\\DLL;",
      "SET PATH=C:\\OS2;C:\\OS2\\SYSTEM;C:\\OS2\\MDOS\\WINOS2;C:\\OS2\\INSTALL;C:\\;C:\\OS2\\MDOS;C:\\OS2\\APPS;C:\\TCPIP\\BIN;",
      "SET DPATH=C:\\OS2;C:\\OS2\\SYSTEM;C:\\OS2\\MDOS\\WINOS2;C:\\OS2\\INSTALL;C:\\;C:\\OS2\\BITMAP;C:\\OS2\\MDOS;C:\\OS2\\APPS;C:\\TCPIP\\ETC;",
      "SET PROMPT=$i[$p]",
      "SET HELP=C:\\OS2\\HELP;C:\\OS2\\HELP\\TUTORIAL;",
      "SET GLOSSARY=C:\\OS2\\HELP\\GLOSS;",
      "SET IPF_KEYS=SBCS",
      "SET KEYS=ON",
      "SET ETC=C:\\TCPIP\\ETC",
      "PRIORITY_DISK_IO=YES",
      "FILES=20",
      "BASEDEV=IBMKBD.SYS",
      "BASEDEV=IBM1FLPY.ADD",
      "BASEDEV=IBM1S506.ADD",
      "BASEDEV=OS2DASD.DMD",
      "DEVICE=C:\\OS2\\BOOT\\TESTCFG.SYS",
      "DEVICE=C:\\OS2\\BOOT\\DOS.SYS",
      "DEVICE=C:\\OS2\\BOOT\\PMDD.SYS",
      "BUFFERS=90",
      "IOPL=YES",
      "DISKCACHE=D,LW",
      "MAXWAIT=3",
      "MEMMAN=SWAP,PROTECT",
      "SWAPPATH=C:\\OS2\\SYSTEM 2048 4096",
      "BREAK=OFF",
      "THREADS=256",
      "PRINTMONBUFSIZE=134,134,134",
      "COUNTRY=001,C:\\OS2\\SYSTEM\\COUNTRY.SYS",
      "DEVINFO=KBD,US,C:\\OS2\\KEYBOARD.DCP",
      "CODEPAGE=437,850",
      "DEVINFO=SCR,VGA,C:\\OS2\\BOOT\\VIOTBL.DCP",
      "SET VIDEO_DEVICES=VIO_SVGA",
      "SET VIO_SVGA=DEVICE(BVHVGA,BVHSVGA)",
      "DEVICE=C:\\OS2\\BOOT\\COM.SYS",
      "DEVICE=C:\\OS2\\BOOT\\POINTDD.SYS",
      "DEVICE=C:\\OS2\\BOOT\\MOUSE.SYS",
      "RUN=C:\\OS2\\EPW.EXE",
  };
  std::string text;
  for (const char* line : DefaultLines) {
    std::string l = line;
    // Every drive of the built-in text is the boot drive.
    for (size_t i = 0; i + 2 < l.size(); ++i)
      if (l[i] == 'C' && l[i + 1] == ':' && l[i + 2] == '\\') l[i] = boot;
    if (l.size() > 2 && l.compare(l.size() - 2, 2, ":C") == 0) l[l.size() - 1] = boot;  // /AUTOCHECK:C
    text += l + "\r\n";
  }
  return text;
}

// For "1234:1111:03:00:0007" at slot 2 the line is "00:02.0 " followed by 128 hex digits starting
// 341211110700, since the words are stored low byte first.
std::optional<std::string> PciFunctionLine(const std::string& value, unsigned slot) {
  std::vector<std::string> fields;
  size_t pos = 0;
  // The "<=" lets a trailing colon produce an empty last field, which the digit count in ParseHex
  // then refuses. After the last field pos is size + 1, which ends the loop.
  while (pos <= value.size()) {
    size_t colon = value.find(':', pos);
    if (colon == std::string::npos) colon = value.size();
    fields.push_back(value.substr(pos, colon - pos));
    pos = colon + 1;
  }
  if (fields.size() != 4 && fields.size() != 5) return std::nullopt;
  // The command default applies when the fifth field is left out; 0x0007 sets the I/O, memory and
  // bus-master enable bits.
  unsigned vendor, device, baseClass, subClass, command = 0x0007;
  if (!ParseHex(fields[0], 4, vendor) || !ParseHex(fields[1], 4, device) || !ParseHex(fields[2], 2, baseClass) ||
      !ParseHex(fields[3], 2, subClass))
    return std::nullopt;
  if (fields.size() == 5 && !ParseHex(fields[4], 4, command)) return std::nullopt;
  // A PCI device number has five bits. CreateSystem counts from 2, so up to 30 functions fit.
  if (slot > 31) return std::nullopt;
  uint8_t config[64] = {};
  config[0] = static_cast<uint8_t>(vendor);
  config[1] = static_cast<uint8_t>(vendor >> 8);
  config[2] = static_cast<uint8_t>(device);
  config[3] = static_cast<uint8_t>(device >> 8);
  config[4] = static_cast<uint8_t>(command);
  config[5] = static_cast<uint8_t>(command >> 8);
  // Configuration space holds the sub-class below the base class, the reverse of their order in
  // the option.
  config[0x0A] = static_cast<uint8_t>(subClass);
  config[0x0B] = static_cast<uint8_t>(baseClass);
  char text[16];
  std::snprintf(text, sizeof text, "%02x:%02x.%x ", 0u, slot, 0u);
  std::string line = text;
  for (uint8_t b : config) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    line += hex;
  }
  return line;
}

// On success the emulation is left open on the new root, unless AddWriteRules had rules to add and
// closed it.
bool CreateSystem(const CreateOptions& options, std::string& error) {
  const fs::path& root = options.root;
  char boot = Upper(options.boot);
  if (!ValidDrive(boot)) {
    error = "--boot needs a drive letter A to Z";
    return false;
  }
  // A null level from here on means --os none: no SYSLEVEL.OS2 is written and the version text
  // falls back to "20.40".
  const OsLevel* level = nullptr;
  if (options.os != "none") {
    level = FindLevel(options.os);
    if (!level) {
      error = "--os must be warp4, warp45, warp3, 2x or none, not \"" + options.os + "\"";
      return false;
    }
  }
  if (options.fixpak > 999 || (options.fpk && *options.fpk > 999)) {
    error = "a FixPak number has at most three digits";
    return false;
  }

  // Drives: the listed ones, or C and D; the boot drive always.
  std::vector<DriveOption> drives = options.drives;
  if (drives.empty()) drives = {{'C', "host"}, {'D', "host"}};
  std::set<char> seen;
  for (DriveOption& d : drives) {
    d.letter = Upper(d.letter);
    if (!ValidDrive(d.letter)) {
      error = "--drive needs a drive letter A to Z";
      return false;
    }
    // strtod must consume the whole text: "12.5" passes, "500MB" stops at the M and is refused.
    // Empty text needs its own test, because there strtod stops at the terminator and yields 0.
    if (d.free != "host" && d.free != "notready") {
      char* end = nullptr;
      double mb = std::strtod(d.free.c_str(), &end);
      if (d.free.empty() || *end != '\0' || mb < 0) {
        error = "--drive " + std::string(1, d.letter) + "=" + d.free +
                ": the free space must be megabytes, host or notready";
        return false;
      }
    }
    // Letters are already in upper case, so "c" and "C" count as the same drive.
    if (!seen.insert(d.letter).second) {
      error = "drive " + std::string(1, d.letter) + ": is given twice";
      return false;
    }
  }
  // With --boot E and no --drive the list becomes E, C, D.
  if (!seen.count(boot)) drives.insert(drives.begin(), DriveOption{boot, "host"});

  std::vector<std::string> pciLines;
  bool pciHost = false, pciNone = false;
  std::vector<std::string> pci = options.pci.empty() ? std::vector<std::string>{"1234:1111:03:00:0007"} : options.pci;
  // The number goes up with each value handed to PciFunctionLine, so the first function is device
  // 2 and the next device 3.
  unsigned slot = 2;
  for (const std::string& value : pci) {
    if (value == "host") {
      pciHost = true;
    } else if (value == "none") {
      pciNone = true;
    } else if (auto line = PciFunctionLine(value, slot++)) {
      pciLines.push_back(*line);
    } else {
      error = "--pci " + value + ": expected none, host or VVVV:DDDD:CC:SS[:CMD] in hexadecimal";
      return false;
    }
  }
  // The size counts every --pci value, so even "host" given twice is refused.
  if ((pciHost || pciNone) && pci.size() > 1) {
    error = "--pci none and --pci host stand alone";
    return false;
  }

  for (const std::string& f : options.fill) {
    // The length test comes first, so that f[0] and f[1] exist and at least one character follows
    // the '='.
    if (f.size() < 3 || f[1] != '=' || !ValidDrive(Upper(f[0])) ||
        f.find_first_not_of("0123456789", 2) != std::string::npos) {
      error = "--fill " + f + ": expected X=BYTES";
      return false;
    }
  }

  for (const std::string& value : options.attributes) {
    std::string os2Path;
    ULONG attributes = 0;
    if (!ParseAttributeOption(value, os2Path, attributes)) {
      error = "--attrib " + value + ": expected PATH=LETTERS with letters of R, H, S and A";
      return false;
    }
  }

  std::error_code ec;
  // A directory counts as a system when it holds system.ini. Without that file, the directory is
  // used as it is.
  if (fs::exists(root / "system.ini")) {
    if (!options.force) {
      error = root.string() + " already holds a system (use --force to replace it)";
      return false;
    }
    // Removes just these parts; other files in the root survive --force.
    for (const char* part : {"system.ini", "attributes", "drives", "desktop"}) fs::remove_all(root / part, ec);
  }
  fs::create_directories(root, ec);
  for (const DriveOption& d : drives) fs::create_directories(root / "drives" / std::string(1, d.letter), ec);
  if (ec) {
    error = "cannot create " + root.string() + ": " + ec.message();
    return false;
  }

  os2::emu::IniFile ini;
  ini.comment("system", "The emulated machine (see os2/README.md for every section)");
  ini.set("system", "boot", std::string(1, boot));
  ini.set("system", "os", options.os);
  ini.set("system", "version", level ? level->qsvVersion : "20.40");
  ini.comment("drives", "X = free megabytes, host (the host's real free space) or notready");
  for (const DriveOption& d : drives) ini.add("drives", std::string(1, d.letter), d.free);
  ini.comment("modules",
              "available: DosLoadModule finds it; loaded: loaded in the system; inuse: a module file held open");
  if (options.ftp) ini.add("modules", "available", "FTPAPI");
  for (const std::string& m : options.modules) ini.add("modules", "loaded", m);
  for (const std::string& p : options.inUse) ini.add("modules", "inuse", p);
  ini.comment("pci", "the functions OEMHLP$ reports: BB:DD.F and 64 bytes of configuration space");
  // For "none" neither a host key nor a function line is written, which leaves the section without
  // entries.
  if (pciHost) ini.set("pci", "host", "yes");
  for (const std::string& line : pciLines) ini.add("pci", "function", line);
  // The section appears when at least one such fault is asked for. "--fill c=1000" becomes
  // fill_after.C = 1000.
  if (!options.fill.empty() || !options.noRead.empty() || !options.noDelete.empty() || !options.noCreate.empty()) {
    ini.comment("faults", "fill_after.X = bytes; noread / nodelete / nocreate = OS/2 path pattern");
    for (const std::string& f : options.fill)
      ini.set("faults", "fill_after." + std::string(1, Upper(f[0])), f.substr(2));
    for (const std::string& p : options.noRead) ini.add("faults", "noread", p);
    for (const std::string& p : options.noDelete) ini.add("faults", "nodelete", p);
    for (const std::string& p : options.noCreate) ini.add("faults", "nocreate", p);
  }
  if (options.hostRexx) {
    ini.comment("sessions",
                "host_rexx = 1: where the bubblewrap sandbox cannot run, REXX command files run on the host");
    ini.set("sessions", "host_rexx", "1");
  }
  if (!ini.save(root / "system.ini")) {
    error = "cannot write " + (root / "system.ini").string();
    return false;
  }

  // The boot drive's files.
  fs::path bootDir = root / "drives" / std::string(1, boot);
  if (!WriteFile(bootDir / "CONFIG.SYS", DefaultConfigSys(boot), error)) return false;
  for (const char* dir : {"OS2/INSTALL", "OS2/DLL", "OS2/SYSTEM", "OS2/BOOT", "OS2/HELP", "OS2/APPS"})
    fs::create_directories(bootDir / dir, ec);
  if (!WriteFile(bootDir / "OS2LDR", "emulated OS/2 loader\r\n", error)) return false;
  if (!WriteFile(bootDir / "OS2KRNL", "emulated OS/2 kernel\r\n", error)) return false;
  if (level && !WriteFile(bootDir / "OS2/INSTALL/SYSLEVEL.OS2",
                          BuildSyslevel(level->version, CsdLevel(*level, options.fixpak), level->product), error))
    return false;
  // Does not depend on SYSLEVEL.OS2: "--os none --fpk 5" still writes this file, with CSD level
  // "XR_M005" from the table's first entry.
  if (options.fpk) {
    const OsLevel& fpkLevel = level ? *level : KnownLevels[0];
    if (!WriteFile(bootDir / "OS2/INSTALL/SYSLEVEL.FPK",
                   BuildSyslevel(fpkLevel.version, CsdLevel(fpkLevel, *options.fpk),
                                 std::string(fpkLevel.product) + " FixPak"),
                   error))
      return false;
  }
  // OS2/DRIVERS and the directories below it are not in the list above; WriteFile makes them.
  if (options.installed &&
      !WriteFile(bootDir / "OS2/DRIVERS/VANTROS/GRAPHICS.BPD", "Gleamwright graphics driver configuration\r\n", error))
    return false;
  // Goes with the "available" entry written to system.ini under the same option; change both
  // together.
  if (options.ftp &&
      !WriteFile(root / "drives" / std::string(1, boot) / "TCPIP/DLL/FTPAPI.DLL", "MZ emulated FTPAPI\r\n", error))
    return false;
  fs::create_directories(root / "desktop", ec);

  // From here on Dos calls act on the new root, so system.ini and the drive directories must
  // already be in place.
  if (!os2::emu::OpenSystem(root)) {
    error = "cannot open the new system at " + root.string();
    return false;
  }
  std::string b(1, boot);
  SetAttributes(b + ":\\OS2LDR", FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM);
  SetAttributes(b + ":\\OS2KRNL", FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM);
  // Runs before the --attrib values are applied, so that these can also name files made by a step.
  for (const auto& [name, step] : os2::emu::CreateSteps()) step(root);
  if (!ApplyAttributeOptions(options.attributes, error)) return false;
  return AddWriteRules(root, options, error);
}

}  // namespace os2sys
