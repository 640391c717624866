// Installations over files that exist already: older ones (also read-only, also a module the
// system holds open) are replaced without a question, newer ones are asked about, and one that
// cannot be deleted stops the installation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/install_fixture.h"

namespace {

namespace fs = e2e::fs;
using e2e::install::Shown;

using e2e::install::Corrupt;
using e2e::install::DeleteQuestion;
using e2e::install::UserAborted;

// The whole text is compared with what the installer showed, so the path must be spelled exactly
// as the installer puts it into the question.
std::string Newer(const std::string& path) { return "File \"" + path + "\" has a newer modification time. Overwrite?"; }

// Two fixed times on either side of the packed files' own: a file placed with the first is
// replaced silently, one placed with the second brings up the question. The tests hold only while
// the package's times lie between them.
std::time_t Older() { return e2e::install::LocalTime(2020, 2, 3, 4, 5, 6); }
std::time_t Later() { return e2e::install::LocalTime(2030, 1, 1, 10, 0, 0); }

// The log lines of the block that the extraction wrote (after the header lines, before the
// first desktop-object or configuration line or the end).
std::vector<std::string> ExtractionLines(const fs::path& system) {
  // Only the last block counts, so lines of an earlier installation in the same log cannot slip
  // into the comparison.
  const auto block = e2e::install::LastBlock(e2e::install::LogLines(system));
  std::vector<std::string> lines;
  // Entries 0 to 2 are the header lines. A block with three lines or fewer gives an empty result,
  // which callers that need lines have to check for themselves.
  for (std::size_t i = 3; i < block.size(); ++i) {
    // The first line of another kind ends the search, so a file logged after the extraction is not
    // picked up. rfind with position 0 matches only at the start of the line.
    if (block[i].rfind("<NewDir>", 0) != 0 && block[i].rfind("<FileInst>", 0) != 0) break;
    lines.push_back(block[i]);
  }
  return lines;
}

// Gives each test its own emulated system in a temporary directory, so files, log and settings
// never carry over from one test to the next.
class Overwrite : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test works on a system that was
  // not created.
  void SetUp() override {
    ASSERT_FALSE(e2e::install::ProductInstaller().empty());
    ASSERT_TRUE(e2e::CreateSystem(system_));
  }

  // Joins the script from three parts: the steps up to the progress page, the caller's, and those
  // that finish the wizard. Nothing is put between them, so a non-empty argument has to end with a
  // newline. An empty one means the installation is expected to run through without stopping.
  e2e::InstallerRun Run(const std::string& duringInstallation) {
    return e2e::install::Install(e2e::install::ProductInstaller(), system_,
                                 e2e::install::ExpressToProgress() + duringInstallation + e2e::install::FinishLater());
  }

  void ExpectPacked(const std::string& archived, const std::string& os2Path) {
    e2e::install::ExpectAsPacked(system_, archived, os2Path);
  }

  // Has to stay above system_, whose initializer uses it: members are initialized in the order of
  // their declaration.
  e2e::TempDir dir_;
  fs::path system_ = dir_ / "system";
};

TEST_F(Overwrite, OlderFilesAreReplacedWithoutAQuestionReadOnlyOnesToo) {
  e2e::install::PlaceFile(system_, "C:\\GWQ\\readme.txt", "old readme\r\n", Older());
  e2e::install::PlaceFile(system_, "C:\\GWQ\\tool.exe", "old tool", Older());
  e2e::install::PlaceFile(system_, "C:\\OS2\\gwqtest.sys", "old driver", Older());
  // Taking away the owner's write permission on the host file is what makes it read-only for the
  // emulated system. tool.exe stays writable, so one run covers both kinds.
  for (const char* path : {"C:\\GWQ\\readme.txt", "C:\\OS2\\gwqtest.sys"})
    fs::permissions(e2e::DrivePath(system_, path), fs::perms::owner_write, fs::perm_options::remove);
  // Without this check the test could pass while having replaced nothing but writable files.
  ASSERT_TRUE(e2e::install::IsReadOnly(system_, "C:\\GWQ\\readme.txt"));

  const auto run = Run("");

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(e2e::install::ShownToUser(run).empty());
  ExpectPacked("USERDIR\\readme.txt", "C:\\GWQ\\readme.txt");
  ExpectPacked("USERDIR\\tool.exe", "C:\\GWQ\\tool.exe");
  ExpectPacked("OS2\\gwqtest.sys", "C:\\OS2\\gwqtest.sys");
  // The new file does not take over the read-only attribute of the one it replaces.
  EXPECT_FALSE(e2e::install::IsReadOnly(system_, "C:\\GWQ\\readme.txt"));
  EXPECT_FALSE(e2e::install::IsReadOnly(system_, "C:\\OS2\\gwqtest.sys"));
  // The product directory existed: no line for it; every file is logged as installed.
  auto expected = e2e::install::FreshExpressExtraction();
  expected.erase(std::find(expected.begin(), expected.end(), "<NewDir>,C:\\GWQ"));
  EXPECT_EQ(ExtractionLines(system_), expected);
  EXPECT_EQ(e2e::install::LogLines(system_).back(), "<End>");
}

// Two files of the solid product package are newer on disk: guide.txt, and tool.exe after
// readme.txt, which the archive codes against guide.txt.
enum class After { Packed, Kept, Missing };

// One answer to the question and everything that follows from it. The two newer files can end up
// Packed or Kept; readme.txt is not on disk beforehand, so for it the choice is Packed or Missing.
struct NewerCase {
  const char* name;
  std::string answers;  // the steps while the installation runs
  // Compared as a whole and in order, so a question too many fails the case just as a missing one
  // does.
  std::vector<Shown> shown;
  After guide, readme, tool;
  std::vector<std::string> logged;  // <FileInst> lines of the three, in order
  bool finished;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// messages instead of its raw bytes.
void PrintTo(const NewerCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from Overwrite.
class NewerOnDisk : public Overwrite, public ::testing::WithParamInterface<NewerCase> {
 protected:
  // The argument mine is read only for Kept, and that state also requires that the file was placed
  // with Later(). Checking the time as well as the content shows that the file was not rewritten.
  void ExpectState(const std::string& archived, const std::string& os2Path, const std::string& mine, After after) {
    switch (after) {
      case After::Packed: ExpectPacked(archived, os2Path); break;
      case After::Kept:
        EXPECT_EQ(e2e::install::WriteTime(system_, os2Path), Later()) << os2Path;
        EXPECT_EQ(e2e::ReadDriveFile(system_, os2Path), mine) << os2Path;
        break;
      case After::Missing: EXPECT_FALSE(e2e::DriveFileExists(system_, os2Path)) << os2Path; break;
    }
  }
};

TEST_P(NewerOnDisk, AsksAndFollowsTheAnswer) {
  const NewerCase& c = GetParam();
  // Only these two files exist beforehand. They lie on both sides of readme.txt in the package, so
  // an answer to the first question is tested on a file coded against the guide and on a later
  // newer file.
  e2e::install::PlaceFile(system_, "C:\\GWQ\\docs\\guide.txt", "my guide\r\n", Later());
  e2e::install::PlaceFile(system_, "C:\\GWQ\\tool.exe", "my tool", Later());
  const auto configBefore = e2e::install::TextLines(system_, "C:\\CONFIG.SYS");

  const auto run = Run(c.answers);

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(e2e::install::ShownToUser(run), c.shown);
  ExpectState("USERDIR\\docs\\guide.txt", "C:\\GWQ\\docs\\guide.txt", "my guide\r\n", c.guide);
  ExpectState("USERDIR\\readme.txt", "C:\\GWQ\\readme.txt", "", c.readme);
  ExpectState("USERDIR\\tool.exe", "C:\\GWQ\\tool.exe", "my tool", c.tool);
  std::vector<std::string> logged;
  // Keeps the log's order and drops the lines of other files, so the expected list states both
  // which of the three were logged and in which sequence.
  for (const std::string& line : ExtractionLines(system_)) {
    if (line.find("guide.txt") != std::string::npos || line.find("readme.txt") != std::string::npos ||
        line.find("tool.exe") != std::string::npos)
      logged.push_back(line);
  }
  EXPECT_EQ(logged, c.logged);
  // Files before the first question are in place in every case.
  ExpectPacked("USERDIR\\disk\\setup.cmd", "C:\\GWQ\\disk\\setup.cmd");
  const auto log = e2e::install::LogLines(system_);
  EXPECT_EQ(log.back(), "<End>");
  // A finished run goes on to the desktop objects and a session; a cancelled one must reach
  // neither and must leave CONFIG.SYS as it was.
  if (c.finished) {
    EXPECT_EQ(e2e::install::DesktopObjects(system_).size(), 4u);
    EXPECT_EQ(e2e::install::Sessions(run).size(), 1u);
  } else {
    EXPECT_TRUE(e2e::install::DesktopObjects(system_).empty());
    EXPECT_TRUE(e2e::install::Sessions(run).empty());
    EXPECT_EQ(e2e::install::TextLines(system_, "C:\\CONFIG.SYS"), configBefore);
    // The entry before the closing line is the last file extracted ahead of the question.
    // guide.txt is therefore not logged when the answer is cancel, and no removal line follows,
    // since the deletion was declined.
    EXPECT_EQ(log[log.size() - 2], "<FileInst>,C:\\GWQ\\disk\\setup.cmd");
  }
}

const std::string GuideLine = "<FileInst>,C:\\GWQ\\docs\\guide.txt";
const std::string ReadmeLine = "<FileInst>,C:\\GWQ\\readme.txt";
const std::string ToolLine = "<FileInst>,C:\\GWQ\\tool.exe";

// The cases click 265 for yes, 266 for no, 268 for all and 267 for cancel. With all, the script
// answers once and tool.exe is replaced without a second question. With cancel, the guide stays,
// readme.txt is never reached and so is missing, and tool.exe keeps its old content although no
// question about it was shown.
INSTANTIATE_TEST_SUITE_P(
    Answers, NewerOnDisk,
    ::testing::Values(
        NewerCase{"yes",
                  "expect 269\nclick 265\nexpect 269\nclick 265\n",
                  {{"question", Newer("C:\\GWQ\\docs\\guide.txt")}, {"question", Newer("C:\\GWQ\\tool.exe")}},
                  After::Packed,
                  After::Packed,
                  After::Packed,
                  {GuideLine, ReadmeLine, ToolLine},
                  true},
        // The archived guide is still decoded: readme.txt, coded against it, comes out right.
        NewerCase{"no",
                  "expect 269\nclick 266\nexpect 269\nclick 266\n",
                  {{"question", Newer("C:\\GWQ\\docs\\guide.txt")}, {"question", Newer("C:\\GWQ\\tool.exe")}},
                  After::Kept,
                  After::Packed,
                  After::Kept,
                  {ReadmeLine},
                  true},
        NewerCase{"all",
                  "expect 269\nclick 268\n",
                  {{"question", Newer("C:\\GWQ\\docs\\guide.txt")}},
                  After::Packed,
                  After::Packed,
                  After::Packed,
                  {GuideLine, ReadmeLine, ToolLine},
                  true},
        NewerCase{
            "cancel",
            "expect 269\nclick 267\nexpect msgbox " + UserAborted +
                "\nanswer ok\n"
                "expect msgbox Do you wish to delete\nanswer no\n",
            {{"question", Newer("C:\\GWQ\\docs\\guide.txt")}, {"msgbox", UserAborted}, {"msgbox", DeleteQuestion}},
            After::Kept,
            After::Missing,
            After::Kept,
            {},
            false}),
    [](const auto& info) { return std::string(info.param.name); });

// The question names a file below the installation root as the log does: the root and the
// archive name with one backslash between them.
struct BelowRootCase {
  const char* name;
  std::string root;  // the header's
  std::string path;  // where the newer file lies
};
void PrintTo(const BelowRootCase& c, std::ostream* out) { *out << c.name; }

class NewerBelowTheRoot : public Overwrite, public ::testing::WithParamInterface<BelowRootCase> {};

TEST_P(NewerBelowTheRoot, NamesTheFileWithTheRoot) {
  const BelowRootCase& c = GetParam();
  const fs::path& installer = e2e::install::ProductInstallerWithRoot(c.root);
  ASSERT_FALSE(installer.empty());
  e2e::install::PlaceFile(system_, c.path, "my driver", Later());

  // Calls Install directly because Run always takes the standard product installer, while this
  // case needs the one built with its own root.
  const auto run = e2e::install::Install(
      installer, system_, e2e::install::ExpressToProgress() + "expect 269\nclick 266\n" + e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(e2e::install::ShownToUser(run), (std::vector<Shown>{{"question", Newer(c.path)}}));
  EXPECT_EQ(e2e::ReadDriveFile(system_, c.path), "my driver");
  const auto extraction = ExtractionLines(system_);
  // A file the user chose to keep is not logged as installed. The next check finds tool.exe in the
  // same list, which shows that the installation went on after the answer and that the list is not
  // simply empty.
  EXPECT_EQ(std::find(extraction.begin(), extraction.end(), "<FileInst>," + c.path), extraction.end());
  EXPECT_NE(std::find(extraction.begin(), extraction.end(), "<FileInst>,C:\\GWQ\\tool.exe"), extraction.end());
}

INSTANTIATE_TEST_SUITE_P(Roots, NewerBelowTheRoot,
                         ::testing::Values(BelowRootCase{"drive_root", "C:\\", "C:\\OS2\\gwqtest.sys"},
                                           BelowRootCase{"directory_root", "D:\\A\\B", "C:\\A\\B\\OS2\\gwqtest.sys"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Overwrite, AModuleTheSystemHoldsOpenIsReleasedAndReplaced) {
  e2e::install::PlaceFile(system_, "C:\\GWQ\\DLL\\GWQTEST.DLL", "old module", Older());
  // Marks the module as held open in the emulated system's settings; the file on disk is otherwise
  // an ordinary older one.
  e2e::install::AddSystemSetting(system_, "modules", "inuse = C:\\GWQ\\DLL\\GWQTEST.DLL");

  const auto run = Run("");

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(e2e::install::ShownToUser(run).empty());
  ExpectPacked("USERDIR\\DLL\\GWQTEST.DLL", "C:\\GWQ\\DLL\\GWQTEST.DLL");
  const auto ini = e2e::ReadFile(system_ / "system.ini");
  ASSERT_TRUE(ini.has_value());
  // The emulated system keeps its state in system.ini, so the release shows as the module's name
  // having gone from it. The search is for the bare file name and would find it under any key.
  EXPECT_EQ(ini->find("GWQTEST.DLL"), std::string::npos) << *ini;
  EXPECT_EQ(e2e::install::LogLines(system_).back(), "<End>");
}

TEST_F(Overwrite, AFileThatCannotBeDeletedStopsTheInstallation) {
  e2e::install::PlaceFile(system_, "C:\\GWQ\\readme.txt", "old readme\r\n", Older());
  // Makes the deletion of this one file fail, while the other files can still be replaced or
  // created.
  e2e::install::AddSystemSetting(system_, "faults", "nodelete = C:\\GWQ\\readme.txt");
  const auto configBefore = e2e::install::TextLines(system_, "C:\\CONFIG.SYS");

  // The script gives just the beginning of the first and last message; their full texts are
  // checked below against what was shown.
  const auto run =
      Run("expect msgbox Could not delete file\nanswer ok\n"
          "expect msgbox " +
          Corrupt +
          "\nanswer ok\n"
          "expect msgbox Do you wish to delete\nanswer no\n");

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(
      e2e::install::ShownToUser(run),
      (std::vector<Shown>{{"msgbox", "Could not delete file or directory: \"C:\\GWQ\\readme.txt\" Access denied."},
                          {"msgbox", Corrupt},
                          {"msgbox", DeleteQuestion}}));
  EXPECT_EQ(e2e::ReadDriveFile(system_, "C:\\GWQ\\readme.txt"), "old readme\r\n");
  // tool.exe comes after readme.txt in the package, so its absence shows that extraction stopped
  // at the failure instead of skipping the file.
  EXPECT_FALSE(e2e::DriveFileExists(system_, "C:\\GWQ\\tool.exe"));
  const auto extraction = ExtractionLines(system_);
  ASSERT_FALSE(extraction.empty());
  // guide.txt is the file handled just before readme.txt. As the last extraction line it shows
  // that the file that could not be replaced was not logged.
  EXPECT_EQ(extraction.back(), "<FileInst>,C:\\GWQ\\docs\\guide.txt");
  EXPECT_EQ(e2e::install::LogLines(system_).back(), "<End>");
  EXPECT_EQ(e2e::install::TextLines(system_, "C:\\CONFIG.SYS"), configBefore);
  EXPECT_TRUE(e2e::install::DesktopObjects(system_).empty());
}

}  // namespace
