// Installations that do not finish: the user leaves during the extraction, the archive is
// damaged, the drive fills up, the install log cannot be opened. Each shows its messages in
// order and then offers to delete what was copied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "ace/format.h"
#include "tests/e2e/install_fixture.h"

namespace {

namespace fs = e2e::fs;
using e2e::install::Shown;

using e2e::install::Corrupt;
using e2e::install::DeleteQuestion;
using e2e::install::UserAborted;
// The opening lines of a log block; the expected logs below append the extraction lines and
// "<End>" to them.
const std::vector<std::string> BlockStart = {"[Test Product]", "<Version>,1.0", "<Start>"};

std::string Answer(bool yes) { return yes ? "answer yes\n" : "answer no\n"; }

// The archive name of a file an express installation puts at os2Path.
std::string ArchivedName(const std::string& os2Path) {
  // "C:\GWQ\DLL\GWQTEST.DLL" becomes "USERDIR\DLL\GWQTEST.DLL". For a path outside the product
  // directory only "C:\" is cut off, so "C:\OS2\gwqtest.sys" gives "OS2\gwqtest.sys".
  const std::string product = "C:\\GWQ\\";
  if (os2Path.rfind(product, 0) == 0) return "USERDIR\\" + os2Path.substr(product.size());
  return os2Path.substr(3);
}

// "<FileInst>,C:\A" gives "C:\A". Without a comma npos + 1 wraps to 0 and the whole line comes
// back.
std::string AfterComma(const std::string& line) { return line.substr(line.find(',') + 1); }

// Gives each test a newly created system in its own temporary directory, so faults and leftovers
// of one test cannot reach the next.
class Unfinished : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without an
    // installer or a system.
    ASSERT_FALSE(e2e::install::ProductInstaller().empty());
    ASSERT_TRUE(e2e::CreateSystem(system_));
    // Taken before the installer runs, as the reference for both CONFIG.SYS and its backup.
    configBefore_ = e2e::install::TextLines(system_, "C:\\CONFIG.SYS");
  }

  // Nothing of a finished installation: CONFIG.SYS as it was (and backed up), no objects, no
  // setup command.
  void ExpectNothingConfigured(const e2e::InstallerRun& run) {
    // Call this only for runs that got far enough to write the backup; the second check fails
    // without CONFIG.GWQ.
    EXPECT_EQ(e2e::install::TextLines(system_, "C:\\CONFIG.SYS"), configBefore_);
    EXPECT_EQ(e2e::install::TextLines(system_, "C:\\CONFIG.GWQ"), configBefore_);
    EXPECT_TRUE(e2e::install::DesktopObjects(system_).empty());
    EXPECT_TRUE(e2e::install::Sessions(run).empty());
    EXPECT_FALSE(e2e::DriveFileExists(system_, "C:\\GWQ\\disk\\SETUP.LOG"));
  }

  // Must stay ahead of system_, whose initializer uses it: members are initialized in the order of
  // their declaration.
  e2e::TempDir dir_;
  fs::path system_ = dir_ / "system";
  std::vector<std::string> configBefore_;
};

// "Exit Installation" once the progress page has handled N file blocks: block N is still
// extracted, nothing after it.
struct ExitCase {
  const char* name;
  int blocks;          // N
  // In the cases below this is one less than blocks: 8 for 9 and 14 for 15.
  std::size_t logged;  // extraction lines written by then
  bool remove;         // the answer to the removal question
};
// GoogleTest finds this through the argument's namespace and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class ExitDuringExtraction : public Unfinished, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitDuringExtraction, StopsAfterTheFileAndOffersTheRemoval) {
  const ExitCase& c = GetParam();
  // For 9 blocks the script waits with "after progress 9", clicks 258, confirms the abort message
  // and then answers the removal question. Each expect stands in the order in which the boxes must
  // come.
  const auto run = e2e::install::Install(e2e::install::ProductInstaller(), system_,
                                         e2e::install::ExpressToProgress() + "after progress " +
                                             std::to_string(c.blocks) + "\nclick 258\nexpect msgbox " + UserAborted +
                                             "\nanswer ok\n"
                                             "expect msgbox Do you wish to delete\n" +
                                             Answer(c.remove) + e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(e2e::install::ShownToUser(run), (std::vector<Shown>{{"msgbox", UserAborted}, {"msgbox", DeleteQuestion}}));
  const auto all = e2e::install::FreshExpressExtraction();
  // Guards the iterator arithmetic below, which would run past the end if the full list were
  // shorter than the case says.
  ASSERT_LE(c.logged, all.size());
  // The full list of a finished extraction serves twice: its first part must be in the log, and
  // the files of its remainder must not exist.
  const std::vector<std::string> extraction(all.begin(), all.begin() + static_cast<long>(c.logged));
  std::vector<std::string> expected = BlockStart;
  expected.insert(expected.end(), extraction.begin(), extraction.end());
  // The removal leaves one line of its own, after the extraction lines and before the end mark.
  if (c.remove) expected.push_back("<Removed>");
  expected.push_back("<End>");
  EXPECT_EQ(e2e::install::LogLines(system_), expected);

  // Directories are expected to stay even when the removal was accepted. Files are either gone or,
  // if kept, complete down to the last byte, which shows that the exit did not cut one short.
  for (const std::string& line : extraction) {
    const std::string path = AfterComma(line);
    if (line.rfind("<NewDir>", 0) == 0) {
      EXPECT_TRUE(fs::is_directory(e2e::DrivePath(system_, path))) << path;
    } else if (c.remove) {
      EXPECT_FALSE(e2e::DriveFileExists(system_, path)) << path;
    } else {
      EXPECT_EQ(e2e::ReadDriveFile(system_, path), e2e::install::ProductData(ArchivedName(path))) << path;
    }
  }
  // Only files are checked in the remainder; directory lines are passed over.
  for (std::size_t i = c.logged; i < all.size(); ++i) {
    if (all[i].rfind("<FileInst>", 0) == 0) {
      EXPECT_FALSE(e2e::DriveFileExists(system_, AfterComma(all[i]))) << all[i];
    }
  }
  ExpectNothingConfigured(run);
  // The driver architecture's directories are still made after an abort.
  EXPECT_TRUE(fs::is_directory(e2e::DrivePath(system_, "C:\\OS2\\DRIVERS\\VANTROS\\CONFIG\\MODES")));
  EXPECT_TRUE(fs::is_directory(e2e::DrivePath(system_, "C:\\OS2\\DRIVERS\\VANTROS\\CONFIG\\OPTIONS")));
}

INSTANTIATE_TEST_SUITE_P(Exits, ExitDuringExtraction,
                         // Block 9 is USERDIR\DLL\GWQTEST.DLL; block 15, the last, is tool.exe.
                         ::testing::Values(ExitCase{"after_9_files_removed", 9, 8, true},
                                           ExitCase{"after_9_files_kept", 9, 8, false},
                                           ExitCase{"during_the_last_file_removed", 15, 14, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Offset of the data area of file `name` in the archive that starts at `archive`, and its method.
struct DataArea {
  // The offset counts from the start of the whole image, not of the archive, so it can index the
  // installer directly.
  std::size_t offset = 0;
  std::size_t size = 0;
  int method = -1;
};

// Walks the blocks one after the other from the archive's start. The next block begins at the end
// of the current header plus its data, so a wrong start offset makes each later step wrong as
// well. The walk ends when no complete block header fits into the image.
DataArea FindDataArea(const std::string& image, std::size_t archive, const std::string& name) {
  std::size_t at = archive;
  while (at + sizeof(ace::format::AceBlockHeader) <= image.size()) {
    ace::format::AceBlockHeader block;
    std::memcpy(&block, image.data() + at, sizeof block);
    // headerSize does not include the prefix in front of it, so both are added.
    const std::size_t dataStart = at + ace::format::HeaderPrefix + block.headerSize;
    // Stays 0 for blocks other than files, and the walk then goes on directly behind the header.
    std::size_t dataSize = 0;
    if (block.type == ace::format::FileBlock) {
      ace::format::AceFileHeader file;
      std::memcpy(&file, image.data() + at, sizeof file);
      dataSize = file.packedSize;
      // The name follows the fixed part of the file header without a terminator, so its length
      // comes from the header.
      if (image.compare(at + sizeof file, file.nameLength, name) == 0 && file.nameLength == name.size())
        return {dataStart, dataSize, file.method};
    }
    at = dataStart + dataSize;
  }
  ADD_FAILURE() << name << " not found in the archive";
  return {};
}

TEST_F(Unfinished, ADamagedArchiveShowsTheFilesErrorThenTheUnpackingError) {
  const fs::path damaged = dir_ / "INSTALL.EXE";
  // The damage goes into a copy, because the other tests here install from the same product
  // installer.
  fs::copy_file(e2e::install::ProductInstaller(), damaged);
  const auto listing = e2e::RunProcess({e2e::Program("mksfx").string(), "list", damaged.string()});
  std::smatch found;
  // The archive's position inside the executable is taken from the listing of mksfx; the only
  // group captures that offset.
  const std::regex package1(R"(package 1 Product: \d+ files, \d+ bytes at offset (\d+))");
  ASSERT_TRUE(std::regex_search(listing.out, found, package1)) << listing.out;
  auto image = e2e::ReadFile(damaged);
  ASSERT_TRUE(image.has_value());
  const DataArea area = FindDataArea(*image, std::stoul(found[1]), "USERDIR\\DLL\\GWQTEST.DLL");
  // This carries the test: in stored data, byte 100 of the data area is byte 100 of the file. With
  // a compressing method one changed byte could alter any amount of the output, and the expected
  // content could not be computed.
  ASSERT_EQ(area.method, ace::format::StoredMethod);  // random bytes: the packer stores them
  // Index 100 is changed next and must lie within this file's data.
  ASSERT_GT(area.size, 100u);
  (*image)[area.offset + 100] ^= 0x5A;
  ASSERT_TRUE(e2e::WriteFile(damaged, *image));

  // The check error of the file comes first and the unpacking error second. The removal is
  // declined, so that the files can still be examined.
  const auto run = e2e::install::Install(damaged, system_,
                                         e2e::install::ExpressToProgress() +
                                             "expect msgbox CRC check error!\nanswer ok\nexpect msgbox " + Corrupt +
                                             "\nanswer ok\n"
                                             "expect msgbox Do you wish to delete\nanswer no\n" +
                                             e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(e2e::install::ShownToUser(run),
            (std::vector<Shown>{{"msgbox", "CRC check error!"}, {"msgbox", Corrupt}, {"msgbox", DeleteQuestion}}));
  // The file whose check failed stays, with the damaged byte; the walk ended there.
  std::string expected = e2e::install::ProductData("USERDIR\\DLL\\GWQTEST.DLL");
  // The same change as in the archive, applied to the original content.
  expected[100] ^= 0x5A;
  EXPECT_EQ(e2e::ReadDriveFile(system_, "C:\\GWQ\\DLL\\GWQTEST.DLL"), expected);
  EXPECT_FALSE(e2e::DriveFileExists(system_, "C:\\GWQ\\disk\\setup.cmd"));
  const auto log = e2e::install::LogLines(system_);
  // size() - 2 would wrap around for a shorter log.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "<FileInst>,C:\\GWQ\\DLL\\GWQTEST.DLL");
  EXPECT_EQ(log.back(), "<End>");
  ExpectNothingConfigured(run);
}

TEST_F(Unfinished, ADriveThatFillsUpInAFileDeletesThePartialFile) {
  // The drive has room for the two files that come first plus 2500 bytes, so it fills up inside
  // guide.txt. The assertion below makes sure of that, requiring guide.txt to be larger than 4548
  // bytes.
  const std::size_t budget = e2e::install::ProductData("USERDIR\\DLL\\GWQTEST.DLL").size() +
                             e2e::install::ProductData("USERDIR\\disk\\setup.cmd").size() + 2500;
  ASSERT_GT(e2e::install::ProductData("USERDIR\\docs\\guide.txt").size(), 2500u + 2048u);
  // The limit is set for drive D alone. The product goes there, while the install log and
  // CONFIG.SYS are on C and can still be written.
  e2e::install::AddSystemSetting(system_, "faults", "fill_after.D = " + std::to_string(budget));

  const auto run =
      e2e::install::Install(e2e::install::ProductInstaller(), system_,
                            e2e::install::CustomToProgress("D:\\GWQ", false) +
                                "expect msgbox Write error\nanswer ok\nexpect msgbox CRC check error!\nanswer ok\n"
                                "expect msgbox " +
                                Corrupt +
                                "\nanswer ok\n"
                                "expect msgbox Do you wish to delete\nanswer no\n" +
                                e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The box text has line breaks around it, while the script above names only the words within.
  EXPECT_EQ(e2e::install::ShownToUser(run), (std::vector<Shown>{{"msgbox", "\nWrite error\n"},
                                                                {"msgbox", "CRC check error!"},
                                                                {"msgbox", Corrupt},
                                                                {"msgbox", DeleteQuestion}}));
  // The partial file is gone but its directory stays, and readme.txt was not started.
  EXPECT_FALSE(e2e::DriveFileExists(system_, "D:\\GWQ\\docs\\guide.txt"));
  EXPECT_TRUE(fs::is_directory(e2e::DrivePath(system_, "D:\\GWQ\\docs")));
  EXPECT_FALSE(e2e::DriveFileExists(system_, "D:\\GWQ\\readme.txt"));
  // Files completed before the drive was full keep their entire content.
  EXPECT_EQ(e2e::ReadDriveFile(system_, "D:\\GWQ\\DLL\\GWQTEST.DLL"),
            e2e::install::ProductData("USERDIR\\DLL\\GWQTEST.DLL"));
  EXPECT_EQ(e2e::ReadDriveFile(system_, "D:\\GWQ\\disk\\setup.cmd"),
            e2e::install::ProductData("USERDIR\\disk\\setup.cmd"));
  const auto log = e2e::install::LogLines(system_);
  ASSERT_GE(log.size(), 2u);
  // The log still names guide.txt although the file itself was deleted, so a log line alone does
  // not prove that a file exists.
  EXPECT_EQ(log[log.size() - 2], "<FileInst>,D:\\GWQ\\docs\\guide.txt");
  EXPECT_EQ(log.back(), "<End>");
  ExpectNothingConfigured(run);
}

// The install log cannot be opened: the error, and the program ends with exit code 1 before
// anything is installed.
struct LogCase {
  const char* name;
  // Both cases must end alike, whether creating the file is refused or the name is already taken
  // by a directory.
  bool fault;  // else a directory of the log's name stands in the way
};
void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

class UnopenableLog : public Unfinished, public ::testing::WithParamInterface<LogCase> {};

TEST_P(UnopenableLog, EndsTheProgramWithExitCode1) {
  if (GetParam().fault) {
    e2e::install::AddSystemSetting(system_, "faults", "nocreate = C:\\OS2\\INSTALL\\TVINST.LOG");
  } else {
    // The parent is resolved through DrivePath and the last name is added as written, so the
    // directory gets exactly the name of the log.
    fs::create_directories(e2e::DrivePath(system_, "C:\\OS2\\INSTALL") / "TVINST.LOG");
  }

  // No removal question is scripted and FinishLater is left out, since the program ends after this
  // one box.
  const auto run = e2e::install::Install(e2e::install::ProductInstaller(), system_,
                                         e2e::install::ExpressToProgress() + "expect msgbox Log file\nanswer ok\n", 20);

  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(
      e2e::install::ShownToUser(run),
      (std::vector<Shown>{{"msgbox", "Log file \"C:\\OS2\\INSTALL\\TVINST.LOG\" open failed! Installation aborted!"}}));
  EXPECT_FALSE(e2e::DriveFileExists(system_, "C:\\GWQ"));
  EXPECT_FALSE(e2e::DriveFileExists(system_, "C:\\OS2\\gwqtest.sys"));
  // Here even the backup of CONFIG.SYS is absent, which is why ExpectNothingConfigured, which
  // requires one, cannot be used.
  EXPECT_FALSE(e2e::DriveFileExists(system_, "C:\\CONFIG.GWQ"));
  // Asks for a regular file rather than for existence, because in the directory case an entry of
  // this name remains.
  EXPECT_FALSE(fs::is_regular_file(e2e::DrivePath(system_, "C:\\OS2\\INSTALL\\TVINST.LOG")));
}

// The lambda turns each case's name into part of the test name, where GoogleTest accepts only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Logs, UnopenableLog,
                         ::testing::Values(LogCase{"cannot_be_created", true},
                                           LogCase{"a_directory_in_the_way", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
