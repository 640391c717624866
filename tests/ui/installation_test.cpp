// The progress page with the real install thread: the slider, Exit during the installation,
// the end of the installation, and the completion page.
#include <gtest/gtest.h>

#include "core/ids.h"
#include "core/install_variables.h"
#include "engine/extract.h"
#include "engine/install_thread.h"
#include "os2/emu/system.h"
#include "package/header.h"
#include "tests/e2e/harness.h"
#include "tests/ui/wizard_world.h"
#include "ui/wizard.h"

namespace {

using namespace uitest;

LONG ArmPosition(HWND page) {
  MRESULT r = WinSendDlgItemMsg(page, IDC_PROGRESS, SLM_QUERYSLIDERINFO,
                                MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPVOID);
  return static_cast<SHORT>(SHORT1FROMMR(r));
}

LONG SliderLength(HWND page) {
  return SHORT2FROMMR(WinSendDlgItemMsg(page, IDC_PROGRESS, SLM_QUERYSLIDERINFO,
                                        MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPVOID));
}

// The arm positions the page set, in order, as the slider received them.
std::vector<LONG> ArmMoves(MessageLog& log) {
  std::vector<LONG> moves;
  for (const auto& e : log.Entries())
    if (e.msg == SLM_SETSLIDERINFO) moves.push_back(static_cast<LONG>(LONGFROMMP(e.mp2)));
  return moves;
}

TEST(Progress, SliderFollowsTheFilesOfThePackage) {
  World world;
  ActivateDriver = 0;
  // No package selected: the install thread stops at its notice, and the page's rule can be
  // driven with exact counts while it waits there.
  User user;
  user.Then([] {
    ASSERT_EQ(ActiveMessageText(), "No packages selected for installation!");
    HWND page = WizardWindow;
    const LONG length = SliderLength(page);
    ASSERT_GT(length, 0);
    FilesInPackage = 4;
    for (unsigned done = 1; done <= 4; ++done) {
      FilesDone = done;
      WinSendMsg(page, WMU_PROGRESS, MPVOID, MPVOID);
      EXPECT_EQ(ArmPosition(page), static_cast<LONG>(length * (done / 4.0)) - 1) << done;
    }
    FilesInPackage = 0;
    FilesDone = 0;
    WinSendMsg(page, WMU_PROGRESS, MPVOID, MPVOID);
    EXPECT_EQ(ArmPosition(page), -1);
    SupportExtraction = 1;  // support files never move the bar
    FilesInPackage = 4;
    FilesDone = 2;
    WinSendMsg(page, WMU_PROGRESS, MPVOID, MPVOID);
    SupportExtraction = 0;
    EXPECT_EQ(ArmPosition(page), -1);
    Answer(MBID_OK);
  });
  user.Then([] {
    ASSERT_EQ(ActiveId(), 341u);
    Click(IDC_NEXT);
  });
  EXPECT_EQ(RunWizard(PageProgress), (std::vector<int>{10, 11}));
}

TEST(Progress, ACompleteInstallationMovesTheBarOncePerFileAndEndsOnTheCompletionPage) {
  World world;
  PackageSelected[1] = 1;
  ActivateDriver = 0;
  MessageLog log;
  User user;
  LONG length = 0;
  user.Then([&] {
    ASSERT_EQ(ActiveId(), 341u);
    EXPECT_FALSE(Enabled(Active(), IDC_BACK));
    length = ProgressLength;
    Click(IDC_REBOOT_LATER);
    Click(IDC_NEXT);
  });
  EXPECT_EQ(RunWizard(PageProgress), (std::vector<int>{10, 11}));
  EXPECT_EQ(InstallStatus, InstallFinished);
  ASSERT_GT(length, 0);
  EXPECT_EQ(ArmMoves(log), (std::vector<LONG>{length / 4 - 1, length / 2 - 1, length * 3 / 4 - 1, length - 1}));
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(world.Exists("C:\\GWQ\\file" + std::to_string(i) + ".txt")) << i;
  auto logText = e2e::ReadFile(world.Host("C:\\OS2\\INSTALL\\TVINST.LOG"));
  ASSERT_TRUE(logText);
  EXPECT_NE(logText->find("<Start>\r\n"), std::string::npos);
  EXPECT_EQ(logText->substr(logText->size() - 7), "<End>\r\n");
  EXPECT_EQ(os2::emu::SystemIniValue("state", "restarts", "0"), "0");
}

TEST(Progress, ExitDuringTheInstallationLeadsToTheRemovalQuestionAndTheCompletionPage) {
  World world;
  PackageSelected[1] = 1;
  ActivateDriver = 0;
  MessageLog log;
  // Right after the page has handled the progress of the second file, while the install thread
  // still waits for the reply, the user presses Exit Installation.
  log.OnMessage([](const MessageLog::Entry& e) {
    if (e.msg == WMU_PROGRESS && e.hwnd == WizardWindow && FilesDone == 2 && InstallStatus == InstallRunning) {
      WinSendMsg(WizardWindow, WM_COMMAND, MPFROMSHORT(IDC_EXIT), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
      EXPECT_EQ(InstallStatus, InstallAborted);
    }
  });
  User user;
  user.Then([] {
    EXPECT_EQ(ActiveMessageText(), "User aborted installation!");
    Answer(MBID_OK);
  });
  user.Then([] {
    EXPECT_EQ(ActiveMessageText(), "Do you wish to delete the files that were already copied?");
    Answer(MBID_YES);
  });
  user.Then([] {
    ASSERT_EQ(ActiveId(), 341u);
    Click(IDC_NEXT);
  });
  EXPECT_EQ(RunWizard(PageProgress), (std::vector<int>{10, 11}));
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(world.Exists("C:\\GWQ\\file" + std::to_string(i) + ".txt")) << i;
  auto logText = e2e::ReadFile(world.Host("C:\\OS2\\INSTALL\\TVINST.LOG"));
  ASSERT_TRUE(logText);
  EXPECT_NE(logText->find("<Removed>\r\n<End>\r\n"), std::string::npos);
  // The bar went back to the left after the removal.
  std::vector<LONG> moves = ArmMoves(log);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back(), -1);
}

TEST(Completion, FinishWithRebootNowRestartsTheSystem) {
  World world;
  User user;
  user.Then([] {
    Click(IDC_CHOICE1);
    Click(IDC_NEXT);
  });
  EXPECT_EQ(RunPage(11), 1u);
  EXPECT_EQ(os2::emu::SystemIniValue("state", "restarts", "0"), "1");
}

TEST(Completion, FinishWithoutRebootNowLeavesTheSystemRunning) {
  for (bool later : {true, false}) {
    World world;
    User user;
    user.Then([&] {
      if (later) Click(IDC_REBOOT_LATER);
      Click(IDC_NEXT);
    });
    EXPECT_EQ(RunPage(11), 1u);
    EXPECT_EQ(os2::emu::SystemIniValue("state", "restarts", "0"), "0") << later;
  }
}

}  // namespace
