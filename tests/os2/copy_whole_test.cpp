// DosCopy replaces a file as a whole or not at all, and DosMove keeps the kept attributes.
#include <string>

#include "os2/bsedos.h"
#include "tests/os2/system_fixture.h"

namespace os2test {
namespace {

class CopyWholeTest : public SystemFixture {
 protected:
  ULONG Attributes(const char* path) {
    FILESTATUS3 s{};
    EXPECT_EQ(DosQueryPathInfo(path, FIL_STANDARD, &s, sizeof s), NO_ERROR) << path;
    return s.attrFile;
  }
  void SetAttributes(const char* path, ULONG attributes) {
    FILESTATUS3 s{};
    s.attrFile = attributes;
    ASSERT_EQ(DosSetPathInfo(path, FIL_STANDARD, &s, sizeof s, 0), NO_ERROR);
  }
  // The root holds nothing but the system's own entries: no work file of a copy is left.
  void ExpectNoWorkFileLeft() {
    for (const auto& entry : fs::directory_iterator(Root()))
      EXPECT_TRUE(entry.path().filename() == "system.ini" || entry.path().filename() == "attributes" ||
                  entry.path().filename() == "drives")
          << entry.path();
  }
};

// A drive that fills up during the copy: the target keeps its content and attributes, for every
// budget from nothing to all but the last byte.
TEST_F(CopyWholeTest, AFullDriveLeavesAnExistingTargetAsItWas) {
  const std::string source(70000, 's');  // more than one buffer of the copy
  for (std::size_t budget : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, source.size() - 1}) {
    SCOPED_TRACE(budget);
    Open(std::string(DefaultIni) + "[faults]\nfill_after.C = " + std::to_string(budget) + "\n");
    WriteHost("C/NEW.SYS", source);
    WriteHost("C/CONFIG.SYS", "old content");
    SetAttributes("C:\\CONFIG.SYS", FILE_HIDDEN | FILE_SYSTEM);
    EXPECT_EQ(DosCopy("C:\\NEW.SYS", "C:\\CONFIG.SYS", DCPY_EXISTING), ERROR_DISK_FULL);
    EXPECT_EQ(ReadHost("C/CONFIG.SYS"), "old content");
    EXPECT_EQ(Attributes("C:\\CONFIG.SYS"), ULONG(FILE_HIDDEN | FILE_SYSTEM));
    ExpectNoWorkFileLeft();
  }
  Open(std::string(DefaultIni) + "[faults]\nfill_after.C = " + std::to_string(source.size()) + "\n");
  EXPECT_EQ(DosCopy("C:\\NEW.SYS", "C:\\CONFIG.SYS", DCPY_EXISTING), NO_ERROR);
  EXPECT_EQ(ReadHost("C/CONFIG.SYS"), source);
  EXPECT_EQ(Attributes("C:\\CONFIG.SYS"), ULONG(FILE_ARCHIVED));  // the source's
  ExpectNoWorkFileLeft();
}

TEST_F(CopyWholeTest, ANewTargetIsMadeWholeOrNotAtAll) {
  Open(std::string(DefaultIni) + "[faults]\nfill_after.C = 3\nnocreate = C:\\LOCKED.SYS\n");
  WriteHost("C/SOURCE.SYS", "four");
  EXPECT_EQ(DosCopy("C:\\SOURCE.SYS", "C:\\TARGET.SYS", 0), ERROR_DISK_FULL);
  EXPECT_FALSE(fs::exists(Host("C/TARGET.SYS")));
  EXPECT_EQ(DosCopy("C:\\SOURCE.SYS", "C:\\LOCKED.SYS", 0), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(fs::exists(Host("C/LOCKED.SYS")));
  ExpectNoWorkFileLeft();
  FILEFINDBUF3 found{};
  HDIR dir = HDIR_CREATE;
  ULONG count = 1;
  ASSERT_EQ(DosFindFirst("C:\\*", &dir, FILE_NORMAL, &found, sizeof found, &count, FIL_STANDARD), NO_ERROR);
  EXPECT_STREQ(found.achName, "SOURCE.SYS");
  count = 1;
  EXPECT_EQ(DosFindNext(dir, &found, sizeof found, &count), ERROR_NO_MORE_FILES);
  DosFindClose(dir);
}

TEST_F(CopyWholeTest, ACopiedFileTakesTheSourcesAttributesAndAMovedOneKeepsItsOwn) {
  WriteHost("C/CONFIG.SYS", "config");
  SetAttributes("C:\\CONFIG.SYS", FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM);
  ASSERT_EQ(DosCopy("C:\\CONFIG.SYS", "C:\\CONFIG.GWQ", 0), NO_ERROR);
  EXPECT_EQ(Attributes("C:\\CONFIG.GWQ"), ULONG(FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM));
  SetAttributes("C:\\CONFIG.SYS", FILE_HIDDEN | FILE_SYSTEM);
  ASSERT_EQ(DosMove("C:\\CONFIG.SYS", "C:\\CONFIG.$$O"), NO_ERROR);
  EXPECT_EQ(Attributes("C:\\CONFIG.$$O"), ULONG(FILE_HIDDEN | FILE_SYSTEM));
  // The old name, made again, starts with the defaults.
  WriteHost("C/CONFIG.SYS", "again");
  EXPECT_EQ(Attributes("C:\\CONFIG.SYS"), ULONG(FILE_ARCHIVED));
}

}  // namespace
}  // namespace os2test
