// Environment probes: the directory of an earlier installation, the active driver, restart.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/startup.h"
#include "core/install_variables.h"
#include "os2/emu/system.h"
#include "os2/emu/transcript.h"
#include "probe/environment.h"
#include "tests/devices/test_system.h"

namespace {

using testsys::TestSystem;

// Puts the built-in paths on the system's boot drive and the destination back to its start.
void StartRun() {
  // The copy must come before PatchBootDrive: done the other way round, it would put the letter C
  // back, and the cases booting from D or E would not see their own drive in the default.
  std::strcpy(DefaultDestination, "C:\\GWQ");
  PatchBootDrive();
}

struct LogCase {
  const char* name;
  char boot;
  const char* log;  // nullptr: no install log
  const char* expected;
};
// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of the raw
// bytes of the struct.
void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

class PreviousInstallDirectoryTable : public ::testing::TestWithParam<LogCase> {};

TEST_P(PreviousInstallDirectoryTable, ReadsTheLastOptionProgramLine) {
  const LogCase& c = GetParam();
  TestSystem system({}, c.boot);
  if (c.log != nullptr) system.writeBootFile("OS2/INSTALL/TVINST.LOG", c.log);
  // Has to follow the construction of the TestSystem, whose boot drive the built-in paths are
  // patched to.
  StartRun();
  EXPECT_STREQ(PreviousInstallDirectory(), c.expected);
  EXPECT_STREQ(PreviousInstallDirectory(), c.expected) << "a second call gives the same";
}

// Where the log gives no usable line, the expected result is GWQ on the boot drive. In
// only_line_without_line_end that is D:\GWQ and not E:\X, as the unfinished line does not count.
// The directory runs from after the first comma up to the backslash before qvoption.exe, so D:\A,B
// keeps its comma.
INSTANTIATE_TEST_SUITE_P(
    Logs, PreviousInstallDirectoryTable,
    ::testing::Values(
        LogCase{"one_line", 'C', "[GWQ]\r\n<FileInst>,D:\\TOOLS\\GWQ\\qvoption.exe\r\n<End>\r\n", "D:\\TOOLS\\GWQ"},
        LogCase{"two_installations_last_wins", 'C',
                "<FileInst>,C:\\GWQ\\qvoption.exe\r\n<End>\r\n<FileInst>,D:\\GWQ\\qvoption.exe\r\n<End>\r\n",
                "D:\\GWQ"},
        LogCase{"last_line_without_line_end_ignored", 'C',
                "<FileInst>,C:\\GWQ\\qvoption.exe\r\n<FileInst>,D:\\GWQ\\qvoption.exe", "C:\\GWQ"},
        LogCase{"only_line_without_line_end", 'D', "<FileInst>,E:\\X\\qvoption.exe", "D:\\GWQ"},
        LogCase{"capitals_do_not_qualify", 'C', "<FileInst>,D:\\GWQ\\QVOPTION.EXE\r\n<End>\r\n", "C:\\GWQ"},
        LogCase{"other_file_does_not_change_default", 'C', "<FileInst>,D:\\GWQ\\readme.txt\r\n<End>\r\n", "C:\\GWQ"},
        LogCase{"line_must_start_with_angle", 'C', " <FileInst>,D:\\GWQ\\qvoption.exe\r\n<End>\r\n", "C:\\GWQ"},
        LogCase{"no_comma", 'C', "<FileInst> D:\\GWQ\\qvoption.exe\r\n<End>\r\n", "C:\\GWQ"},
        LogCase{"no_backslash_after_comma", 'C', "<FileInst>,qvoption.exe\r\n<End>\r\n", "C:\\GWQ"},
        LogCase{"text_after_first_comma_keeps_later_commas", 'C', "<FileInst>,D:\\A,B\\qvoption.exe\r\n<End>\r\n",
                "D:\\A,B"},
        LogCase{"boot_drive_e_without_log", 'E', nullptr, "E:\\GWQ"},
        LogCase{"boot_drive_e_with_log", 'E', "<FileInst>,F:\\GWQ\\qvoption.exe\n<End>\n", "F:\\GWQ"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tests both sides of the length limit: 3 characters of drive and root plus 397 make 400, which is
// refused, and 3 plus 396 make 399, which is taken whole.
TEST(PreviousInstallDirectory, DirectoryTooLongForTheDestinationKeepsTheDefault) {
  TestSystem system;
  std::string longDir = "D:\\" + std::string(397, 'a');  // 400 characters
  system.writeBootFile("OS2/INSTALL/TVINST.LOG", "<FileInst>," + longDir + "\\qvoption.exe\r\n<End>\r\n");
  StartRun();
  EXPECT_STREQ(PreviousInstallDirectory(), "C:\\GWQ");

  // StartRun is not repeated here, so this also shows that a refused directory does not stop a
  // later one that fits.
  std::string fits = "D:\\" + std::string(396, 'a');  // 399 characters
  system.writeBootFile("OS2/INSTALL/TVINST.LOG", "<FileInst>," + fits + "\\qvoption.exe\r\n<End>\r\n");
  EXPECT_EQ(std::string(PreviousInstallDirectory()), fits);
}

// Each system lives in its own block and is gone before the next is set up. A bare module name and
// a full path in small letters both count as loaded; a module that is only listed as available
// does not.
TEST(IsDriverActive, FollowsTheSystemsLoadedModules) {
  {
    TestSystem system("[modules]\nloaded = GWQPMI\n");
    EXPECT_TRUE(IsDriverActive());
  }
  {
    TestSystem system("[modules]\nloaded = C:\\OS2\\DLL\\gwqpmi.dll\n");
    EXPECT_TRUE(IsDriverActive());
  }
  {
    TestSystem system("[modules]\navailable = GWQPMI\nloaded = PMMERGE\n");
    EXPECT_FALSE(IsDriverActive());
  }
}

TEST(RebootSystem, RecordsTheRequestAndTheHostGoesOn) {
  TestSystem system;
  std::filesystem::path transcript = system.root() / "transcript.jsonl";
  os2::emu::SetTranscriptFile(transcript);
  EXPECT_EQ(RebootSystem(), 0u);
  EXPECT_EQ(RebootSystem(), 0u);
  // The transcript file is set through a free function and not through the TestSystem, so the test
  // takes the setting back itself before it reads the file.
  os2::emu::SetTranscriptFile({});

  std::ifstream in(transcript);
  std::stringstream text;
  text << in.rdbuf();
  // Comparing the whole text shows that each call adds exactly one line and that nothing else is
  // recorded.
  EXPECT_EQ(text.str(), "{\"event\":\"restart\"}\n{\"event\":\"restart\"}\n");
  // The default of 0 makes a missing counter fail the check.
  EXPECT_EQ(os2::emu::ReadSystemIni().getInt("state", "restarts", 0), 2);
}

}  // namespace
