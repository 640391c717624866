// The product's setup command at the end of an installation: left out when the driver is not to
// be activated, run without a word when setup.cmd is missing, refused with a message when
// another program holds the termination queue's name; and an installer that has no package
// selected, which still counts as finished.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/install_fixture.h"
#include "tests/sessions/queue_holder.h"

namespace {

namespace fs = e2e::fs;
using e2e::install::Shown;
using Sessions = std::vector<std::pair<std::string, std::string>>;

// The pair is compared for exact equality, so the blank after gwq belongs to the expected text.
// The first part holds the arguments of the session, the second its working directory.
const std::pair<std::string, std::string> ExpressSetup = {"/c C:\\GWQ\\disk\\setup.cmd gwq ", "C:\\GWQ\\disk"};

// Returns the first matching line whole, with its LIBPATH= prefix. When there is none, the failure
// is recorded without stopping the caller, which goes on with an empty string.
std::string LibpathOf(const fs::path& system) {
  for (const std::string& line : e2e::install::TextLines(system, "C:\\CONFIG.SYS")) {
    if (line.rfind("LIBPATH=", 0) == 0) return line;
  }
  ADD_FAILURE() << "CONFIG.SYS has no LIBPATH line";
  return {};
}

// The two special installers are built once and shared through static members, while dir_ and
// system_ are made anew for each test, so no test sees what another one installed.
class SetupCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new e2e::TempDir;
    // The product without its setup.cmd; the disk directory is still there.
    auto product = e2e::install::ProductPackage();
    // remove_if moves the files to keep to the front and erase cuts off what is left behind them.
    // Were the name spelled differently from the package's entry, nothing would be removed and the
    // setup command would find its file.
    product.files.erase(std::remove_if(product.files.begin(), product.files.end(),
                                       [](const auto& f) { return f.name == "USERDIR\\disk\\setup.cmd"; }),
                        product.files.end());
    withoutSetup_ = e2e::install::BuildInstaller(work_->path() / "without_setup", e2e::install::ProductHeader(),
                                                 {e2e::install::SupportPackage(), product});
    // One package only: the wizard selects package 1, which this header does not have.
    supportOnly_ = e2e::install::BuildInstaller(work_->path() / "support_only", e2e::install::ProductHeader(),
                                                {e2e::install::SupportPackage()});
  }
  static void TearDownTestSuite() { delete work_; }

  void SetUp() override {
    // A fatal failure here or on the next line makes the framework skip the test body, so no
    // installer is started without its file or its system.
    ASSERT_FALSE(e2e::install::ProductInstaller().empty());
    ASSERT_TRUE(e2e::CreateSystem(system_));
    // Taken before any installer runs, because the expected CONFIG.SYS lines are worked out from
    // the value the system started with.
    libpath_ = LibpathOf(system_);
  }

  // Desktop objects, CONFIG.SYS lines and the log's end of a finished installation.
  void ExpectFinished() {
    EXPECT_EQ(e2e::install::DesktopObjects(system_), e2e::install::ExpressObjects());
    const auto block = e2e::install::LastBlock(e2e::install::LogLines(system_));
    // The order is part of the check: first the desktop object lines, then the CONFIG.SYS lines,
    // then the end mark.
    auto tail = e2e::install::ExpressObjectLines();
    const auto config = e2e::install::FreshExpressConfigLines(libpath_);
    tail.insert(tail.end(), config.begin(), config.end());
    tail.push_back("<End>");
    // Without this guard a short block would put the start of the range below before
    // block.begin(). With a tail of 10 lines and a block of 14, the comparison covers the last 10
    // and leaves the first 4 to the individual tests.
    ASSERT_GE(block.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(block.end() - static_cast<long>(tail.size()), block.end()), tail);
    const auto lines = e2e::install::TextLines(system_, "C:\\CONFIG.SYS");
    // Counting catches a line added twice as well as one that is missing.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DEVICE=C:\\OS2\\gwqtest.sys"), 1);
  }

  static inline e2e::TempDir* work_ = nullptr;
  static inline fs::path withoutSetup_, supportOnly_;
  e2e::TempDir dir_;
  fs::path system_ = dir_ / "system";
  std::string libpath_;
};

TEST_F(SetupCommand, LeavingTheCurrentDriverRunsNoSetupCommand) {
  const auto run =
      e2e::install::Install(e2e::install::ProductInstaller(), system_,
                            e2e::install::CustomToProgress("C:\\GWQ", false) + e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(e2e::install::ShownToUser(run).empty());
  // An empty session list shows that nothing was started, and the absent SETUP.LOG that the script
  // left no trace either.
  EXPECT_TRUE(e2e::install::Sessions(run).empty());
  EXPECT_FALSE(e2e::DriveFileExists(system_, "C:\\GWQ\\disk\\SETUP.LOG"));
  // Everything else as in an express installation.
  const auto block = e2e::install::LastBlock(e2e::install::LogLines(system_));
  const auto extraction = e2e::install::FreshExpressExtraction();
  // The three lines skipped are the block's opening, as spelled out in the test without a selected
  // package. With 5 extraction lines, entries 3 to 7 are compared, so the block needs at least 8.
  ASSERT_GE(block.size(), 3 + extraction.size());
  EXPECT_EQ(std::vector<std::string>(block.begin() + 3, block.begin() + 3 + static_cast<long>(extraction.size())),
            extraction);
  // This still demands the DEVICE line in CONFIG.SYS, so here the choice drops the setup session
  // and not the configuration changes.
  ExpectFinished();
}

TEST_F(SetupCommand, AMissingSetupCmdEndsItsSessionWithoutAMessage) {
  ASSERT_FALSE(withoutSetup_.empty());
  const auto run =
      e2e::install::Install(withoutSetup_, system_, e2e::install::ExpressToProgress() + e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(e2e::install::ShownToUser(run).empty());
  // The session is expected even though its command file is absent: the installer starts it
  // without looking for the file first.
  EXPECT_EQ(e2e::install::Sessions(run), Sessions{ExpressSetup});
  EXPECT_FALSE(e2e::DriveFileExists(system_, "C:\\GWQ\\disk\\setup.cmd"));
  EXPECT_FALSE(e2e::DriveFileExists(system_, "C:\\GWQ\\disk\\SETUP.LOG"));
  ExpectFinished();
}

TEST_F(SetupCommand, AQueueNameHeldByAnotherProgramIsReportedAndNothingIsRun) {
  // The holder stays in scope until the test ends, so the name is still taken when the installer
  // reaches its setup step. The reply is checked first, since without the name being held the test
  // would exercise the ordinary path.
  QueueHolder holder(system_.string(), "\\QUEUES\\CHILD.QUE");
  ASSERT_EQ(holder.Reply(), "0");

  // The message box is answered between the progress and finish steps, which is where the script
  // expects it.
  const auto run = e2e::install::Install(
      e2e::install::ProductInstaller(), system_,
      e2e::install::ExpressToProgress() + "expect msgbox Error 332 while\nanswer ok\n" + e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(e2e::install::ShownToUser(run),
            (std::vector<Shown>{{"msgbox",
                                 "Error 332 while attempting to run SETUP.CMD! Please run \"setup gwq\" "
                                 "from the disk directory manually."}}));
  // The failed start leaves no session behind, yet the exit code and the rest of the installation
  // are those of a finished run.
  EXPECT_TRUE(e2e::install::Sessions(run).empty());
  EXPECT_FALSE(e2e::DriveFileExists(system_, "C:\\GWQ\\disk\\SETUP.LOG"));
  ExpectFinished();
}

TEST_F(SetupCommand, NoPackageSelectedIsToldAndTheRunStillFinishes) {
  ASSERT_FALSE(supportOnly_.empty());
  const auto run =
      e2e::install::Install(supportOnly_, system_,
                            e2e::install::ExpressToProgress() + "expect msgbox No packages selected\nanswer ok\n" +
                                e2e::install::FinishLater());

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(e2e::install::ShownToUser(run), (std::vector<Shown>{{"msgbox", "No packages selected for installation!"}}));
  // The setup command is still started; its file is not there, which gives no message.
  const auto sessions = e2e::install::Sessions(run);
  // Fatal, because the next check reads sessions[0]. That check compares the arguments alone and
  // leaves out the working directory.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].first, ExpressSetup.first);
  EXPECT_FALSE(e2e::DriveFileExists(system_, "C:\\GWQ"));
  // The whole log is compared here, which works because the system is new and holds this one run.
  // The object lines follow <Start> directly, so an extraction line for any file would fail the
  // test.
  auto expected = std::vector<std::string>{"[Test Product]", "<Version>,1.0", "<Start>"};
  const auto objects = e2e::install::ExpressObjectLines();
  const auto config = e2e::install::FreshExpressConfigLines(libpath_);
  expected.insert(expected.end(), objects.begin(), objects.end());
  expected.insert(expected.end(), config.begin(), config.end());
  expected.push_back("<End>");
  EXPECT_EQ(e2e::install::LogLines(system_), expected);
  ExpectFinished();
}

}  // namespace
