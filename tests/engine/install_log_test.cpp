/*
 * Checks the install log from both sides: the text its writers append to TVINST.LOG, and the
 * deletions made when that text is read back for a rollback. The tests share globals with the
 * installer (InstallPath, LogStream, LogRolledBack, FilesDone), so the fixture resets state around
 * each test. Writers need OpenInstallLog first, and EndInstallLog closes the block. The read-back
 * finds its block by the title and version in SelfinstallerHeader, deletes the listed files and
 * lowers FilesDone. The last tests drive RollBackInstallation, answering its question from a
 * script.
 */
#include "engine/install_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/install_variables.h"
#include "os2/pm/display.h"
#include "os2/pmwin.h"
#include "package/header.h"
#include "tests/engine/emulated_system.h"

namespace {

using records_test::EmulatedSystem;

void SetInstallPath(const char* root) { std::snprintf(InstallPath, sizeof InstallPath, "%s", root); }

class InstallLogTest : public ::testing::Test {
 protected:
  // RemoveLoggedFiles takes no arguments, so the title and version set here are what the logs
  // below are matched against. The casts are needed because the header fields are plain char
  // pointers; nothing may write through them, since they point at literals.
  void SetUp() override {
    SelfinstallerHeader.Title = const_cast<char*>("Korvath Gleamwright");
    SelfinstallerHeader.HeaderVersion = const_cast<char*>("7.0");
    SelfinstallerHeader.Caption = const_cast<char*>("Korvath Gleamwright for OS/2");
    SetInstallPath("C:\\");
    ResetInstallerState();
    LogRolledBack = 0;
  }
  void TearDown() override {
    // A test that stops midway can leave the stream open. Closing it and setting it to null lets
    // the next test start with no stream.
    if (LogStream != nullptr) std::fclose(LogStream);
    LogStream = nullptr;
    LogRolledBack = 0;
    SetInstallPath("C:\\");
  }

  std::string LogText() const { return EmulatedSystem::Read(system.OnC("OS2\\INSTALL\\TVINST.LOG")); }
  void WriteLog(const std::string& text) { EmulatedSystem::Write(system.OnC("OS2\\INSTALL\\TVINST.LOG"), text); }

  EmulatedSystem system;
};

TEST_F(InstallLogTest, EveryWriterProducesItsExactLine) {
  ASSERT_EQ(OpenInstallLog("Korvath Gleamwright", "7.0"), 0);
  LogNewDir("D:\\A");
  LogFileInst("C:\\GWQ\\a,b.txt");
  LogExtractedDir("GWQ");
  LogExtractedFile("OS2\\gwqhelp.sys");
  LogExtractedFile("D:\\TOOLS\\x.dll");
  // A root with no trailing backslash gets one added: D:\A and x.txt give D:\A\x.txt. The path is
  // read when a line is written, so the lines logged earlier keep their root C:\.
  SetInstallPath("D:\\A");
  LogExtractedFile("x.txt");
  // An empty argument still takes its place between the commas, as in T,,<WP_DESKTOP>, so later
  // fields keep their positions.
  LogFolderAdd("T", "", "<WP_DESKTOP>", "<F>", "OPEN=NO;");
  LogProgramAdd("P", "cmd.exe", "", "<F>", "<P1>", "");
  LogShadowAdd("R", "C:\\X\\readme.txt", "<F>", "<R1>");
  LogObjectAdd("U", "WPUrl", "<F>", "<U1>", "K=V;");
  LogConfigRemoved("C:\\CONFIG.SYS", "device=c:\\os2\\gwqhelp.sys");
  LogConfigAdded("C:\\CONFIG.SYS", "DEVICE=C:\\OS2\\GWQHELP.SYS");
  EndInstallLog();
  EXPECT_EQ(LogStream, nullptr);
  EXPECT_EQ(LogText(),
            "[Korvath Gleamwright]\r\n<Version>,7.0\r\n<Start>\r\n"
            "<NewDir>,D:\\A\r\n"
            "<FileInst>,C:\\GWQ\\a,b.txt\r\n"
            "<NewDir>,C:\\GWQ\r\n"
            "<FileInst>,C:\\OS2\\gwqhelp.sys\r\n"
            "<FileInst>,D:\\TOOLS\\x.dll\r\n"
            "<FileInst>,D:\\A\\x.txt\r\n"
            "<WPSFolderAdd>,T,,<WP_DESKTOP>,<F>,OPEN=NO;\r\n"
            "<WPSProgramAdd>,P,cmd.exe,,<F>,<P1>,\r\n"
            "<WPSShadowAdd>,R,C:\\X\\readme.txt,<F>,<R1>\r\n"
            "<WPSObjectAdd>,U,WPUrl,<F>,<U1>,K=V;\r\n"
            "<CFRemLine>,C:\\CONFIG.SYS,device=c:\\os2\\gwqhelp.sys\r\n"
            "<CFAddLine>,C:\\CONFIG.SYS,DEVICE=C:\\OS2\\GWQHELP.SYS\r\n"
            "<End>\r\n");
}

TEST_F(InstallLogTest, BlocksOfEarlierRunsStayAndNothingIsWrittenWhileClosed) {
  WriteLog("[Old]\r\n<Version>,1\r\n<Start>\r\n<End>\r\n");
  LogFileInst("C:\\lost.txt");  // no stream yet: no line
  ASSERT_EQ(OpenInstallLog("Korvath Gleamwright", "7.0"), 0);
  EndInstallLog();
  EndInstallLog();  // closed already: no second end line
  EXPECT_EQ(LogText(),
            "[Old]\r\n<Version>,1\r\n<Start>\r\n<End>\r\n"
            "[Korvath Gleamwright]\r\n<Version>,7.0\r\n<Start>\r\n<End>\r\n");
}

TEST_F(InstallLogTest, OpeningFailsWithoutTheInstallDirectory) {
  // Without the directory the log file cannot be created. OpenInstallLog reports this with 1 and
  // leaves LogStream null, the state in which writers add no line.
  std::filesystem::remove_all(system.OnC("OS2"));
  EXPECT_EQ(OpenInstallLog("Korvath Gleamwright", "7.0"), 1);
  EXPECT_EQ(LogStream, nullptr);
}

// One rollback read-back: the log as it stands, the files on drive C before, and which of them
// are gone afterwards.
struct MatchCase {
  const char* what;
  std::string log;
  std::vector<std::string> files;    // on C:, relative to its root
  std::vector<std::string> deleted;  // the files expected gone
  // Can exceed the number of deleted files, because a listed file that is already gone is counted
  // too.
  int handled;                       // "<FileInst>" lines acted on
};

// GoogleTest finds this by the argument's type; without it the parameter would be printed as raw
// bytes.
void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.what; }

class RemoveLoggedFilesTest : public InstallLogTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(RemoveLoggedFilesTest, DeletesExactlyTheFilesOfTheNewestMatchingBlock) {
  const MatchCase& c = GetParam();
  WriteLog(c.log);
  for (const std::string& f : c.files) EmulatedSystem::Write(system.OnC(f), "data");
  // Starts above the largest count in the cases, 2, so the subtraction below stays above zero; a
  // case with two lines must end at 8.
  FilesDone = 10;
  EXPECT_EQ(RemoveLoggedFiles(), c.handled) << c.what;
  EXPECT_EQ(LogRolledBack, 1);
  EXPECT_EQ(FilesDone, 10u - static_cast<unsigned>(c.handled));
  for (const std::string& f : c.files) {
    bool expectGone = std::find(c.deleted.begin(), c.deleted.end(), f) != c.deleted.end();
    EXPECT_EQ(!std::filesystem::exists(system.OnC(f)), expectGone) << c.what << ": " << f;
  }
  EXPECT_EQ(LogText(), c.log) << "the read-back leaves the log as it was";
}

const std::string Head = "[Korvath Gleamwright]\r\n<Version>,7.0\r\n<Start>\r\n";

// Taken together, the cases fix the matching rules. A title line starts with '[' and contains the
// title in the same case; the line right after it must contain the version. The last such block
// counts, and reading stops at its first <End> or at the end of the file. With two matching blocks
// listing first.txt and second.txt, only second.txt goes. Everything after the first comma of a
// <FileInst> line is the path, so GWQ\a stays when GWQ\a,b,c.txt is listed.
INSTANTIATE_TEST_SUITE_P(
    Matching, RemoveLoggedFilesTest,
    ::testing::Values(
        MatchCase{"the block's files, not its directories",
                  Head + "<NewDir>,C:\\GWQ\r\n<FileInst>,C:\\GWQ\\a.txt\r\n<FileInst>,C:\\GWQ\\b.txt\r\n<End>\r\n",
                  {"GWQ\\a.txt", "GWQ\\b.txt"},
                  {"GWQ\\a.txt", "GWQ\\b.txt"},
                  2},
        MatchCase{"a longer title still contains the title",
                  "[Korvath Gleamwright Pro]\r\n<Version>,7.0\r\n<FileInst>,C:\\a.txt\r\n<End>\r\n",
                  {"a.txt"},
                  {"a.txt"},
                  1},
        MatchCase{"7.0 is contained in 7.01",
                  "[Korvath Gleamwright]\r\n<Version>,7.01\r\n<FileInst>,C:\\a.txt\r\n<End>\r\n",
                  {"a.txt"},
                  {"a.txt"},
                  1},
        MatchCase{"the title is matched with its case",
                  "[korvath gleamwright]\r\n<Version>,7.0\r\n<FileInst>,C:\\a.txt\r\n<End>\r\n",
                  {"a.txt"},
                  {},
                  0},
        MatchCase{"another version does not match",
                  "[Korvath Gleamwright]\r\n<Version>,6.5\r\n<FileInst>,C:\\a.txt\r\n<End>\r\n",
                  {"a.txt"},
                  {},
                  0},
        MatchCase{"the version line must follow the title line directly",
                  "[Korvath Gleamwright]\r\n<Start>\r\n<Version>,7.0\r\n<FileInst>,C:\\a.txt\r\n<End>\r\n",
                  {"a.txt"},
                  {},
                  0},
        MatchCase{"a title line must begin with '['",
                  " [Korvath Gleamwright]\r\n<Version>,7.0\r\n<FileInst>,C:\\a.txt\r\n<End>\r\n",
                  {"a.txt"},
                  {},
                  0},
        MatchCase{"the last matching block wins",
                  Head + "<FileInst>,C:\\first.txt\r\n<End>\r\n" + Head + "<FileInst>,C:\\second.txt\r\n<End>\r\n",
                  {"first.txt", "second.txt"},
                  {"second.txt"},
                  1},
        MatchCase{
            "a later block of another product does not hide the match, and is not read",
            Head +
                "<FileInst>,C:\\mine.txt\r\n<End>\r\n[Other]\r\n<Version>,7.0\r\n<FileInst>,C:\\other.txt\r\n<End>\r\n",
            {"mine.txt", "other.txt"},
            {"mine.txt"},
            1},
        MatchCase{"a path with commas is deleted under its full name",
                  Head + "<FileInst>,C:\\GWQ\\a,b,c.txt\r\n<End>\r\n",
                  {"GWQ\\a,b,c.txt", "GWQ\\a"},
                  {"GWQ\\a,b,c.txt"},
                  1},
        MatchCase{"a line with a lone LF and one without any line end",
                  Head + "<FileInst>,C:\\lf.txt\n<FileInst>,C:\\last.txt",
                  {"lf.txt", "last.txt"},
                  {"lf.txt", "last.txt"},
                  2},
        MatchCase{"a block without <End> is read to the end of the file",
                  Head + "<FileInst>,C:\\a.txt\r\n[Other]\r\n<Version>,1\r\n<FileInst>,C:\\b.txt\r\n",
                  {"a.txt", "b.txt"},
                  {"a.txt", "b.txt"},
                  2},
        MatchCase{"files listed after the block's <End> stay",
                  Head + "<FileInst>,C:\\a.txt\r\n<End>\r\n<FileInst>,C:\\b.txt\r\n",
                  {"a.txt", "b.txt"},
                  {"a.txt"},
                  1},
        MatchCase{"a file already gone still counts",
                  Head + "<FileInst>,C:\\gone.txt\r\n<FileInst>,C:\\a.txt\r\n<End>\r\n",
                  {"a.txt"},
                  {"a.txt"},
                  2},
        MatchCase{"a line longer than any read buffer is one line: text inside it is no log line",
                  Head + "<CFAddLine>,C:\\CONFIG.SYS,REM " + std::string(9000, 'x') +
                      "<FileInst>,C:\\victim.txt\r\n<FileInst>,C:\\a.txt\r\n<End>\r\n",
                  {"victim.txt", "a.txt"},
                  {"a.txt"},
                  2},
        MatchCase{"an empty log", "", {"a.txt"}, {}, 0}));

TEST_F(InstallLogTest, ProgressNeverCountsBelowZero) {
  WriteLog(Head + "<FileInst>,C:\\a.txt\r\n<FileInst>,C:\\b.txt\r\n<FileInst>,C:\\c.txt\r\n<End>\r\n");
  // Three lines are handled but the counter starts at 1, so it must stop at 0 after the first;
  // being unsigned, it would otherwise wrap to a huge number. The test creates none of the three
  // files, and their lines still count.
  FilesDone = 1;
  EXPECT_EQ(RemoveLoggedFiles(), 3);
  EXPECT_EQ(FilesDone, 0u);
}

TEST_F(InstallLogTest, MissingLogDeletesNothingButStillMarksTheRollback) {
  // This test writes no log. The call reports 0 lines, yet sets LogRolledBack, just as it does
  // when no block matches: the flag records that a rollback ran, not that files were deleted.
  EXPECT_EQ(RemoveLoggedFiles(), 0);
  EXPECT_EQ(LogRolledBack, 1);
}

// The rollback question answered by the script driver.
class RollBackTest : public InstallLogTest {
 protected:
  void SetUp() override {
    InstallLogTest::SetUp();
    // The question is a window, so it needs an anchor block and a message queue on this thread.
    // The queue is made from the anchor, and TearDown therefore releases them in the opposite
    // order.
    anchor_ = WinInitialize(0);
    queue_ = WinCreateMsgQueue(anchor_, 0);
  }
  void TearDown() override {
    WinDestroyMsgQueue(queue_);
    WinTerminate(anchor_);
    InstallLogTest::TearDown();
  }

  // An installation that created C:\GWQ with two files and was then abandoned.
  void AbandonedInstallation() {
    EmulatedSystem::Write(system.OnC("GWQ\\a.txt"), "a");
    EmulatedSystem::Write(system.OnC("GWQ\\b.txt"), "b");
    ASSERT_EQ(OpenInstallLog("Korvath Gleamwright", "7.0"), 0);
    LogNewDir("C:\\GWQ");
    LogFileInst("C:\\GWQ\\a.txt");
    LogFileInst("C:\\GWQ\\b.txt");
    // Matches the two <FileInst> lines, so a full rollback brings it to exactly 0; the <NewDir>
    // line does not count.
    FilesDone = 2;
  }

  HAB anchor_ = 0;
  HMQ queue_ = 0;
};

TEST_F(RollBackTest, YesDeletesTheFilesKeepsTheDirectoryAndEndsTheBlockOnce) {
  AbandonedInstallation();
  // The answer has to be in place before the call, because RollBackInstallation asks its question
  // and acts on the reply before it returns.
  os2::pm::UseScriptText("answer yes\n");
  RollBackInstallation();
  EXPECT_FALSE(std::filesystem::exists(system.OnC("GWQ\\a.txt")));
  EXPECT_FALSE(std::filesystem::exists(system.OnC("GWQ\\b.txt")));
  EXPECT_TRUE(std::filesystem::is_directory(system.OnC("GWQ")));
  EXPECT_EQ(LogStream, nullptr);
  EXPECT_EQ(LogRolledBack, 1);
  EXPECT_EQ(FilesDone, 0u);
  EndInstallLog();  // the completion page adds nothing after a rollback
  EXPECT_EQ(LogText(), Head +
                           "<NewDir>,C:\\GWQ\r\n<FileInst>,C:\\GWQ\\a.txt\r\n<FileInst>,C:\\GWQ\\b.txt\r\n"
                           "<Removed>\r\n<End>\r\n");
}

TEST_F(RollBackTest, NoKeepsTheFilesAndTheCompletionPageEndsTheBlock) {
  AbandonedInstallation();
  os2::pm::UseScriptText("answer no\n");
  // With no as the answer, the stream must stay open and LogRolledBack 0: the later EndInstallLog
  // is what writes the <End>, and no <Removed> line comes before it.
  RollBackInstallation();
  EXPECT_TRUE(std::filesystem::exists(system.OnC("GWQ\\a.txt")));
  EXPECT_TRUE(std::filesystem::exists(system.OnC("GWQ\\b.txt")));
  EXPECT_EQ(LogRolledBack, 0);
  EXPECT_EQ(FilesDone, 2u);
  EndInstallLog();
  EXPECT_EQ(LogText(),
            Head + "<NewDir>,C:\\GWQ\r\n<FileInst>,C:\\GWQ\\a.txt\r\n<FileInst>,C:\\GWQ\\b.txt\r\n<End>\r\n");
}

}  // namespace
