// Whole installations by the real installer on fresh emulated systems: what lands on the drives
// with which times, the install log line by line, CONFIG.SYS and its backup, the desktop objects,
// the setup command, and what the user was shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/install_fixture.h"

namespace {

namespace fs = e2e::fs;
using e2e::install::Shown;

// Where each product file lands in an express installation on boot drive C.
const std::vector<std::pair<std::string, std::string>> ExpressFiles = {
    {"OS2\\DRIVERS\\VANTROS\\CONFIG\\vantros.cfg", "C:\\OS2\\DRIVERS\\VANTROS\\CONFIG\\vantros.cfg"},
    {"OS2\\gwqtest.sys", "C:\\OS2\\gwqtest.sys"},
    {"USERDIR\\DLL\\GWQTEST.DLL", "C:\\GWQ\\DLL\\GWQTEST.DLL"},
    {"USERDIR\\disk\\setup.cmd", "C:\\GWQ\\disk\\setup.cmd"},
    {"USERDIR\\docs\\guide.txt", "C:\\GWQ\\docs\\guide.txt"},
    {"USERDIR\\readme.txt", "C:\\GWQ\\readme.txt"},
    {"USERDIR\\tool.exe", "C:\\GWQ\\tool.exe"}};

// Joins the parts in the order given, so an expected log block can mix lines from the shared
// helpers with lines spelled out in the test.
std::vector<std::string> Lines(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Returns the whole first line that begins with LIBPATH=, prefix included, because the callers
// match it against whole CONFIG.SYS and log lines. The match is case-sensitive and allows no
// leading blanks. With no such line the test is marked failed but goes on with an empty string.
std::string LibpathOf(const std::vector<std::string>& config) {
  for (const std::string& line : config) {
    if (line.rfind("LIBPATH=", 0) == 0) return line;
  }
  ADD_FAILURE() << "CONFIG.SYS has no LIBPATH line";
  return {};
}

// Counts exact matches of the whole line; a line that merely contains the text is not counted.
long Count(const std::vector<std::string>& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own dir_ and
// its own emulated system, and nothing installed by one test is seen by another.
class Installation : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests can use the installer
  // path without checking it again.
  void SetUp() override { ASSERT_FALSE(e2e::install::ProductInstaller().empty()); }

  // The system's root is the same path on each call, so a test calls this once and passes the
  // returned root to all its runs. A failed creation is recorded, but the path is still returned.
  fs::path NewSystem(const std::vector<std::string>& options = {}) {
    const fs::path root = dir_ / "system";
    EXPECT_TRUE(e2e::CreateSystem(root, options));
    return root;
  }

  static e2e::InstallerRun Run(const fs::path& system, const std::string& answers) {
    return e2e::install::Install(e2e::install::ProductInstaller(), system, answers);
  }

  // Each pair is the name inside the product archive and the OS/2 path where that file is
  // expected.
  static void ExpectInstalledAsPacked(const fs::path& system,
                                      const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [archived, os2Path] : files) e2e::install::ExpectAsPacked(system, archived, os2Path);
  }

  e2e::TempDir dir_;
};

// The state before the run is captured first, since the expected CONFIG.SYS and its backup are
// both derived from it rather than written out here.
TEST_F(Installation, ExpressOnAFreshSystemInstallsLogsAndConfiguresEverything) {
  const fs::path system = NewSystem();
  const auto configBefore = e2e::install::TextLines(system, "C:\\CONFIG.SYS");
  const std::string libpath = LibpathOf(configBefore);
  // With no log beforehand, everything in the log after the run is this run's single block, so the
  // whole log can be compared below.
  ASSERT_FALSE(e2e::DriveFileExists(system, "C:\\OS2\\INSTALL\\TVINST.LOG"));

  const auto run = Run(system, e2e::install::ExpressToProgress() + e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(e2e::install::ShownToUser(run).empty());
  ExpectInstalledAsPacked(system, ExpressFiles);
  // The order is part of what is checked: extraction is logged first, then the desktop objects,
  // then the CONFIG.SYS changes, and the end mark last.
  EXPECT_EQ(e2e::install::LogLines(system), Lines({{"[Test Product]", "<Version>,1.0", "<Start>"},
                                                   e2e::install::FreshExpressExtraction(),
                                                   e2e::install::ExpressObjectLines(),
                                                   e2e::install::FreshExpressConfigLines(libpath),
                                                   {"<End>"}}));

  // The expected file is the old one with its LIBPATH line changed where it stands and two lines
  // added at the end, DEVICE before SET. The new directory is joined straight onto the old LIBPATH
  // text, with no separator put in front of it.
  auto configAfter = configBefore;
  std::replace(configAfter.begin(), configAfter.end(), libpath, libpath + "C:\\GWQ\\DLL;");
  configAfter.push_back("DEVICE=C:\\OS2\\gwqtest.sys");
  configAfter.push_back("SET TP_HOME=C:\\GWQ");
  EXPECT_EQ(e2e::install::TextLines(system, "C:\\CONFIG.SYS"), configAfter);
  EXPECT_EQ(e2e::install::TextLines(system, "C:\\CONFIG.GWQ"), configBefore);
  EXPECT_EQ(e2e::install::DesktopObjects(system), e2e::install::ExpressObjects());

  // The driver architecture's two directories exist once the package has made their parent.
  EXPECT_TRUE(fs::is_directory(e2e::DrivePath(system, "C:\\OS2\\DRIVERS\\VANTROS\\CONFIG\\MODES")));
  EXPECT_TRUE(fs::is_directory(e2e::DrivePath(system, "C:\\OS2\\DRIVERS\\VANTROS\\CONFIG\\OPTIONS")));

  // The setup command ran in the disk directory, with the product's argument.
  EXPECT_EQ(e2e::install::Sessions(run),
            (std::vector<std::pair<std::string, std::string>>{{"/c C:\\GWQ\\disk\\setup.cmd gwq ", "C:\\GWQ\\disk"}}));
  const auto trace = e2e::ReadDriveFile(system, "C:\\GWQ\\disk\\SETUP.LOG");
  ASSERT_TRUE(trace.has_value());
  // Only the first line is compared. If the trace has no line end, find_first_of gives npos and
  // substr takes the whole text.
  EXPECT_EQ(trace->substr(0, trace->find_first_of("\r\n")), "setup ran for: gwq");
}

// Both runs use the same system and the same answers. The log, CONFIG.SYS and objects are captured
// between them, because the second run is judged by what it changes from that state.
TEST_F(Installation, ASecondExpressRunAppendsABlockAndUpdatesInsteadOfDuplicating) {
  const fs::path system = NewSystem();
  const std::string answers = e2e::install::ExpressToProgress() + e2e::install::FinishLater();
  const auto first = Run(system, answers);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const auto firstLog = e2e::install::LogLines(system);
  const auto configAfterFirst = e2e::install::TextLines(system, "C:\\CONFIG.SYS");
  const auto objectsAfterFirst = os2::wps::ListObjects(system);
  const std::string libpath = LibpathOf(configAfterFirst);

  const auto second = Run(system, answers);

  EXPECT_EQ(second.exitCode, 0) << second.err;
  // Equal times are not newer: no question.
  EXPECT_TRUE(e2e::install::ShownToUser(second).empty());
  ExpectInstalledAsPacked(system, ExpressFiles);
  const auto log = e2e::install::LogLines(system);
  // The second log must be longer before its start is compared: std::equal reads as many lines
  // from it as the first log has, and the new block is then cut out from that position.
  ASSERT_GT(log.size(), firstLog.size());
  EXPECT_TRUE(std::equal(firstLog.begin(), firstLog.end(), log.begin()));
  // Unlike the first block, this one has no NewDir lines, since the directories exist, and no
  // LIBPATH lines. Each of the other two CONFIG.SYS lines is logged as removed and then added.
  EXPECT_EQ(
      std::vector<std::string>(log.begin() + static_cast<long>(firstLog.size()), log.end()),
      Lines(
          {{"[Test Product]", "<Version>,1.0", "<Start>", "<FileInst>,C:\\OS2\\DRIVERS\\VANTROS\\CONFIG\\vantros.cfg",
            "<FileInst>,C:\\OS2\\gwqtest.sys", "<FileInst>,C:\\GWQ\\DLL\\GWQTEST.DLL",
            "<FileInst>,C:\\GWQ\\disk\\setup.cmd", "<FileInst>,C:\\GWQ\\docs\\guide.txt",
            "<FileInst>,C:\\GWQ\\readme.txt", "<FileInst>,C:\\GWQ\\tool.exe"},
           e2e::install::ExpressObjectLines(),
           {"<CFRemLine>,C:\\CONFIG.SYS,DEVICE=C:\\OS2\\gwqtest.sys",
            "<CFAddLine>,C:\\CONFIG.SYS,DEVICE=C:\\OS2\\gwqtest.sys", "<CFRemLine>,C:\\CONFIG.SYS,SET TP_HOME=C:\\GWQ",
            "<CFAddLine>,C:\\CONFIG.SYS,SET TP_HOME=C:\\GWQ", "<End>"}}));

  const auto config = e2e::install::TextLines(system, "C:\\CONFIG.SYS");
  EXPECT_EQ(Count(config, "DEVICE=C:\\OS2\\gwqtest.sys"), 1);
  // The first run left DEVICE followed by SET at the end of the file. DEVICE being last now shows
  // that it was moved behind SET, while the SET line did not move to the end, although its removal
  // and addition are logged later.
  EXPECT_EQ(config.back(), "DEVICE=C:\\OS2\\gwqtest.sys");
  EXPECT_EQ(Count(config, "SET TP_HOME=C:\\GWQ"), 1);
  EXPECT_EQ(Count(config, libpath), 1);  // the value was listed already
  // The backup now holds the file as the second run found it, with the first run's changes in it,
  // not the file of the fresh system.
  EXPECT_EQ(e2e::install::TextLines(system, "C:\\CONFIG.GWQ"), configAfterFirst);

  const auto objects = os2::wps::ListObjects(system);
  ASSERT_EQ(objects.size(), objectsAfterFirst.size());
  // Equal handles at equal positions show that the objects were updated in place; deleting and
  // creating them again could leave the same titles and count.
  for (std::size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i].handle, objectsAfterFirst[i].handle);
  EXPECT_EQ(e2e::install::DesktopObjects(system), e2e::install::ExpressObjects());
  EXPECT_EQ(e2e::install::Sessions(second).size(), 1u);
}

// Only the USERDIR files follow the typed directory. The OS2 files still go to boot drive C, and
// CONFIG.SYS is still the one on C.
TEST_F(Installation, CustomIntoATypedLowerCaseDirectoryKeepsTheSpellingAndRunsSetupThere) {
  const fs::path system = NewSystem();
  const std::string libpath = LibpathOf(e2e::install::TextLines(system, "C:\\CONFIG.SYS"));

  const auto run = Run(system, e2e::install::CustomToProgress("d:\\tools\\gwq", true) + e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(e2e::install::ShownToUser(run).empty());
  // The first path is in upper case and the second as typed, so the files must be reachable under
  // either spelling.
  ExpectInstalledAsPacked(system, {{"USERDIR\\DLL\\GWQTEST.DLL", "D:\\TOOLS\\GWQ\\DLL\\GWQTEST.DLL"},
                                   {"USERDIR\\tool.exe", "D:\\tools\\gwq\\tool.exe"},
                                   {"OS2\\gwqtest.sys", "C:\\OS2\\gwqtest.sys"}});
  EXPECT_FALSE(e2e::DriveFileExists(system, "C:\\GWQ"));
  const auto block = e2e::install::LastBlock(e2e::install::LogLines(system));
  // The log keeps the lower-case drive letter and names as typed. Each missing directory is logged
  // just before the first file that needs it, so readme.txt and tool.exe, which lie in the product
  // directory itself, have no NewDir line before them. The LIBPATH change appears as the old line
  // removed and the longer one added.
  EXPECT_EQ(block,
            Lines({{"[Test Product]", "<Version>,1.0", "<Start>"},
                   e2e::install::OsFolderLines("C:"),
                   {"<NewDir>,d:\\tools", "<NewDir>,d:\\tools\\gwq", "<NewDir>,d:\\tools\\gwq\\DLL",
                    "<FileInst>,d:\\tools\\gwq\\DLL\\GWQTEST.DLL", "<NewDir>,d:\\tools\\gwq\\disk",
                    "<FileInst>,d:\\tools\\gwq\\disk\\setup.cmd", "<NewDir>,d:\\tools\\gwq\\docs",
                    "<FileInst>,d:\\tools\\gwq\\docs\\guide.txt", "<FileInst>,d:\\tools\\gwq\\readme.txt",
                    "<FileInst>,d:\\tools\\gwq\\tool.exe",
                    "<WPSFolderAdd>,Test Folder,,<WP_DESKTOP>,<TP_FOLDER>,ICONVIEW=NONFLOWED;",
                    "<WPSProgramAdd>,Test^Tool,d:\\tools\\gwq\\tool.exe,,<TP_FOLDER>,<TP_TOOL>,"
                    "STARTUPDIR=d:\\tools\\gwq;",
                    "<WPSShadowAdd>,Read Me,d:\\tools\\gwq\\readme.txt,<TP_FOLDER>,<TP_README>",
                    "<WPSObjectAdd>,Test on the Web,WPUrl,<TP_FOLDER>,<TP_WEB>,URL=ftp://ftp.example/;",
                    "<CFAddLine>,C:\\CONFIG.SYS,DEVICE=C:\\OS2\\gwqtest.sys",
                    "<CFAddLine>,C:\\CONFIG.SYS,SET TP_HOME=d:\\tools\\gwq", "<CFRemLine>,C:\\CONFIG.SYS," + libpath,
                    "<CFAddLine>,C:\\CONFIG.SYS," + libpath + "d:\\tools\\gwq\\DLL;", "<End>"}}));
  // The disk directory became the current one with its drive, so setup.cmd found its place.
  EXPECT_EQ(e2e::install::Sessions(run), (std::vector<std::pair<std::string, std::string>>{
                                             {"/c d:\\tools\\gwq\\disk\\setup.cmd gwq ", "D:\\tools\\gwq\\disk"}}));
  EXPECT_TRUE(e2e::DriveFileExists(system, "D:\\tools\\gwq\\disk\\SETUP.LOG"));
}

// A header root of several levels: its first letter becomes the boot drive's, every level that
// did not exist is created and logged outermost first, and relative names land below it.
struct RootCase {
  // Becomes part of the test's name, so it must be unique within the suite and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> system;  // os2sys create options
  std::string existing;             // a level made before the run ("" for none)
  // Stops short of the product directory's own NewDir line, which the test checks separately as
  // the next one.
  std::vector<std::string> lines;   // the block's lines from the root to the product directory
  // Its first letter also serves as the boot drive in the test, so it must be a full path with a
  // drive.
  std::string product;              // the express product directory
};
// GoogleTest calls this to show the parameter in its messages; without it the struct would be
// printed as raw bytes.
void PrintTo(const RootCase& c, std::ostream* out) { *out << c.name; }

// Installation already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SeveralLevelRoot : public Installation, public ::testing::WithParamInterface<RootCase> {};

TEST_P(SeveralLevelRoot, CreatesAndLogsEachMissingLevelAndExtractsBelowIt) {
  const fs::path& installer = e2e::install::ProductInstallerWithRoot("D:\\A\\B");
  ASSERT_FALSE(installer.empty());
  const RootCase& c = GetParam();
  const fs::path system = NewSystem(c.system);
  // The level has to exist before the installer starts, since the case expects no NewDir line for
  // it.
  if (!c.existing.empty()) fs::create_directories(e2e::DrivePath(system, c.existing));

  const auto run =
      e2e::install::Install(installer, system, e2e::install::ExpressToProgress() + e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(e2e::install::ShownToUser(run).empty());
  const char boot = c.product[0];
  // The log lies on the boot drive, which differs between the cases, so its path is built here
  // from the boot letter.
  const std::string logPath = std::string(1, boot) + ":\\OS2\\INSTALL\\TVINST.LOG";
  ASSERT_TRUE(e2e::DriveFileExists(system, logPath));
  const auto block = e2e::install::LastBlock(e2e::install::TextLines(system, logPath));
  ASSERT_GE(block.size(), 3 + c.lines.size());
  // A block opens with the title, version and start lines, so the directory lines begin at index
  // 3.
  EXPECT_EQ(std::vector<std::string>(block.begin() + 3, block.begin() + 3 + static_cast<long>(c.lines.size())),
            c.lines);
  EXPECT_EQ(block[3 + c.lines.size()], "<NewDir>," + c.product);
  const std::string root = std::string(1, boot) + ":\\A\\B";
  // The root applies to the OS2 files only: with boot drive C, gwqtest.sys lands in C:\\A\\B\\OS2,
  // but tool.exe in C:\\GWQ, outside the root.
  ExpectInstalledAsPacked(
      system, {{"OS2\\gwqtest.sys", root + "\\OS2\\gwqtest.sys"}, {"USERDIR\\tool.exe", c.product + "\\tool.exe"}});
  // The driver architecture's directories are made only below an existing ...\VANTROS\CONFIG of
  // the boot drive, which this root's package did not create.
  EXPECT_FALSE(e2e::DriveFileExists(system, std::string(1, boot) + ":\\OS2\\DRIVERS"));
  EXPECT_EQ(e2e::install::TextLines(system, std::string(1, boot) + ":\\CONFIG.SYS").back(), "SET TP_HOME=" + c.product);
}

// OsFolderLines alone is what the custom run expects for drive C. Below a new root the OS2
// directory itself has to be made too, so its line is put in front.
std::vector<std::string> BelowRoot(const std::string& root) {
  return Lines({{"<NewDir>," + root + "\\OS2"}, e2e::install::OsFolderLines(root)});
}

// The installer's root is D:\\A\\B in both cases. Booted from C it becomes C:\\A\\B and both
// levels are logged; booted from D, with D:\\A made beforehand, only D:\\A\\B is.
INSTANTIATE_TEST_SUITE_P(Roots, SeveralLevelRoot,
                         ::testing::Values(RootCase{"boot_c_takes_the_boot_letter",
                                                    {},
                                                    "",
                                                    Lines({{"<NewDir>,C:\\A", "<NewDir>,C:\\A\\B"},
                                                           BelowRoot("C:\\A\\B")}),
                                                    "C:\\GWQ"},
                                           RootCase{"boot_d_with_the_first_level_existing",
                                                    {"--boot", "D"},
                                                    "D:\\A",
                                                    Lines({{"<NewDir>,D:\\A\\B"}, BelowRoot("D:\\A\\B")}),
                                                    "D:\\GWQ"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
