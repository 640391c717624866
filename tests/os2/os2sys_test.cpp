// os2sys run as a process: create options as a table, show, refusals, help.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "os2/bsedos.h"
#include "os2/emu/ini.h"
#include "os2/emu/system.h"
#include "tests/os2/system_fixture.h"

namespace os2test {
namespace {

// Runs os2sys as a child process and checks what it leaves behind: its exit code and output,
// system.ini, the files on the drives and the emulation opened on the result. Os2sys() starts the
// program through the shell and fills Result, whose code stays -1 when nothing could be started.
// ReadFile() and ReadLevel() take the written files apart without the emulation, so a mistake
// shared by writer and reader would still show. The tests create a system first, then load its
// system.ini or open it, and only then make Dos calls. Each works in its own temporary directory,
// which the fixture closes and deletes.
struct Result {
  int code = -1;
  std::string out;
};

// The arguments reach the shell as they are, so a test must quote backslashes itself. Standard
// error is dropped: out holds standard output only.
Result Os2sys(const std::string& arguments) {
  std::string command = std::string(OS2SYS_PROGRAM) + " " + arguments + " 2>/dev/null";
  Result r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  // The output is read to its end first; closing the pipe earlier could break off a program that
  // is still writing. pclose waits for the child and gives a wait status, not yet an exit code.
  int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Binary mode keeps the CR LF pairs that some tests look for. A file that cannot be opened gives
// an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The level as the installer reads it: the table offset at byte 33, the version byte at table
// offset 3, the FixPak by atoi from the CSD level's fifth character within its 8 characters.
struct Level {
  // -1 stands for a missing or too short file, the same value the table in CreateOptions uses for
  // "no such file".
  int version = -1;
  int fixpak = -1;
};
Level ReadLevel(const fs::path& file) {
  std::string bytes = ReadFile(file);
  Level l;
  // The offset field takes bytes 33 to 36, so 37 bytes are the least that can be read.
  if (bytes.size() < 37) return l;
  uint32_t offset = 0;
  // The offset is stored low byte first, so the loop starts at the highest: bytes 10 01 00 00 give
  // 0x110.
  for (int i = 3; i >= 0; --i) offset = (offset << 8) | static_cast<unsigned char>(bytes[33 + i]);
  // Room for 128 bytes from the offset on also covers the version byte and the 8 characters read
  // below.
  if (offset + 128 > bytes.size()) return l;
  l.version = static_cast<unsigned char>(bytes[offset + 3]);
  // The ninth byte stays zero and ends the string for atoi, even when all 8 characters are filled.
  char csd[9] = {};
  std::memcpy(csd, bytes.data() + offset + 7, 8);
  // For XR_M015 the text from the fifth character is "015", which atoi reads as decimal 15.
  l.fixpak = std::atoi(csd + 4);
  return l;
}

class Os2sysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/os2sys-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
  }
  void TearDown() override {
    // The emulation lets go of the system before its files are deleted.
    os2::emu::CloseSystem();
    std::error_code ec;
    // Entries can be deleted only from a directory the owner may write to and search, so those
    // rights are added throughout before remove_all.
    for (auto& e : fs::recursive_directory_iterator(base_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(base_, ec);
  }
  fs::path base_;
};

// Each row is one command line and the whole state expected from it, so an option that disturbs
// something unrelated fails too. Without --drive there are C and D; with it only the named drives
// exist, and a boot drive not among them is put in front, as in "E=host C=100".
TEST_F(Os2sysTest, CreateOptions) {
  struct Case {
    const char* name;
    const char* options;
    char boot;
    const char* drives;  // letter=setting, as system.ini lists them
    int osVersion;       // -1: no SYSLEVEL.OS2
    int osFixpak;
    int fpkFixpak;  // -1: no SYSLEVEL.FPK
    bool installed;
    bool ftp;
    const char* loaded;  // comma list
    int pciFunctions;    // -1: host
  } cases[] = {
      {"defaults", "", 'C', "C=host D=host", 0x40, 15, -1, false, true, "", 1},
      {"boot D", "--boot D", 'D', "C=host D=host", 0x40, 15, -1, false, true, "", 1},
      {"boot added", "--boot e --drive C=100", 'E', "E=host C=100", 0x40, 15, -1, false, true, "", 1},
      {"warp 3", "--os warp3 --fixpak 32", 'C', "C=host D=host", 0x30, 32, -1, false, true, "", 1},
      {"2.x", "--os 2x --fixpak 0", 'C', "C=host D=host", 0x20, 0, -1, false, true, "", 1},
      {"warp 4.5", "--os warp45 --fixpak 2", 'C', "C=host D=host", 0x45, 2, -1, false, true, "", 1},
      {"no level file", "--os none", 'C', "C=host D=host", -1, -1, -1, false, true, "", 1},
      {"fixpak file", "--fixpak 3 --fpk 9", 'C', "C=host D=host", 0x40, 3, 9, false, true, "", 1},
      {"installed", "--installed --drive C=14", 'C', "C=14", 0x40, 15, -1, true, true, "", 1},
      {"no ftp", "--no-ftp", 'C', "C=host D=host", 0x40, 15, -1, false, false, "", 1},
      {"modules", "--module GWQPMI --module PMMERGE", 'C', "C=host D=host", 0x40, 15, -1, false, true, "GWQPMI,PMMERGE",
       1},
      {"pci none", "--pci none", 'C', "C=host D=host", 0x40, 15, -1, false, true, "", 0},
      {"pci host", "--pci host", 'C', "C=host D=host", 0x40, 15, -1, false, true, "", -1},
      {"two adapters", "--pci 102b:0519:03:00 --pci 5333:8811:03:00:0003", 'C', "C=host D=host", 0x40, 15, -1, false,
       true, "", 2},
      {"drive not ready", "--drive C --drive D=notready --drive E=2.5", 'C', "C=host D=notready E=2.5", 0x40, 15, -1,
       false, true, "", 1},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path root = base_ / ("sys" + std::to_string(index++));
    Result r = Os2sys("create " + root.string() + " " + c.options);
    ASSERT_EQ(r.code, 0);
    os2::emu::IniFile ini;
    ASSERT_TRUE(ini.load(root / "system.ini"));
    // The letter is stored in upper case, also for "--boot e".
    EXPECT_EQ(ini.getString("system", "boot"), std::string(1, c.boot));
    std::string drives;
    // The entries are joined in file order, so the comparison covers their order as well as their
    // settings.
    for (const auto& [k, v] : ini.entries("drives")) drives += (drives.empty() ? "" : " ") + k + "=" + v;
    EXPECT_EQ(drives, c.drives);
    fs::path bootDir = root / "drives" / std::string(1, c.boot);
    Level os2 = ReadLevel(bootDir / "OS2/INSTALL/SYSLEVEL.OS2");
    EXPECT_EQ(os2.version, c.osVersion);
    EXPECT_EQ(os2.fixpak, c.osFixpak);
    // A missing file reads as -1, so this one comparison also checks that SYSLEVEL.FPK exists only
    // when asked for.
    EXPECT_EQ(ReadLevel(bootDir / "OS2/INSTALL/SYSLEVEL.FPK").fixpak, c.fpkFixpak);
    // The directory is there even with "--os none", which leaves out the level file alone.
    EXPECT_TRUE(fs::is_directory(bootDir / "OS2/INSTALL"));
    EXPECT_EQ(fs::exists(bootDir / "OS2/DRIVERS/VANTROS/GRAPHICS.BPD"), c.installed);
    EXPECT_EQ(!ini.getAll("modules", "available").empty(), c.ftp);
    std::string loaded;
    for (const std::string& m : ini.getAll("modules", "loaded")) loaded += (loaded.empty() ? "" : ",") + m;
    EXPECT_EQ(loaded, c.loaded);
    // With the host's devices there is a flag in place of function entries, so -1 cannot be
    // compared as a count.
    if (c.pciFunctions < 0) EXPECT_TRUE(ini.getBool("pci", "host", false));
    else EXPECT_EQ(ini.getAll("pci", "function").size(), size_t(c.pciFunctions));

    // CONFIG.SYS on the boot drive, a small Warp 4 one with CR LF lines naming the boot drive.
    std::string config = ReadFile(bootDir / "CONFIG.SYS");
    // The search puts CR LF in front of each text, so it matches only at the start of a line and
    // only after a proper line end.
    for (const std::string& line :
         {"LIBPATH=.;" + std::string(1, c.boot) + ":\\OS2\\DLL;", "SET PATH=" + std::string(1, c.boot) + ":\\OS2;",
          "SET DPATH=" + std::string(1, c.boot) + ":\\OS2;", "DEVICE=" + std::string(1, c.boot) + ":\\OS2\\BOOT\\"})
      EXPECT_NE(config.find("\r\n" + line), std::string::npos) << line;
    // Two LF in a row would be an empty line that lacks its CR.
    EXPECT_EQ(config.find("\n\n"), std::string::npos);
    // No path may still name C when the system boots from another drive.
    if (c.boot != 'C') {
      EXPECT_EQ(config.find("C:\\"), std::string::npos);
    }

    // The emulation reads what os2sys wrote.
    ASSERT_TRUE(os2::emu::OpenSystem(root));
    ULONG boot;
    ASSERT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &boot, sizeof boot), NO_ERROR);
    // OS/2 counts drives from 1 for A: C is 3 and E is 5.
    EXPECT_EQ(boot, ULONG(c.boot - 'A' + 1));
    HMODULE h;
    // The module loads exactly when system.ini lists it as available, so both outcomes are checked
    // in one line.
    EXPECT_EQ(DosLoadModule(nullptr, 0, "FTPAPI", &h) == NO_ERROR, c.ftp);
    FILESTATUS3 s;
    ASSERT_EQ(DosQueryPathInfo((std::string(1, c.boot) + ":\\OS2LDR").c_str(), FIL_STANDARD, &s, sizeof s), NO_ERROR);
    EXPECT_EQ(s.attrFile, ULONG(FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM));
  }
}

TEST_F(Os2sysTest, PciValuesBecomeConfigurationSpace) {
  fs::path root = base_ / "pci";
  ASSERT_EQ(Os2sys("create " + root.string() + " --pci 102B:0519:03:80:0003").code, 0);
  os2::emu::IniFile ini;
  ini.load(root / "system.ini");
  std::string f = ini.getString("pci", "function");
  // vendor 102b, device 0519, command 0003, class code: sub-class 80 at 0x0A, base class 03 at 0x0B.
  ASSERT_EQ(f.size(), 8u + 128u);
  // The value starts with the 8 characters of the function's address and a space; 64 bytes of
  // configuration space follow as 128 hex digits.
  EXPECT_EQ(f.substr(0, 8), "00:02.0 ");
  std::string config = f.substr(8);
  // Each 16-bit field is stored low byte first: 102b becomes 2b10, 0519 becomes 1905 and 0003
  // becomes 0300.
  EXPECT_EQ(config.substr(0, 12), "2b1019050300");
  // Two digits stand for a byte, so offset 0x0A starts at digit 20.
  EXPECT_EQ(config.substr(0x0A * 2, 4), "8003");
  Result d = Os2sys("create " + (base_ / "default").string());
  ASSERT_EQ(d.code, 0);
  ini.load(base_ / "default" / "system.ini");
  // Without --pci one function is written all the same. Read as above, it has vendor 1234, device
  // 1111 and command 0007.
  EXPECT_EQ(ini.getString("pci", "function").substr(8, 12), "341211110700");
}

TEST_F(Os2sysTest, FreeSpaceFiguresReachTheEmulation) {
  fs::path root = base_ / "space";
  ASSERT_EQ(Os2sys("create " + root.string() + " --drive C=14 --drive D=15.5 --fill D=10").code, 0);
  ASSERT_TRUE(os2::emu::OpenSystem(root));
  FSALLOCATE a;
  // Drive 3 is C and drive 4 is D.
  ASSERT_EQ(DosQueryFSInfo(3, FSIL_ALLOC, &a, sizeof a), NO_ERROR);
  EXPECT_EQ(ULONG(double(a.cUnitAvail) * a.cSectorUnit * a.cbSector / 1048576.0), 14u);
  ASSERT_EQ(DosQueryFSInfo(4, FSIL_ALLOC, &a, sizeof a), NO_ERROR);
  // Units times sectors times bytes gives the free space, worked out in double so that the product
  // cannot wrap. The cast cuts 15.5 MB down to 15.
  EXPECT_EQ(ULONG(double(a.cUnitAvail) * a.cSectorUnit * a.cbSector / 1048576.0), 15u);
  // Of the 100 asked for, only the 10 set by --fill are granted.
  EXPECT_EQ(os2::emu::TakeWriteBudget('D', 100), 10u);
}

TEST_F(Os2sysTest, RefusalsAndHelp) {
  // Code 2 goes with a command line that cannot be read: no command, an unknown option, a missing
  // operand or a FixPak that is no number. Code 1 goes with a readable one whose content is
  // refused, such as drive D given twice in different case, or a directory without a system.
  struct Case {
    const char* arguments;
    int code;
  } cases[] = {
      {"", 2},
      {"frobnicate", 2},
      {"create", 2},
      {"create DIR --bogus", 2},
      {"create DIR --boot", 2},
      {"create DIR --fixpak x", 2},
      {"create DIR --os warp5", 1},
      {"create DIR --drive 1=3", 1},
      {"create DIR --drive D=lots", 1},
      {"create DIR --drive D --drive d=5", 1},
      {"create DIR --pci 12:34:03:00", 1},
      {"create DIR --pci none --pci host", 1},
      {"create DIR --fixpak 1000", 1},
      {"create DIR --fill D", 1},
      {"create DIR --attrib C:\\CONFIG.SYS=RX", 1},
      {"create DIR --attrib RHS", 1},
      {"show", 2},
      {"show NOWHERE", 1},
  };
  for (const Case& c : cases) {
    std::string arguments = c.arguments;
    // The temporary directory is known only at run time, so the table holds the placeholders DIR
    // and NOWHERE.
    size_t at = arguments.find("DIR");
    if (at != std::string::npos) arguments.replace(at, 3, (base_ / "refused").string());
    at = arguments.find("NOWHERE");
    if (at != std::string::npos) arguments.replace(at, 7, (base_ / "nowhere").string());
    SCOPED_TRACE(arguments);
    EXPECT_EQ(Os2sys(arguments).code, c.code);
  }
  // All refused commands shared this directory, and none of them may leave a system behind.
  EXPECT_FALSE(fs::exists(base_ / "refused" / "system.ini"));

  fs::path root = base_ / "twice";
  ASSERT_EQ(Os2sys("create " + root.string()).code, 0);
  EXPECT_EQ(Os2sys("create " + root.string()).code, 1) << "an existing system is kept";
  // The first system booted from C, so a CONFIG.SYS on D shows that --force really made a new one.
  EXPECT_EQ(Os2sys("create " + root.string() + " --force --boot D").code, 0);
  EXPECT_TRUE(fs::exists(root / "drives/D/CONFIG.SYS"));

  Result help = Os2sys("--help");
  EXPECT_EQ(help.code, 0);
  // Os2sys() drops standard error, so the help must come on standard output to be found here.
  for (const char* option :
       {"--boot", "--drive", "--os", "--fixpak", "--fpk", "--installed", "--ftp", "--no-ftp", "--pci", "--module",
        "--inuse", "--fill", "--noread", "--nodelete", "--nocreate", "--attrib", "--host-rexx", "--force"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST_F(Os2sysTest, AttribGivesFilesOfTheNewSystemTheirWholeAttributeSet) {
  const fs::path root = base_ / "attrib";
  // The single quotes keep the shell from swallowing the backslash. The attribute letters are
  // taken in either case.
  ASSERT_EQ(Os2sys("create " + root.string() + " --attrib 'C:\\CONFIG.SYS=rhs' --attrib 'C:\\OS2LDR=A'").code, 0);
  ASSERT_TRUE(os2::emu::OpenSystem(root));
  FILESTATUS3 status{};
  ASSERT_EQ(DosQueryPathInfo("C:\\CONFIG.SYS", FIL_STANDARD, &status, sizeof status), NO_ERROR);
  EXPECT_EQ(status.attrFile, ULONG(FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM));
  ASSERT_EQ(DosQueryPathInfo("C:\\OS2LDR", FIL_STANDARD, &status, sizeof status), NO_ERROR);
  EXPECT_EQ(status.attrFile, ULONG(FILE_ARCHIVED));  // its default read-only, hidden, system replaced
  os2::emu::CloseSystem();
  // An attribute for a file the new system does not have is an error and not ignored; the next
  // line refuses a directory the same way.
  EXPECT_EQ(Os2sys("create " + (base_ / "missing").string() + " --attrib 'C:\\NONE.SYS=R'").code, 1);
  EXPECT_EQ(Os2sys("create " + (base_ / "directory").string() + " --attrib 'C:\\OS2=H'").code, 1);
}

// The rules go in after the system is made: os2sys's own writes (attributes, the desktop's
// defaults) are not counted, so even the first write of a later program is reachable.
TEST_F(Os2sysTest, WriteRulesCountTheWritesOfLaterProgramsOnly) {
  const fs::path root = base_ / "rules";
  // If the writes of os2sys itself counted, the crash at write 1 would strike during creation and
  // the exit code could not be 0.
  ASSERT_EQ(Os2sys("create " + root.string() +
                   " --attrib 'C:\\CONFIG.SYS=HSA' --crash-at-write 1 --fail-at-write 2 --count-writes w.txt")
                .code,
            0);
  os2::emu::IniFile ini;
  ASSERT_TRUE(ini.load(root / "system.ini"));
  EXPECT_EQ(ini.getString("faults", "crash_at_write"), "1");
  EXPECT_EQ(ini.getString("faults", "fail_at_write"), "2");
  EXPECT_EQ(ini.getString("faults", "count_writes"), "w.txt");
  // The rule is only stored so far; the count file waits for a later program's writes.
  EXPECT_FALSE(fs::exists(root / "w.txt"));
  // Zero is refused like a word or a missing value, all with the code for an unreadable command
  // line.
  for (const char* bad : {"--crash-at-write 0", "--crash-at-write x", "--fail-at-write", "--count-writes"})
    EXPECT_EQ(Os2sys("create " + (base_ / "refused").string() + " " + bad).code, 2) << bad;
}

TEST_F(Os2sysTest, ShowPrintsDrivesConfigSysAndTheInstallLog) {
  fs::path root = base_ / "show";
  ASSERT_EQ(Os2sys("create " + root.string() + " --boot D --drive C=100 --fpk 9 --module GWQPMI").code, 0);
  Result before = Os2sys("show " + root.string());
  ASSERT_EQ(before.code, 0);
  // D is not among the --drive options and is added as the boot drive. File contents are shown
  // indented by two spaces, and a log that does not exist is reported as absent, with exit code 0.
  for (const char* text : {"Boot drive: D:", "C:  100 MB free (set)", "D:  ", "boot drive",
                           "SYSLEVEL.OS2 version 0x40, CSD level XR_M015 (FixPak 15)",
                           "SYSLEVEL.FPK version 0x40, CSD level XR_M009 (FixPak 9)", "loaded GWQPMI",
                           "CONFIG.SYS (D:\\CONFIG.SYS):\n  IFS=D:\\OS2\\HPFS.IFS",
                           "Desktop objects:", "Install log (D:\\OS2\\INSTALL\\TVINST.LOG):\n  (absent)"})
    EXPECT_NE(before.out.find(text), std::string::npos) << text << "\n" << before.out;
  // Sections come in this order.
  EXPECT_LT(before.out.find("Drives:"), before.out.find("CONFIG.SYS ("));
  EXPECT_LT(before.out.find("CONFIG.SYS ("), before.out.find("Desktop objects:"));
  EXPECT_LT(before.out.find("Desktop objects:"), before.out.find("Install log"));

  // The unnamed stream is closed at the end of this statement, so the log is complete on disk
  // before show runs.
  std::ofstream(root / "drives/D/OS2/INSTALL/TVINST.LOG", std::ios::binary)
      << "[Gleamwright]\r\n<Version>,7.0.0\r\n<Start>\r\n<FileInst>,D:\\GWQ\\qvoption.exe\r\n";
  Result after = Os2sys("show " + root.string());
  // The log is stored with CR LF but printed with LF alone, each line indented by two spaces.
  EXPECT_NE(
      after.out.find("Install log (D:\\OS2\\INSTALL\\TVINST.LOG):\n  [Gleamwright]\n  <Version>,7.0.0\n  <Start>\n"
                     "  <FileInst>,D:\\GWQ\\qvoption.exe\n"),
      std::string::npos)
      << after.out;
}

}  // namespace
}  // namespace os2test
