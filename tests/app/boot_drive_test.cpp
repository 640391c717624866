// Start-up services against emulated systems made by os2sys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "os2/bsedos.h"
#include "os2/emu/system.h"
#include "package/variables.h"
#include "tests/e2e/harness.h"

namespace {

// Each call of UseSystem creates its system in a new numbered directory, so one test can switch
// systems without meeting files of the previous one.
class StartupServicesTest : public ::testing::Test {
 protected:
  // Opens a fresh system made with the given os2sys options.
  bool UseSystem(const std::vector<std::string>& options) {
    const e2e::fs::path root = dir_ / ("system" + std::to_string(systems_++));
    return e2e::CreateSystem(root, options) && os2::emu::OpenSystem(root);
  }
  void TearDown() override { os2::emu::CloseSystem(); }

  e2e::TempDir dir_;
  int systems_ = 0;
};

TEST_F(StartupServicesTest, BootedFromDriveDEveryDriveBoundPathLiesOnD) {
  ASSERT_TRUE(UseSystem({"--boot", "D", "--drive", "C=100", "--drive", "D=100"}));
  std::strcpy(InstallPath, "C:\\A\\B");  // header field 3, a multi-level root
  ASSERT_EQ(PatchBootDrive(), static_cast<APIRET>(NO_ERROR));
  EXPECT_STREQ(ConfigSysPath, "D:\\CONFIG.SYS");
  EXPECT_STREQ(ConfigBackupPath, "D:\\CONFIG.GWQ");
  EXPECT_STREQ(InstallLogPath, "D:\\OS2\\INSTALL\\TVINST.LOG");
  EXPECT_STREQ(ProductMarkerPath, "D:\\OS2\\DRIVERS\\VANTROS\\GRAPHICS.BPD");
  EXPECT_STREQ(InstallPath, "D:\\A\\B");  // only the first character changes
  EXPECT_STREQ(BootDrive, "D");
  // %WINPATH% still names drive C, which shows that the patch leaves it alone. The expanded text
  // belongs to the caller and is released with free.
  char* root = ExpandVariables("%BOOTDRIVE%:\\ %INSTALLPATH% %WINPATH%");
  EXPECT_STREQ(root, "D:\\ D:\\A\\B C:\\OS2\\MDOS\\WINOS2");
  std::free(root);

  ASSERT_EQ(ChangeToBootRoot(), static_cast<APIRET>(NO_ERROR));
  ULONG disk = 0, logical = 0;
  DosQueryCurrentDisk(&disk, &logical);
  // Drives are numbered from A = 1, so D is 4.
  EXPECT_EQ(disk, 4u);
  EXPECT_EQ(os2::emu::CurrentDirectory('D'), "D:\\");

  // Back to drive C for the other tests of this process.
  ASSERT_TRUE(UseSystem({}));
  PatchBootDrive();
  EXPECT_STREQ(ConfigSysPath, "C:\\CONFIG.SYS");
  // Patching replaces just the drive letter and would leave C:\A\B here, so the path is put back
  // by hand.
  std::strcpy(InstallPath, "C:\\");
}

TEST_F(StartupServicesTest, FreeMegabytesReportsWholeMegabytesAndZeroForNoDrive) {
  ASSERT_TRUE(UseSystem({"--drive", "C=14", "--drive", "E=2048"}));
  // The argument is a drive number: 3 is C, 5 is E and 26 is Z.
  EXPECT_EQ(FreeMegabytes(3), 14u);
  EXPECT_EQ(FreeMegabytes(5), 2048u);
  EXPECT_EQ(FreeMegabytes(4), 0u);  // this system has no D:
  EXPECT_EQ(FreeMegabytes(26), 0u);
}

struct LevelCase {
  const char* what;
  std::vector<std::string> options;
  ULONG expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LevelCase. It makes a case print as its description instead of as raw bytes.
void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.what; }

class QueryOsLevelTest : public StartupServicesTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(QueryOsLevelTest, ReadsVersionAndFixPak) {
  const LevelCase& c = GetParam();
  ASSERT_TRUE(UseSystem(c.options));
  EXPECT_EQ(QueryOsLevel(), c.expected) << c.what;
}

// The expected value holds the FixPak number in the upper 16 bits and the system level in the
// lower ones: FixPak 15 on level 0x40 is 0x000F0040. The two FPK cases are a pair: with FixPak 3
// the FPK number 9 takes its place, with FixPak 5 it is ignored. Without SYSLEVEL.OS2 the upper
// half is 0.
INSTANTIATE_TEST_SUITE_P(
    Levels, QueryOsLevelTest,
    ::testing::Values(
        LevelCase{"Warp 4 FixPak 15", {"--os", "warp4"}, 15u << 16 | 0x40},
        LevelCase{"Warp 3 FixPak 32", {"--os", "warp3", "--fixpak", "32"}, 32u << 16 | 0x30},
        LevelCase{"Warp 4 FixPak 3, FPK 9", {"--os", "warp4", "--fixpak", "3", "--fpk", "9"}, 9u << 16 | 0x40},
        LevelCase{"Warp 4 FixPak 5: FPK not read", {"--os", "warp4", "--fixpak", "5", "--fpk", "9"}, 5u << 16 | 0x40},
        LevelCase{"no SYSLEVEL.OS2", {"--os", "none"}, 0x45u},
        LevelCase{"booted from D", {"--boot", "D", "--os", "warp3", "--fixpak", "40"}, 40u << 16 | 0x30}));

}  // namespace
