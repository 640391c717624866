// os2sys: creates and shows emulated OS/2 systems.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/os2sys/create.h"
#include "tools/os2sys/show.h"
#if OS2SYS_WITH_WPS
#include "os2/wps/store.h"
#endif

namespace {

// The defaults named here, such as FixPak 15, warp4 and the VGA adapter, repeat values held in
// CreateOptions and CreateSystem, so a change there must be made here too.
const char UsageText[] =
    "Usage:\n"
    "  os2sys create DIR [options]   make a fresh system root in DIR\n"
    "  os2sys show [DIR]             print a system's state (DIR defaults to $OS2_SYSTEM)\n"
    "  os2sys --help | -h            this text\n"
    "  os2sys --version              the version\n"
    "\n"
    "Options of create:\n"
    "  --boot X            boot drive (default C); it always exists\n"
    "  --drive X[=MB]      a drive and the free megabytes it reports (repeatable; MB may have\n"
    "                      decimals, or be 'host' for the host's real free space, the default,\n"
    "                      or 'notready' for a drive without medium). Without --drive: C and D\n"
    "                      with the host's free space\n"
    "  --os LEVEL          which \\OS2\\INSTALL\\SYSLEVEL.OS2 to write: warp4 (version 0x40, the\n"
    "                      default), warp45 (0x45), warp3 (0x30), 2x (0x20) or none\n"
    "  --fixpak N          FixPak named by SYSLEVEL.OS2 (default 15)\n"
    "  --fpk N             also write SYSLEVEL.FPK naming FixPak N\n"
    "  --installed         the product is installed: C:\\OS2\\DRIVERS\\VANTROS\\GRAPHICS.BPD exists\n"
    "                      on the boot drive\n"
    "  --ftp, --no-ftp     the FTP client library FTPAPI is present (default) or missing\n"
    "  --pci VALUE         the PCI functions OEMHLP$ reports: none, host (the Linux machine's\n"
    "                      own), or VVVV:DDDD:CC:SS[:CMD] in hexadecimal (vendor, device, base\n"
    "                      class, sub-class, command register, default 0007), repeatable;\n"
    "                      default one active VGA adapter 1234:1111:03:00:0007\n"
    "  --module NAME       a module loaded in the system, e.g. GWQPMI (repeatable)\n"
    "  --inuse PATH        a module file the system holds open, e.g. C:\\OS2\\DLL\\DISPLAY.DLL\n"
    "                      (repeatable): it cannot be deleted or overwritten until\n"
    "                      DosReplaceModule releases it\n"
    "  --fill X=BYTES      drive X fills up after BYTES more bytes are written by a process\n"
    "  --noread PATH       a file that cannot be opened for reading (repeatable; '*' and '?'\n"
    "  --nodelete PATH     a file or directory that cannot be deleted      match any text and\n"
    "  --nocreate PATH     a file or directory that cannot be created      one character)\n"
    "  --crash-at-write N  a program run on the system ends at once, as if killed, at its Nth\n"
    "                      write (file created, truncated or written, renamed, deleted, folder\n"
    "                      made or removed, attributes or times set, the system's own stores)\n"
    "  --fail-at-write N   its Nth write fails with a full disk (ERROR_DISK_FULL, ENOSPC)\n"
    "  --count-writes FILE every write of a program run on the system appends a line to FILE\n"
    "                      (PID NUMBER KIND PATH); a relative FILE is taken from DIR\n"
    "  --attrib PATH=RHSA  the attributes of a file the new system has, e.g.\n"
    "                      'C:\\CONFIG.SYS=RHS' (read-only, hidden, system; A: archived; none\n"
    "                      of them after '='): the file's whole set (repeatable)\n"
    "  --host-rexx         where the bubblewrap sandbox cannot run, REXX command files of\n"
    "                      sessions run on the host with the user's rights (without it they\n"
    "                      are refused)\n"
    "  --force             replace a system already in DIR\n"
    "\n"
    "The system has a CONFIG.SYS, \\OS2\\INSTALL, OS2LDR and OS2KRNL (hidden, system, read-only)\n"
    "on the boot drive, and \\TCPIP\\DLL\\FTPAPI.DLL with the FTP library. Programs find the\n"
    "system through OS2_SYSTEM=DIR.\n"
    "\n"
    "Exit codes: 0 done; 1 failed (the system cannot be created or read); 2 wrong command line\n"
    "(nothing done).\n";

using tools::UsageError;

// Reads a decimal number and leaves value untouched on failure. Empty text is refused first, since
// strtoul would return 0 for it with end at the terminator, which looks like success.
bool ParseNumber(const char* text, unsigned& value) {
  if (!*text) return false;
  char* end = nullptr;
  unsigned long n = std::strtoul(text, &end, 10);
  // The range test precedes the narrowing cast: where unsigned long has 64 bits, 4294967296 would
  // otherwise turn into 0.
  if (*end != '\0' || n > 0xFFFFFFFFul) return false;
  value = static_cast<unsigned>(n);
  return true;
}

// This list and the chain of branches in Create must name the same options. One missing here is
// refused as unknown before its branch is reached; one without a branch takes its value and is
// then refused by the last else.
bool TakesAValue(const std::string& option) {
  static const char* const options[] = {"--boot",     "--drive",    "--os",    "--fixpak", "--fpk",
                                        "--pci",      "--module",   "--inuse", "--fill",   "--noread",
                                        "--nodelete", "--nocreate", "--attrib", "--crash-at-write",
                                        "--fail-at-write", "--count-writes"};
  for (const char* o : options)
    if (option == o) return true;
  return false;
}

// Gets the arguments after the command word; options and the directory may come in any order.
// Values of the wrong form end in UsageError here, while those CreateSystem turns down, such as an
// unknown OS level or a drive given twice, end in Fail. Repeatable options are collected in order,
// and for the others the last one given wins.
int Create(int argc, char** argv) {
  os2sys::CreateOptions options;
  bool haveRoot = false;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves i on to the value, so that the loop does not read it again as an option or directory.
    // Returns null when the option is the last argument.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--installed") {
      options.installed = true;
    } else if (arg == "--ftp") {
      options.ftp = true;
    } else if (arg == "--no-ftp") {
      options.ftp = false;
    } else if (arg == "--host-rexx") {
      options.hostRexx = true;
    } else if (arg == "--force") {
      options.force = true;
    } else if (arg.rfind("--", 0) == 0) {
      // Checked before a value is fetched, so a misspelt option at the end is reported as unknown
      // and not as lacking a value.
      if (!TakesAValue(arg)) return UsageError("unknown option " + arg);
      if (!(v = value())) return UsageError(arg + " needs a value");
      if (arg == "--boot") {
        // Accepts "C" and "C:". Whether the character is a letter, and its case, is left to
        // CreateSystem.
        if (std::strlen(v) != 1 && !(std::strlen(v) == 2 && v[1] == ':'))
          return UsageError("--boot needs a drive letter");
        options.boot = v[0];
      } else if (arg == "--drive") {
        // "D" alone keeps the default "host", and "D=500" sets free to "500". "D=" is refused for
        // its missing number and "DD" because its second character is not '='. The text after '='
        // is checked in CreateSystem.
        os2sys::DriveOption d;
        std::string text = v;
        if (text.empty() || (text.size() > 1 && text[1] != '=')) return UsageError("--drive needs X or X=MB");
        d.letter = text[0];
        if (text.size() > 2) d.free = text.substr(2);
        else if (text.size() == 2) return UsageError("--drive X= needs a number of megabytes");
        options.drives.push_back(d);
      } else if (arg == "--os") {
        options.os = v;
      } else if (arg == "--fixpak") {
        // Writes straight into the options, so the default of 15 stays when --fixpak is absent.
        // The limit of 999 is checked in CreateSystem.
        if (!ParseNumber(v, options.fixpak)) return UsageError("--fixpak needs a number");
      } else if (arg == "--fpk") {
        unsigned n;
        if (!ParseNumber(v, n)) return UsageError("--fpk needs a number");
        // Setting the optional is itself the request to write SYSLEVEL.FPK, so 0 is a usable
        // number here.
        options.fpk = n;
      } else if (arg == "--pci") {
        options.pci.push_back(v);
      } else if (arg == "--module") {
        options.modules.push_back(v);
      } else if (arg == "--inuse") {
        options.inUse.push_back(v);
      } else if (arg == "--fill") {
        options.fill.push_back(v);
      } else if (arg == "--noread") {
        options.noRead.push_back(v);
      } else if (arg == "--nodelete") {
        options.noDelete.push_back(v);
      } else if (arg == "--nocreate") {
        options.noCreate.push_back(v);
      } else if (arg == "--crash-at-write" || arg == "--fail-at-write") {
        unsigned n;
        // Writes are counted from 1, so 0 could not name one. Both options share this check, and
        // the conditional below picks the field to fill.
        if (!ParseNumber(v, n) || n == 0) return UsageError(arg + " needs a number from 1");
        (arg == "--crash-at-write" ? options.crashAtWrite : options.failAtWrite) = n;
      } else if (arg == "--count-writes") {
        options.countWrites = v;
      } else if (arg == "--attrib") {
        options.attributes.push_back(v);
      } else {
        // Reached when TakesAValue lists an option that has no branch above.
        return UsageError("unknown option " + arg);
      }
    } else if (!haveRoot) {
      // The first argument without leading dashes is the root, and a second one is an error.
      options.root = arg;
      haveRoot = true;
    } else {
      return UsageError("one directory only: " + arg);
    }
  }
  // Tested after the loop, so a mistake in an option is reported ahead of a missing directory.
  if (!haveRoot) return UsageError("create needs a directory");
  std::string error;
  if (!os2sys::CreateSystem(options, error)) return tools::Fail(error);
  return 0;
}

// A directory on the command line wins over OS2_SYSTEM, which is consulted when no argument is
// given. Two or more arguments, or none with the variable unset, are a usage error.
int Show(int argc, char** argv) {
  std::string root;
  if (argc == 1) {
    root = argv[0];
  } else if (argc == 0 && std::getenv("OS2_SYSTEM")) {
    root = std::getenv("OS2_SYSTEM");
  } else {
    return UsageError("show needs one directory");
  }
  std::string out, error;
  if (!os2sys::ShowSystem(root, out, error)) return tools::Fail(error);
  // Writes by length, so the text goes out as ShowSystem built it, with no line end added.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if OS2SYS_WITH_WPS
  // Runs ahead of the command dispatch, so that what it registers is in place when create or show
  // does its work.
  os2::wps::RegisterWithSystemTools();
#endif
  // Comes before the first call that can print a message or report an error.
  tools::SetToolName("os2sys");
  const std::vector<std::string> args(argv + 1, argv + argc);
  // A filled result means help or version was asked for and holds the exit code; an empty one lets
  // the command run.
  if (auto answered = tools::AnswerHelpOrVersion(UsageText, args)) return *answered;
  if (args.empty()) return UsageError("missing command (create or show)");
  const std::string& command = args[0];
  // The plain word "help" is answered as if "--help" had been given. The dereference relies on
  // that option yielding a result.
  if (command == "help") return *tools::AnswerHelpOrVersion(UsageText, {"--help"});
  // Skips the program name and the command word. args is not empty at this point, so argc is at
  // least 2 and the count passed on cannot be negative.
  if (command == "create") return Create(argc - 2, argv + 2);
  if (command == "show") return Show(argc - 2, argv + 2);
  return UsageError("unknown command " + command);
}
