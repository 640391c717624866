// The install log on a boot drive that fills up during the installation: each line is on disk
// as soon as it is written, a line that does not fit is cut off whole, and the installation then
// ends as a failed one whose rollback removes every file the log names. The product directory
// is on drive D; drive C takes the support files, the log and the files below the installation
// root (C:\OS2\...), in an order the test follows write by write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/install_fixture.h"
#include "tests/e2e/leftovers.h"

namespace {

namespace fs = e2e::fs;
using e2e::install::Shown;

const std::string LogFailure = "Could not write to the install log \"C:\\OS2\\INSTALL\\TVINST.LOG\".";

std::string Answer(bool yes) { return yes ? "answer yes\n" : "answer no\n"; }

std::string Installation() { return e2e::install::CustomToProgress("D:\\GWQ", false); }

const fs::path& Installer() { return e2e::install::ProductInstaller(); }

// What the wizard writes to drive C before the progress page: the support files it shows.
std::size_t SupportBytes() {
  std::size_t bytes = 0;
  for (const auto& file : e2e::install::SupportPackage().files) bytes += file.data.size();
  return bytes;
}

// The log's writes of an installation that goes through, one entry per write: the block's
// three header lines are one write, then one write per extraction line. bytes: what drive C
// takes for the write and, for a file on C, the file's data written after it.
struct Writes {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::size_t> bytes;
  std::vector<std::size_t> dataAfter;
};

// The bytes of the file a "<FileInst>" line on drive C names, 0 for any other line.
std::size_t DataOnC(const std::string& line) {
  const std::string prefix = "<FileInst>,C:\\";
  if (line.rfind(prefix, 0) != 0) return 0;
  return e2e::install::ProductData(line.substr(prefix.size())).size();
}

Writes ExtractionWrites() {
  e2e::TempDir dir;
  const fs::path system = dir / "system";
  Writes writes;
  if (!e2e::CreateSystem(system)) return writes;
  const auto run = e2e::install::Install(Installer(), system, Installation() + e2e::install::FinishLater());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto block = e2e::install::LastBlock(e2e::install::LogLines(system));
  if (block.size() < 3) return writes;
  writes.lines.push_back({block[0], block[1], block[2]});
  for (std::size_t i = 3; i < block.size(); ++i) {
    if (block[i].rfind("<NewDir>", 0) != 0 && block[i].rfind("<FileInst>", 0) != 0) break;
    writes.lines.push_back({block[i]});
  }
  for (const auto& write : writes.lines) {
    std::size_t size = 0;
    for (const std::string& line : write) size += line.size() + 2;
    writes.bytes.push_back(size);
    writes.dataAfter.push_back(DataOnC(write.front()));
  }
  return writes;
}

const Writes& Reference() {
  static const Writes writes = ExtractionWrites();
  return writes;
}

// The drive fills up once `whole` of the log's writes are in and `torn` bytes of the next one.
struct FillCase {
  const char* name;
  std::size_t whole;  // counted from the end when fromEnd
  bool fromEnd;
  std::size_t torn;
  bool remove;  // the answer to the removal question
};
void PrintTo(const FillCase& c, std::ostream* out) { *out << c.name; }

class FullBootDrive : public ::testing::TestWithParam<FillCase> {
 protected:
  e2e::TempDir dir_;
  fs::path system_ = dir_ / "system";
};

TEST_P(FullBootDrive, KeepsEveryWholeLineAndFailsTheInstallation) {
  const FillCase& c = GetParam();
  const Writes& reference = Reference();
  ASSERT_GT(reference.lines.size(), 8u);
  const std::size_t whole = c.fromEnd ? reference.lines.size() - c.whole : c.whole;
  ASSERT_LT(whole, reference.lines.size());
  ASSERT_LT(c.torn, reference.bytes[whole]);
  std::size_t budget = SupportBytes() + c.torn;
  std::vector<std::string> expectedLog;
  for (std::size_t i = 0; i < whole; ++i) {
    budget += reference.bytes[i] + reference.dataAfter[i];
    expectedLog.insert(expectedLog.end(), reference.lines[i].begin(), reference.lines[i].end());
  }
  ASSERT_TRUE(e2e::CreateSystem(system_, {"--fill", "C=" + std::to_string(budget)}));
  const auto configBefore = e2e::ReadDriveFile(system_, "C:\\CONFIG.SYS");
  const auto before = e2e::leftovers::FilesOnDrives(system_);

  const auto run = e2e::install::Install(
      Installer(), system_,
      Installation() + "expect msgbox " + LogFailure + "\nanswer ok\nexpect msgbox " + e2e::install::Corrupt +
          "\nanswer ok\nexpect msgbox Do you wish to delete\n" + Answer(c.remove) + e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(e2e::install::ShownToUser(run),
            (std::vector<Shown>{
                {"msgbox", LogFailure}, {"msgbox", e2e::install::Corrupt}, {"msgbox", e2e::install::DeleteQuestion}}));
  // Every whole line is there, the torn one is not, and nothing came after it: the drive is
  // still full for the removal's end lines.
  const auto log = e2e::install::LogLines(system_);
  EXPECT_EQ(log, expectedLog);
  const auto logged = e2e::leftovers::LoggedFiles(log);
  const auto created = e2e::leftovers::CreatedFiles(before, e2e::leftovers::FilesOnDrives(system_));
  if (c.remove) {
    EXPECT_TRUE(created.empty()) << created.front();
  } else {
    for (const std::string& file : created) EXPECT_EQ(logged.count(file), 1u) << file << " is not in the log";
    EXPECT_EQ(created.size(), logged.size());
  }
  EXPECT_EQ(e2e::ReadDriveFile(system_, "C:\\CONFIG.SYS"), configBefore);
  EXPECT_TRUE(e2e::install::DesktopObjects(system_).empty());
}

INSTANTIATE_TEST_SUITE_P(Budgets, FullBootDrive,
                         ::testing::Values(FillCase{"no_room_for_the_block_header", 0, false, 0, true},
                                           FillCase{"the_block_header_torn", 0, false, 20, true},
                                           FillCase{"the_first_line_finds_the_drive_full", 1, false, 0, true},
                                           FillCase{"the_first_line_torn", 1, false, 9, true},
                                           FillCase{"a_file_line_torn_halfway", 6, false, 12, true},
                                           FillCase{"a_file_line_torn_halfway_files_kept", 6, false, 12, false},
                                           FillCase{"the_last_line_torn", 1, true, 15, true},
                                           FillCase{"the_last_line_torn_files_kept", 1, true, 15, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An installation over an earlier one on a boot drive without room for the new block's first
// lines: the newest block the log holds is the earlier installation's, and the rollback of the
// failed run must leave that installation's files alone (it once deleted them).
TEST(FullBootDriveOverAnEarlierInstallation, TheRollbackLeavesTheEarlierFiles) {
  e2e::TempDir dir;
  const fs::path system = dir / "system";
  ASSERT_TRUE(e2e::CreateSystem(system));
  ASSERT_EQ(e2e::install::Install(Installer(), system, Installation() + e2e::install::FinishLater()).exitCode, 0);
  const auto earlierLog = e2e::install::LogLines(system);
  const auto earlierFiles = e2e::leftovers::LoggedFiles(earlierLog);
  ASSERT_FALSE(earlierFiles.empty());
  e2e::install::AddSystemSetting(system, "faults", "fill_after.C = " + std::to_string(SupportBytes()));

  const auto run = e2e::install::Install(
      Installer(), system,
      Installation() + "expect msgbox " + LogFailure + "\nanswer ok\nexpect msgbox " + e2e::install::Corrupt +
          "\nanswer ok\nexpect msgbox Do you wish to delete\nanswer yes\n" + e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(e2e::install::LogLines(system), earlierLog);
  for (const std::string& file : earlierFiles) EXPECT_TRUE(e2e::DriveFileExists(system, file)) << file << " is gone";
}

// With room for everything the same installation finishes as before.
TEST(RoomyBootDrive, FinishesAndEndsTheBlock) {
  const Writes& reference = Reference();
  std::size_t budget = SupportBytes() + 1000000;
  e2e::TempDir dir;
  const fs::path system = dir / "system";
  ASSERT_TRUE(e2e::CreateSystem(system, {"--fill", "C=" + std::to_string(budget)}));
  const auto run = e2e::install::Install(Installer(), system, Installation() + e2e::install::FinishLater());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(e2e::install::ShownToUser(run).empty());
  const auto log = e2e::install::LogLines(system);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "<End>");
  std::vector<std::string> extraction;
  for (const auto& write : reference.lines) extraction.insert(extraction.end(), write.begin(), write.end());
  ASSERT_GE(log.size(), extraction.size());
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<long>(extraction.size())), extraction);
}

}  // namespace
