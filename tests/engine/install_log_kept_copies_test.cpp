// The install log's lines reach the file one by one, a line the drive has no room for is cut
// off, and the copies kept of replaced files are numbered by file line so that the rollback
// puts each back in its place.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/install_log.h"
#include "engine/install_thread.h"
#include "package/header.h"
#include "tests/engine/emulated_system.h"

namespace {

using records_test::EmulatedSystem;

// The 47 bytes OpenInstallLog writes at the start of a block.
const std::string Head = "[Korvath Gleamwright]\r\n<Version>,7.0\r\n<Start>\r\n";

class KeptCopiesTest : public ::testing::Test {
 protected:
  // The extra settings come through the constructor because the system is a member and is started
  // before SetUp runs.
  explicit KeptCopiesTest(const std::string& extraIni = "") : system(extraIni) {}
  void SetUp() override {
    SelfinstallerHeader.Title = const_cast<char*>("Korvath Gleamwright");
    SelfinstallerHeader.HeaderVersion = const_cast<char*>("7.0");
    LogStream = nullptr;
    LogRolledBack = 0;
    InstallStatus = InstallRunning;
  }
  void TearDown() override {
    // Runs before the member system is destroyed, so the log file is closed while its drive still
    // exists.
    if (LogStream != nullptr) std::fclose(LogStream);
    LogStream = nullptr;
    LogRolledBack = 0;
    InstallStatus = InstallIdle;
  }

  // Reads the file and not LogStream, so it shows only what has really reached the disk.
  std::string LogText() const { return EmulatedSystem::Read(system.OnC("OS2\\INSTALL\\TVINST.LOG")); }
  std::string Read(const std::string& onC) const { return EmulatedSystem::Read(system.OnC(onC)); }
  bool Exists(const std::string& onC) const { return std::filesystem::exists(system.OnC(onC)); }
  void Put(const std::string& onC, const std::string& bytes) { EmulatedSystem::Write(system.OnC(onC), bytes); }

  // What the extraction does for one file: keep the old content, name the file, write it.
  void Install(const std::string& name, const std::string& bytes) {
    const std::string path = "C:\\" + name;
    if (Exists(name)) {
      // The copy comes before the log line and takes the number that line will get. The other
      // order would give it the number of the line after.
      ASSERT_EQ(SaveReplacedFile(path.c_str()), 0) << name;
      std::filesystem::remove(system.OnC(name));
    }
    ASSERT_EQ(LogFileInst(path.c_str()), 0) << name;
    Put(name, bytes);
  }

  EmulatedSystem system;
};

// The log stays open throughout, so each check would fail if a line were still waiting in the
// stream's buffer.
TEST_F(KeptCopiesTest, EachLineIsInTheFileAsSoonAsItIsWritten) {
  ASSERT_EQ(OpenInstallLog("Korvath Gleamwright", "7.0"), 0);
  EXPECT_EQ(LogText(), Head);
  LogNewDir("C:\\GWQ");
  EXPECT_EQ(LogText(), Head + "<NewDir>,C:\\GWQ\r\n");
  LogFileInst("C:\\GWQ\\a.txt");
  EXPECT_EQ(LogText(), Head + "<NewDir>,C:\\GWQ\r\n<FileInst>,C:\\GWQ\\a.txt\r\n");
}

TEST_F(KeptCopiesTest, TheRollbackPutsEachKeptFileBackAndDeletesTheNewOnes) {
  Put("GWQ\\a.txt", "old a");
  Put("OTHER\\a.txt", "old other a");
  ASSERT_EQ(OpenInstallLog("Korvath Gleamwright", "7.0"), 0);
  Install("GWQ\\a.txt", "new a, first");
  Install("GWQ\\new.txt", "new");
  Install("OTHER\\a.txt", "new other a");
  Install("GWQ\\a.txt", "new a, second");  // the same path again: its copy holds "new a, first"
  // 0 is the offset at which the block begins in the log, and the last part is the number of the
  // file line. There is no copy 2, since new.txt replaced nothing.
  EXPECT_EQ(Read("OS2\\INSTALL\\TVINST.SAV\\0\\1"), "old a");
  EXPECT_EQ(Read("OS2\\INSTALL\\TVINST.SAV\\0\\3"), "old other a");
  EXPECT_EQ(Read("OS2\\INSTALL\\TVINST.SAV\\0\\4"), "new a, first");
  std::fclose(LogStream);
  LogStream = nullptr;

  EXPECT_EQ(RemoveLoggedFiles(), 4);
  EXPECT_EQ(Read("GWQ\\a.txt"), "old a");
  EXPECT_EQ(Read("OTHER\\a.txt"), "old other a");
  EXPECT_FALSE(Exists("GWQ\\new.txt"));
  EXPECT_FALSE(Exists("OS2\\INSTALL\\TVINST.SAV"));
}

TEST_F(KeptCopiesTest, CopiesAreNamedAfterTheBlocksOffsetAndTheBlocksOwnFileLines) {
  // 47 bytes of header, 21 for the file line and 7 for the end line make 75, so the new block
  // starts at offset 75 and its copies go to TVINST.SAV\75.
  const std::string earlier = Head + "<FileInst>,C:\\x.txt\r\n<End>\r\n";
  Put("OS2\\INSTALL\\TVINST.LOG", earlier);
  Put("OS2\\INSTALL\\TVINST.SAV\\" + std::to_string(earlier.size()) + "\\1", "stale copy of a cut log");
  Put("x.txt", "old x");
  ASSERT_EQ(OpenInstallLog("Korvath Gleamwright", "7.0"), 0);
  // Opening the log must remove such a leftover, or a rollback could take it for the copy of this
  // block's first file.
  EXPECT_FALSE(Exists("OS2\\INSTALL\\TVINST.SAV\\" + std::to_string(earlier.size()) + "\\1"));
  Install("y.txt", "new y");
  Install("x.txt", "new x");
  EXPECT_EQ(Read("OS2\\INSTALL\\TVINST.SAV\\" + std::to_string(earlier.size()) + "\\2"), "old x");
}

struct EndCase {
  const char* name;
  int status;
  bool copiesStay;
};
// googletest finds this by its name and prints the case's name instead of its raw bytes.
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class EndOfBlock : public KeptCopiesTest, public ::testing::WithParamInterface<EndCase> {};

// Both endings write the End line. The copies go only when the installation has finished; after an
// abort they stay, so the old files can still be put back.
TEST_P(EndOfBlock, OnlyAFinishedInstallationRemovesItsCopies) {
  Put("x.txt", "old x");
  ASSERT_EQ(OpenInstallLog("Korvath Gleamwright", "7.0"), 0);
  Install("x.txt", "new x");
  InstallStatus = GetParam().status;
  EndInstallLog();
  EXPECT_EQ(LogText(), Head + "<FileInst>,C:\\x.txt\r\n<End>\r\n");
  EXPECT_EQ(Exists("OS2\\INSTALL\\TVINST.SAV\\0\\1"), GetParam().copiesStay);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndOfBlock,
                         ::testing::Values(EndCase{"finished", InstallFinished, false},
                                           EndCase{"abandoned_files_kept", InstallAborted, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The drive takes the block header and ten bytes more.
class FullDriveTest : public KeptCopiesTest {
 protected:
  // 47 bytes for the header and 10 more make a limit of 57.
  FullDriveTest() : KeptCopiesTest("[faults]\nfill_after.C = " + std::to_string(Head.size() + 10) + "\n") {}
};

TEST_F(FullDriveTest, ALineWithoutRoomIsCutOffAndNoLineFollows) {
  ASSERT_EQ(OpenInstallLog("Korvath Gleamwright", "7.0"), 0);
  EXPECT_EQ(LogWriteFailed, 0);
  // The line needs 28 bytes and only 10 are free, so a part of it could be written. The log must
  // be cut back to its last whole line.
  EXPECT_EQ(LogFileInst("C:\\GWQ\\torn.txt"), 1);
  EXPECT_EQ(LogWriteFailed, 1);
  EXPECT_EQ(LogText(), Head);
  EXPECT_EQ(LogNewDir("C"), 1);  // it would fit, but follows a lost line
  EndInstallLog();
  // The End line has 7 bytes, fewer than the ten allowed past the header, and still must not
  // appear after a lost line.
  EXPECT_EQ(LogText(), Head);
}

TEST_F(FullDriveTest, ACopyWithoutRoomIsNotLeftBehind) {
  Put("x.txt", std::string(100, 'x'));
  ASSERT_EQ(OpenInstallLog("Korvath Gleamwright", "7.0"), 0);
  // The 100 bytes do not fit either. A partial copy has to be removed, because a rollback would
  // put it back as the whole file; the original stays untouched.
  EXPECT_EQ(SaveReplacedFile("C:\\x.txt"), 1);
  EXPECT_FALSE(Exists("OS2\\INSTALL\\TVINST.SAV\\0\\1"));
  EXPECT_EQ(Read("x.txt"), std::string(100, 'x'));
}

}  // namespace
