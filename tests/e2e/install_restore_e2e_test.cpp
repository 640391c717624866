// Rolling back an installation over files that were there before puts those files back, with
// their content, attributes and time stamps, and deletes only what the installation added; the
// install log keeps its format. A finished installation leaves no kept copies behind.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/install_fixture.h"
#include "tests/e2e/leftovers.h"

namespace {

namespace fs = e2e::fs;
using e2e::install::Shown;
using e2e::leftovers::Date;
using e2e::leftovers::Time;

using e2e::install::Corrupt;
using e2e::install::DeleteQuestion;
using e2e::install::UserAborted;

std::time_t Older() { return e2e::install::LocalTime(2020, 2, 3, 4, 5, 6); }

std::string Answer(bool yes) { return yes ? "answer yes\n" : "answer no\n"; }

// A file of the earlier installation: where, what, and its OS/2 status.
struct EarlierFile {
  std::string path;
  std::string archived;  // the product file that replaces it
  std::string data;
  ULONG attributes;
  FDATE created;
  FDATE written;
};

const std::vector<EarlierFile>& Earlier() {
  static const std::vector<EarlierFile> files = {
      {"C:\\OS2\\gwqtest.sys", "OS2\\gwqtest.sys", "old driver", FILE_SYSTEM | FILE_READONLY, Date(2019, 3, 4),
       Date(2020, 1, 2)},
      {"C:\\GWQ\\readme.txt", "USERDIR\\readme.txt", "old readme\r\n", FILE_READONLY | FILE_HIDDEN | FILE_ARCHIVED,
       Date(2018, 7, 8), Date(2020, 2, 3)},
      {"C:\\GWQ\\tool.exe", "USERDIR\\tool.exe", "old tool", FILE_ARCHIVED, Date(2020, 2, 3), Date(2020, 2, 3)},
  };
  return files;
}

void PlaceEarlier(const fs::path& system) {
  for (const EarlierFile& file : Earlier()) {
    ASSERT_TRUE(e2e::WriteDriveFile(system, file.path, file.data)) << file.path;
    e2e::leftovers::SetStatus(system, file.path, file.attributes, file.created, Time(9, 10, 12), file.written,
                              Time(11, 12, 14));
  }
}

std::uint16_t Bits(FDATE d) { return static_cast<std::uint16_t>(d.year << 9 | d.month << 5 | d.day); }
std::uint16_t Bits(FTIME t) { return static_cast<std::uint16_t>(t.hours << 11 | t.minutes << 5 | t.twosecs); }

// The file is back as it was: content, attributes, creation and last-write time. (Its last
// access is the copy's, which reading it for the copy may have moved.)
void ExpectEarlier(const fs::path& system, const EarlierFile& file) {
  EXPECT_EQ(e2e::ReadDriveFile(system, file.path), file.data) << file.path;
  const auto status = e2e::leftovers::Status(system, file.path);
  ASSERT_TRUE(status.has_value()) << file.path;
  EXPECT_EQ(status->attrFile, file.attributes) << file.path;
  EXPECT_EQ(Bits(status->fdateCreation), Bits(file.created)) << file.path;
  EXPECT_EQ(Bits(status->ftimeCreation), Bits(Time(9, 10, 12))) << file.path;
  EXPECT_EQ(Bits(status->fdateLastWrite), Bits(file.written)) << file.path;
  EXPECT_EQ(Bits(status->ftimeLastWrite), Bits(Time(11, 12, 14))) << file.path;
}

bool Replaced(const std::string& path, const std::vector<std::string>& extraction) {
  for (const std::string& line : extraction)
    if (line == "<FileInst>," + path) return true;
  return false;
}

// The extraction lines of an express installation over the earlier one: C:\GWQ exists.
std::vector<std::string> ExtractionOverEarlier() {
  auto lines = e2e::install::FreshExpressExtraction();
  lines.erase(std::find(lines.begin(), lines.end(), "<NewDir>,C:\\GWQ"));
  return lines;
}

class OverEarlier : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(e2e::install::ProductInstaller().empty());
    ASSERT_TRUE(e2e::CreateSystem(system_));
    PlaceEarlier(system_);
  }
  e2e::TempDir dir_;
  fs::path system_ = dir_ / "system";
};

// "Exit Installation" once N file blocks are handled (block N is still extracted).
struct ExitCase {
  const char* name;
  int blocks;
  std::size_t logged;  // extraction lines by then
  bool remove;
};
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class ExitOverEarlier : public OverEarlier, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitOverEarlier, TheRemovalPutsTheEarlierFilesBack) {
  const ExitCase& c = GetParam();
  const auto run = e2e::install::Install(e2e::install::ProductInstaller(), system_,
                                         e2e::install::ExpressToProgress() + "after progress " +
                                             std::to_string(c.blocks) + "\nclick 258\nexpect msgbox " + UserAborted +
                                             "\nanswer ok\nexpect msgbox Do you wish to delete\n" + Answer(c.remove) +
                                             e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(e2e::install::ShownToUser(run), (std::vector<Shown>{{"msgbox", UserAborted}, {"msgbox", DeleteQuestion}}));
  // The log's lines are those of any abandoned installation.
  const auto all = ExtractionOverEarlier();
  ASSERT_LE(c.logged, all.size());
  const std::vector<std::string> extraction(all.begin(), all.begin() + static_cast<long>(c.logged));
  std::vector<std::string> expected = {"[Test Product]", "<Version>,1.0", "<Start>"};
  expected.insert(expected.end(), extraction.begin(), extraction.end());
  if (c.remove) expected.push_back("<Removed>");
  expected.push_back("<End>");
  EXPECT_EQ(e2e::install::LogLines(system_), expected);

  std::map<std::string, std::string> keptContents;
  for (const EarlierFile& file : Earlier()) {
    if (c.remove || !Replaced(file.path, extraction)) {
      ExpectEarlier(system_, file);
    } else {
      e2e::install::ExpectAsPacked(system_, file.archived, file.path);
      keptContents[file.data] = file.path;
    }
  }
  for (const std::string& line : extraction) {
    const std::string path = line.substr(line.find(',') + 1);
    bool earlier = false;
    for (const EarlierFile& file : Earlier()) earlier = earlier || file.path == path;
    if (line.rfind("<FileInst>", 0) == 0 && !earlier) {
      EXPECT_EQ(e2e::DriveFileExists(system_, path), !c.remove) << path;
    }
  }
  // After a removal nothing is kept; when the files stay, the old contents stay kept.
  const auto kept = e2e::leftovers::KeptCopies(system_);
  if (c.remove) {
    EXPECT_TRUE(kept.empty());
  } else {
    ASSERT_EQ(kept.size(), 1u);
    std::map<std::string, std::string> found;
    for (const auto& [name, data] : kept.begin()->second) found[data] = name;
    EXPECT_EQ(found.size(), keptContents.size());
    for (const auto& [data, path] : keptContents) EXPECT_EQ(found.count(data), 1u) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Exits, ExitOverEarlier,
                         // Block 6 is OS2\gwqtest.sys, 9 the DLL, 15 the last (tool.exe).
                         ::testing::Values(ExitCase{"after_9_files_removed", 9, 7, true},
                                           ExitCase{"during_the_last_file_removed", 15, 13, true},
                                           ExitCase{"during_the_last_file_kept", 15, 13, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverEarlier, AFinishedInstallationKeepsNoCopies) {
  const auto run = e2e::install::Install(e2e::install::ProductInstaller(), system_,
                                         e2e::install::ExpressToProgress() + e2e::install::FinishLater());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(e2e::install::ShownToUser(run).empty());
  for (const EarlierFile& file : Earlier()) e2e::install::ExpectAsPacked(system_, file.archived, file.path);
  EXPECT_TRUE(e2e::leftovers::KeptCopies(system_).empty());
  EXPECT_FALSE(e2e::DriveFileExists(system_, "C:\\OS2\\INSTALL\\TVINST.SAV"));
  EXPECT_EQ(e2e::install::LogLines(system_).back(), "<End>");
}

// The write of the block's end line fails (the last write to the log, found in a counted
// run): a block without its end line looks unfinished to every reader, so its copies stay
// (they were once removed, leaving a block that looked unfinished with nothing to restore).
// The fault counts the log's writes alone: the run's count of all writes moves by one or two
// with the clock's seconds, the log's does not.
TEST_F(OverEarlier, ABlockWhoseEndLineFailedKeepsItsCopies) {
  e2e::TempDir referenceDir;
  const fs::path reference = referenceDir / "system";
  ASSERT_TRUE(e2e::RunProcess({"/bin/cp", "-a", system_.string(), reference.string()}).exitCode == 0);
  e2e::install::AddSystemSetting(reference, "faults", "count_writes = writes.txt");
  const std::string answers = e2e::install::ExpressToProgress() + e2e::install::FinishLater();
  ASSERT_EQ(e2e::install::Install(e2e::install::ProductInstaller(), reference, answers).exitCode, 0);
  std::istringstream trace(e2e::ReadFile(reference / "writes.txt").value_or(""));
  const std::string logPath = "C:\\OS2\\INSTALL\\TVINST.LOG";
  int logWrites = 0, lastLogWrite = 0;
  for (std::string line; std::getline(trace, line);) {
    std::istringstream fields(line);
    std::string pid, number, kind, what;
    fields >> pid >> number >> kind >> what;
    if (what != logPath) continue;
    ++logWrites;
    if (kind == "write") lastLogWrite = logWrites;
  }
  ASSERT_NE(lastLogWrite, 0);
  e2e::install::AddSystemSetting(system_, "faults", "writes_to = " + logPath);
  e2e::install::AddSystemSetting(system_, "faults", "fail_at_write = " + std::to_string(lastLogWrite));

  const auto run = e2e::install::Install(e2e::install::ProductInstaller(), system_, answers);

  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto log = e2e::install::LogLines(system_);
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back(), "<End>");
  const auto kept = e2e::leftovers::KeptCopies(system_);
  ASSERT_EQ(kept.size(), 1u);
  std::set<std::string> contents;
  for (const auto& [name, data] : kept.begin()->second) contents.insert(data);
  for (const EarlierFile& file : Earlier()) EXPECT_EQ(contents.count(file.data), 1u) << file.path;
}

// The product directory on drive D, the copies on the boot drive: the file comes back by a copy
// (a move cannot cross drives) with its attributes and times all the same.
TEST(OtherDrive, AnEarlierFileComesBackWithItsStatus) {
  e2e::TempDir dir;
  const fs::path system = dir / "system";
  ASSERT_TRUE(e2e::CreateSystem(system));
  const EarlierFile file{"D:\\GWQ\\readme.txt", "USERDIR\\readme.txt",
                         "old readme on D\r\n", FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM,
                         Date(2017, 5, 6),      Date(2019, 8, 9)};
  ASSERT_TRUE(e2e::WriteDriveFile(system, file.path, file.data));
  e2e::leftovers::SetStatus(system, file.path, file.attributes, file.created, Time(9, 10, 12), file.written,
                            Time(11, 12, 14));

  const auto run = e2e::install::Install(
      e2e::install::ProductInstaller(), system,
      e2e::install::CustomToProgress("D:\\GWQ", false) + "after progress 15\nclick 258\nexpect msgbox " + UserAborted +
          "\nanswer ok\nexpect msgbox Do you wish to delete\nanswer yes\n" + e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  ExpectEarlier(system, file);
  EXPECT_FALSE(e2e::DriveFileExists(system, "D:\\GWQ\\docs\\guide.txt"));
  EXPECT_TRUE(e2e::leftovers::KeptCopies(system).empty());
}

// The installer's own earlier installation: a second run that is rolled back leaves the first
// one whole.
TEST(OverAnEarlierRun, RollingBackTheSecondRunLeavesTheFirstInstallationWhole) {
  e2e::TempDir dir;
  const fs::path system = dir / "system";
  ASSERT_TRUE(e2e::CreateSystem(system));
  const auto first = e2e::install::Install(e2e::install::ProductInstaller(), system,
                                           e2e::install::ExpressToProgress() + e2e::install::FinishLater());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const auto firstFiles = e2e::leftovers::FilesOnDrives(system);

  const auto second = e2e::install::Install(
      e2e::install::ProductInstaller(), system,
      e2e::install::ExpressToProgress() + "after progress 15\nclick 258\nexpect msgbox " + UserAborted +
          "\nanswer ok\nexpect msgbox Do you wish to delete\nanswer yes\n" + e2e::install::FinishLater());

  EXPECT_EQ(second.exitCode, 0) << second.err;
  for (const std::string& line : e2e::install::FreshExpressExtraction()) {
    if (line.rfind("<FileInst>", 0) != 0) continue;
    const std::string path = line.substr(line.find(',') + 1);
    std::string archived = path.rfind("C:\\GWQ\\", 0) == 0 ? "USERDIR\\" + path.substr(7) : path.substr(3);
    e2e::install::ExpectAsPacked(system, archived, path);
  }
  EXPECT_EQ(e2e::leftovers::FilesOnDrives(system), firstFiles);
  const auto block = e2e::install::LastBlock(e2e::install::LogLines(system));
  ASSERT_GE(block.size(), 2u);
  EXPECT_EQ(block[block.size() - 2], "<Removed>");
}

// A copy that cannot be kept: the file stays as it is, the installation stops, and the rollback
// removes what came before it.
struct CopyCase {
  const char* name;
  std::vector<std::string> options;  // os2sys create
  bool roomLeft;  // for the removal's end lines (the emulated drive counts what the failed copy wrote)
};
void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.name; }

class CopyCannotBeKept : public ::testing::TestWithParam<CopyCase> {};

const std::string OldModule(200000, 'm');

TEST_P(CopyCannotBeKept, TheFileIsNotReplaced) {
  e2e::TempDir dir;
  const fs::path system = dir / "system";
  ASSERT_TRUE(e2e::CreateSystem(system, GetParam().options));
  e2e::install::PlaceFile(system, "D:\\GWQ\\DLL\\GWQTEST.DLL", OldModule, Older());
  const std::string refused =
      "Could not keep a copy of \"D:\\GWQ\\DLL\\GWQTEST.DLL\" for a rollback; the file was not replaced.";

  const auto run = e2e::install::Install(
      e2e::install::ProductInstaller(), system,
      e2e::install::CustomToProgress("D:\\GWQ", false) + "expect msgbox Could not keep\nanswer ok\nexpect msgbox " +
          Corrupt + "\nanswer ok\nexpect msgbox Do you wish to delete\nanswer yes\n" + e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(e2e::install::ShownToUser(run),
            (std::vector<Shown>{{"msgbox", refused}, {"msgbox", Corrupt}, {"msgbox", DeleteQuestion}}));
  EXPECT_EQ(e2e::ReadDriveFile(system, "D:\\GWQ\\DLL\\GWQTEST.DLL"), OldModule);
  EXPECT_FALSE(e2e::DriveFileExists(system, "C:\\OS2\\gwqtest.sys"));
  EXPECT_TRUE(e2e::leftovers::KeptCopies(system).empty());
  const auto log = e2e::install::LogLines(system);
  EXPECT_EQ(std::count(log.begin(), log.end(), "<FileInst>,D:\\GWQ\\DLL\\GWQTEST.DLL"), 0);
  ASSERT_GE(log.size(), 2u);
  if (GetParam().roomLeft) {
    EXPECT_EQ(log[log.size() - 2], "<Removed>");
  } else {
    EXPECT_EQ(log.back(), "<FileInst>,C:\\OS2\\gwqtest.sys");
  }
}

INSTANTIATE_TEST_SUITE_P(Causes, CopyCannotBeKept,
                         ::testing::Values(
                             // Room for the support files, the files below C:\OS2 and the log, not for the copy.
                             CopyCase{"the_boot_drive_is_full", {"--fill", "C=12000"}, false},
                             CopyCase{"the_old_file_cannot_be_read", {"--noread", "D:\\GWQ\\DLL\\GWQTEST.DLL"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two earlier files of one name in different folders, and one path the package replaces twice:
// each earlier file comes back to its own place, the twice-replaced one with its first content.
TEST(SameNames, EachEarlierFileComesBackToItsPlace) {
  e2e::TempDir dir;
  std::vector<e2e::ArchiveEntry> support;
  for (const auto& file : e2e::install::SupportPackage().files) support.push_back({file.name, file.data});
  const std::vector<e2e::ArchiveEntry> product = {{"USERDIR\\a\\same.txt", "new a, first"},
                                                  {"USERDIR\\b\\same.txt", "new b"},
                                                  {"USERDIR\\a\\same.txt", "new a, second"},
                                                  {"USERDIR\\last.txt", "last"}};
  const fs::path installer =
      e2e::MakeInstaller(dir.path(), e2e::install::ProductHeader(), {{"Support", support}, {"Product", product}});
  ASSERT_FALSE(installer.empty());
  const fs::path system = dir / "system";
  ASSERT_TRUE(e2e::CreateSystem(system, {"--nocreate", "C:\\GWQ\\last.txt"}));
  e2e::install::PlaceFile(system, "C:\\GWQ\\a\\same.txt", "old a", Older());
  e2e::install::PlaceFile(system, "C:\\GWQ\\b\\same.txt", "old b", Older());

  const auto run = e2e::install::Install(
      installer, system,
      e2e::install::ExpressToProgress() + "expect msgbox Could not create\nanswer ok\nexpect msgbox " + Corrupt +
          "\nanswer ok\nexpect msgbox Do you wish to delete\nanswer yes\n" + e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(e2e::install::ShownToUser(run),
            (std::vector<Shown>{{"msgbox", "Could not create destination file \"C:\\GWQ\\last.txt\"."},
                                {"msgbox", Corrupt},
                                {"msgbox", DeleteQuestion}}));
  EXPECT_EQ(e2e::ReadDriveFile(system, "C:\\GWQ\\a\\same.txt"), "old a");
  EXPECT_EQ(e2e::ReadDriveFile(system, "C:\\GWQ\\b\\same.txt"), "old b");
  EXPECT_FALSE(e2e::DriveFileExists(system, "C:\\GWQ\\last.txt"));
  EXPECT_TRUE(e2e::leftovers::KeptCopies(system).empty());
  EXPECT_EQ(e2e::install::LastBlock(e2e::install::LogLines(system)),
            (std::vector<std::string>{"[Test Product]", "<Version>,1.0", "<Start>", "<FileInst>,C:\\GWQ\\a\\same.txt",
                                      "<FileInst>,C:\\GWQ\\b\\same.txt", "<FileInst>,C:\\GWQ\\a\\same.txt",
                                      "<FileInst>,C:\\GWQ\\last.txt", "<Removed>", "<End>"}));
}

}  // namespace
