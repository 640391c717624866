// Installers whose product archive is damaged: a byte changed in a block header, the file cut
// inside the archive, a later volume, a marker that announces more files than the archive holds.
// Each is an extraction error the user is told about; nothing is configured, and the removal of
// what was copied is offered and done. An archive that is whole ends its walk without a word.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "ace/check.h"
#include "ace/format.h"
#include "tests/e2e/install_fixture.h"

namespace {

namespace fs = e2e::fs;
using e2e::install::Corrupt;
using e2e::install::DeleteQuestion;
using e2e::install::Shown;

const std::string Invalid = "\nInvalid archive file: installer\n";
const std::string CrcError = "CRC check error!";

// The answer script's step that waits for a message box showing `text` and confirms it; a
// script line cannot hold the text's line feeds, and its first line is enough to know it by.
std::string Confirm(const std::string& text) {
  const std::size_t first = text.find_first_not_of('\n');
  return "expect msgbox " + text.substr(first, text.find('\n', first) - first) + "\nanswer ok\n";
}

// One block of an archive inside the installer image: where it starts, where its header ends
// (its data area starts) and where its data area ends.
struct Block {
  std::size_t start = 0;
  std::size_t dataStart = 0;
  std::size_t end = 0;
};

// Where package `index` lies in the installer, by mksfx's own listing.
struct PackagePlace {
  std::size_t offset = 0;
  std::size_t size = 0;
  int files = 0;
};

PackagePlace PlaceOf(const fs::path& installer, int index) {
  const auto listing = e2e::RunProcess({e2e::Program("mksfx").string(), "list", installer.string()});
  const std::regex line("package " + std::to_string(index) + R"( \w+: (\d+) files, (\d+) bytes at offset (\d+))");
  std::smatch found;
  if (!std::regex_search(listing.out, found, line)) {
    ADD_FAILURE() << listing.out << listing.err;
    return {};
  }
  return {std::stoul(found[3]), std::stoul(found[2]), std::stoi(found[1])};
}

// The blocks of the archive at place, the main header first.
std::vector<Block> BlocksOf(const std::string& image, const PackagePlace& place) {
  std::vector<Block> blocks;
  std::size_t at = place.offset;
  while (at + sizeof(ace::format::AceBlockHeader) <= place.offset + place.size) {
    ace::format::AceBlockHeader header;
    std::memcpy(&header, image.data() + at, sizeof header);
    Block block{at, at + ace::format::HeaderPrefix + header.headerSize, 0};
    std::uint32_t dataSize = 0;
    if (header.flags & ace::format::HasDataArea) std::memcpy(&dataSize, image.data() + at + 7, sizeof dataSize);
    block.end = block.dataStart + dataSize;
    blocks.push_back(block);
    at = block.end;
  }
  return blocks;
}

struct Image {
  std::string bytes;
  PackagePlace product;       // the package damaged
  std::vector<Block> blocks;  // of its archive; [0] is its main header
};

using Damage = std::function<void(Image&)>;

// Replaces every bit of one byte at `offset` into the header of block `block`.
Damage FlipHeaderByte(std::size_t block, std::size_t offset) {
  return [=](Image& image) { image.bytes[image.blocks.at(block).start + offset] ^= '\xFF'; };
}

// Ends the installer file `offset` bytes into block `block` (0: at its first byte).
Damage CutInBlock(std::size_t block, std::size_t offset) {
  return [=](Image& image) { image.bytes.resize(image.blocks.at(block).start + offset); };
}

// Ends the installer file in the middle of block `block`'s data area.
Damage CutInData(std::size_t block) {
  return [=](Image& image) {
    const Block& b = image.blocks.at(block);
    image.bytes.resize(b.dataStart + (b.end - b.dataStart) / 2);
  };
}

// Makes the main header that of volume `volume`, with a header check that matches.
Damage Volume(std::uint8_t volume) {
  return [=](Image& image) {
    char* main = image.bytes.data() + image.blocks.at(0).start;
    main[offsetof(ace::format::AceMainHeader, volumeNumber)] = static_cast<char>(volume);
    std::uint16_t size = 0;
    std::memcpy(&size, main + 2, sizeof size);
    const std::uint16_t check =
        static_cast<std::uint16_t>(CheckUpdate(CheckStart, main + ace::format::HeaderPrefix, size) & 0xFFFF);
    std::memcpy(main, &check, sizeof check);
  };
}

// The package's marker announces `files` file blocks (a count of as many digits as the real one).
Damage Announce(int files) {
  return [=](Image& image) {
    const std::string count = std::to_string(image.product.files) + "-" + std::to_string(image.product.size) + "~";
    const std::size_t at = image.product.offset - count.size();
    ASSERT_EQ(image.bytes.compare(at, count.size(), count), 0);
    const std::string announced = std::to_string(files);
    ASSERT_EQ(announced.size(), std::to_string(image.product.files).size());
    image.bytes.replace(at, announced.size(), announced);
  };
}

struct DamageCase {
  const char* name;
  Damage damage;
  std::vector<std::string> messages;  // shown before the end message
};
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

// Block numbers of the product archive: 1 is the OS2 directory, 5 vantros.cfg, 6 gwqtest.sys,
// 9 GWQTEST.DLL (stored), 13 guide.txt (coded against the files before it), 15 tool.exe, the last.
constexpr std::size_t FirstFile = 1, Cfg = 5, Dll = 9, Guide = 13, LastFile = 15;
constexpr std::size_t CheckField = 0, SizeField = 2, TypeField = 4, FlagsField = 5, PackedSizeField = 7,
                      MethodField = offsetof(ace::format::AceFileHeader, method), NameField = 36;

class DamagedInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(e2e::install::ProductInstaller().empty());
    ASSERT_TRUE(e2e::CreateSystem(system_));
    configBefore_ = e2e::install::TextLines(system_, "C:\\CONFIG.SYS");
    configBytes_ = e2e::ReadDriveFile(system_, "C:\\CONFIG.SYS").value_or("");
  }

  // The product installer with `damage` done to its package `package`, as dir/INSTALL.EXE.
  fs::path Damaged(const Damage& damage, int package = 1) {
    Image image;
    image.bytes = e2e::ReadFile(e2e::install::ProductInstaller()).value_or("");
    image.product = PlaceOf(e2e::install::ProductInstaller(), package);
    image.blocks = BlocksOf(image.bytes, image.product);
    EXPECT_EQ(image.blocks.size(), static_cast<std::size_t>(image.product.files) + 1);
    EXPECT_EQ(image.blocks.back().end, image.product.offset + image.product.size);
    damage(image);
    const fs::path installer = dir_ / "INSTALL.EXE";
    EXPECT_TRUE(e2e::WriteFile(installer, image.bytes));
    fs::permissions(installer, fs::perms::owner_all);
    return installer;
  }

  e2e::TempDir dir_;
  fs::path system_ = dir_ / "system";
  std::vector<std::string> configBefore_;
  std::string configBytes_;
};

class DamagedProduct : public DamagedInstaller, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedProduct, IsAnExtractionErrorAndTheCopiedFilesAreRemoved) {
  const DamageCase& c = GetParam();
  const fs::path installer = Damaged(c.damage);
  ASSERT_FALSE(HasFatalFailure());
  std::string answers = e2e::install::ExpressToProgress();
  for (const std::string& message : c.messages) answers += Confirm(message);
  answers += Confirm(Corrupt) + "expect msgbox Do you wish to delete\nanswer yes\n" + e2e::install::FinishLater();

  const auto run = e2e::install::Install(installer, system_, answers);

  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<Shown> expected;
  for (const std::string& message : c.messages) expected.emplace_back("msgbox", message);
  expected.insert(expected.end(), {{"msgbox", Corrupt}, {"msgbox", DeleteQuestion}});
  EXPECT_EQ(e2e::install::ShownToUser(run), expected);

  // Nothing configured: CONFIG.SYS as it was (its backup is still taken), no objects, no setup.
  EXPECT_EQ(e2e::install::TextLines(system_, "C:\\CONFIG.SYS"), configBefore_);
  EXPECT_EQ(e2e::ReadDriveFile(system_, "C:\\CONFIG.SYS"), configBytes_);
  EXPECT_FALSE(e2e::install::IsReadOnly(system_, "C:\\CONFIG.SYS"));
  EXPECT_EQ(e2e::install::TextLines(system_, "C:\\CONFIG.GWQ"), configBefore_);
  EXPECT_TRUE(e2e::install::DesktopObjects(system_).empty());
  EXPECT_TRUE(e2e::install::Sessions(run).empty());

  // The removal was done: every file the block names is gone, and the block says so.
  const auto log = e2e::install::LogLines(system_);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "<Removed>");
  EXPECT_EQ(log.back(), "<End>");
  for (const std::string& line : log) {
    EXPECT_EQ(line.find("<CF"), std::string::npos) << line;
    EXPECT_EQ(line.find("<WPS"), std::string::npos) << line;
    if (line.rfind("<FileInst>,", 0) == 0) {
      EXPECT_FALSE(e2e::DriveFileExists(system_, line.substr(line.find(',') + 1))) << line;
    }
  }
  EXPECT_FALSE(e2e::DriveFileExists(system_, "C:\\GWQ\\tool.exe"));
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedProduct,
                         ::testing::Values(
                             // A byte of the main header: no archive is found at all.
                             DamageCase{"main_header_check", FlipHeaderByte(0, CheckField), {Invalid}},
                             DamageCase{"main_header_signature", FlipHeaderByte(0, 9), {Invalid}},
                             DamageCase{"main_header_volume", FlipHeaderByte(0, 17), {Invalid}},
                             // A byte of a file block's header: the walk ends there.
                             DamageCase{"first_block_check", FlipHeaderByte(FirstFile, CheckField), {Invalid}},
                             DamageCase{"first_block_size", FlipHeaderByte(FirstFile, SizeField), {Invalid}},
                             DamageCase{"first_block_type", FlipHeaderByte(FirstFile, TypeField), {Invalid}},
                             DamageCase{"cfg_block_flags", FlipHeaderByte(Cfg, FlagsField), {Invalid}},
                             DamageCase{"dll_block_packed_size", FlipHeaderByte(Dll, PackedSizeField), {Invalid}},
                             DamageCase{"guide_block_method", FlipHeaderByte(Guide, MethodField), {Invalid}},
                             DamageCase{"last_block_name", FlipHeaderByte(LastFile, NameField), {Invalid}},
                             // The installer cut inside its product archive.
                             DamageCase{"cut_in_the_main_header", CutInBlock(0, 20), {Invalid}},
                             DamageCase{"cut_before_the_first_block", CutInBlock(FirstFile, 0), {Invalid}},
                             DamageCase{"cut_in_a_block_prefix", CutInBlock(Cfg, 3), {Invalid}},
                             DamageCase{"cut_in_a_block_header", CutInBlock(Dll, 20), {Invalid}},
                             DamageCase{"cut_before_the_last_block", CutInBlock(LastFile, 0), {Invalid}},
                             DamageCase{"cut_in_stored_data", CutInData(Dll), {CrcError}},
                             DamageCase{"cut_in_coded_data", CutInData(Guide), {CrcError}},
                             DamageCase{"cut_in_the_last_file", CutInData(LastFile), {CrcError}},
                             // A whole archive that is not the one announced.
                             DamageCase{"volume_1", Volume(1), {Invalid}},
                             DamageCase{"marker_announces_one_more_file", Announce(16), {Invalid}},
                             DamageCase{"marker_announces_more_files", Announce(99), {Invalid}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same installer undamaged, through the same road: its walk ends at the archive's end
// without a word and the installation is configured.
TEST_F(DamagedInstaller, AWholeArchiveEndsSilently) {
  const fs::path installer = Damaged([](Image&) {});
  const auto run =
      e2e::install::Install(installer, system_, e2e::install::ExpressToProgress() + e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(e2e::install::ShownToUser(run).empty());
  EXPECT_EQ(e2e::install::DesktopObjects(system_), e2e::install::ExpressObjects());
  EXPECT_NE(e2e::install::TextLines(system_, "C:\\CONFIG.SYS"), configBefore_);
  EXPECT_EQ(e2e::ReadDriveFile(system_, "C:\\GWQ\\tool.exe"), e2e::install::ProductData("USERDIR\\tool.exe"));
}

// The support package damaged: each support file taken out on the welcome and licence pages
// shows the damage there, and the product, which is whole, is then installed and configured as
// usual.
struct SupportCase {
  const char* name;
  Damage damage;
  std::vector<std::string> welcome;  // shown while the welcome page is entered
  std::vector<std::string> licence;  // shown while the licence page is entered
};
void PrintTo(const SupportCase& c, std::ostream* out) { *out << c.name; }

class DamagedSupport : public DamagedInstaller, public ::testing::WithParamInterface<SupportCase> {};

TEST_P(DamagedSupport, IsShownOnItsPageAndTheProductIsStillInstalled) {
  const SupportCase& c = GetParam();
  const fs::path installer = Damaged(c.damage, 0);
  ASSERT_FALSE(HasFatalFailure());
  const std::string leaveWelcome = "expect 330\nclick 371\n";
  std::string answers = e2e::install::ExpressToProgress();
  ASSERT_EQ(answers.rfind(leaveWelcome, 0), 0u);
  answers.erase(0, leaveWelcome.size());
  std::string licence;
  for (const std::string& message : c.licence) licence += Confirm(message);
  answers = leaveWelcome + licence + answers;
  for (auto m = c.welcome.rbegin(); m != c.welcome.rend(); ++m) answers = Confirm(*m) + answers;

  const auto run = e2e::install::Install(installer, system_, answers + e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<Shown> expected;
  for (const std::string& message : c.welcome) expected.emplace_back("msgbox", message);
  for (const std::string& message : c.licence) expected.emplace_back("msgbox", message);
  EXPECT_EQ(e2e::install::ShownToUser(run), expected);
  EXPECT_EQ(e2e::install::DesktopObjects(system_), e2e::install::ExpressObjects());
  EXPECT_NE(e2e::install::TextLines(system_, "C:\\CONFIG.SYS"), configBefore_);
  EXPECT_EQ(e2e::ReadDriveFile(system_, "C:\\GWQ\\tool.exe"), e2e::install::ProductData("USERDIR\\tool.exe"));
  EXPECT_EQ(e2e::install::Sessions(run).size(), 1u);
}

// Support blocks: 1 driver.tab, 2 license.txt.
constexpr std::size_t DriverTable = 1, Licence = 2;

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedSupport,
    ::testing::Values(SupportCase{"driver_table_header", FlipHeaderByte(DriverTable, CheckField), {Invalid}, {Invalid}},
                      SupportCase{"licence_header", FlipHeaderByte(Licence, TypeField), {Invalid}, {Invalid}},
                      SupportCase{"marker_announces_more_files", Announce(3), {Invalid}, {Invalid}},
                      SupportCase{"volume_1", Volume(1), {Invalid}, {Invalid}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
