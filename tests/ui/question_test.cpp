// The Yes / No / All / Cancel question, asked from a worker thread while a page is shown, as the
// install thread asks it.
#include <gtest/gtest.h>

#include <atomic>

#include "core/ids.h"
#include "engine/install_thread.h"
#include "os2/process.h"
#include "tests/ui/wizard_world.h"
#include "ui/messages.h"
#include "ui/question.h"
#include "ui/wizard.h"

namespace {

using namespace uitest;

// -100 lies outside the results 0 to 3 and so means not answered yet. Atomic because the asking
// thread writes it while the test's steps read it.
std::atomic<int> Result{-100};

// A thread needs its own anchor block and message queue before it can use windows, and gives them
// back in reverse order. AskQuestion blocks until a button is pressed, so Result changes after the
// answer and not before.
void AskingThread(void*) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  Result = AskQuestion("The file \"%s\" is newer than the one in the package. Overwrite it?", "C:\\GWQ\\a.txt");
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

// What one button must leave behind: the value returned to the asking thread and the two shared
// status variables.
struct AnswerCase {
  ULONG button;
  int result;
  int errorKind;
  int installStatus;
};

class Question : public ::testing::TestWithParam<AnswerCase> {};

// The first step starts the thread, the second runs when the question waits for input, and the
// third when the page is active again. The wizard's page stays open beneath throughout.
TEST_P(Question, EachButtonGivesItsResult) {
  const AnswerCase c = GetParam();
  World world;
  InstallStatus = InstallRunning;  // the install thread asks while it runs
  Result = -100;
  User user;
  user.Then([] { _beginthread(AskingThread, nullptr, 32768, nullptr); });
  user.Then([&] {
    ASSERT_EQ(ActiveId(), IDD_QUESTION);
    HWND question = Active();
    EXPECT_EQ(ControlText(question, IDC_QUESTION_TEXT),
              "The file \"C:\\GWQ\\a.txt\" is newer than the one in the package. Overwrite it?");
    char title[100] = "";
    WinQueryWindowText(question, sizeof title, title);
    EXPECT_STREQ(title, "Test Caption");
    EXPECT_FALSE(Enabled(WizardWindow, IDC_EXIT));
    SWP page = Position(WizardWindow, 0), box = Position(question, 0);
    // The box is placed relative to the page: with the page at x 100 it must stand at 130.
    EXPECT_EQ(box.x, page.x + 30);
    EXPECT_EQ(box.y, page.y + 30);
    Click(c.button);
  });
  user.Then([&] {
    EXPECT_EQ(ActiveId(), 339u);  // the question has gone
    EXPECT_TRUE(Enabled(WizardWindow, IDC_EXIT));
    EXPECT_EQ(Result.load(), c.result);
    EXPECT_EQ(ErrorKind, c.errorKind);
    EXPECT_EQ(InstallStatus, c.installStatus);
    // The asking is over, so the status goes back to idle; Exit then ends the page with result 1,
    // as it does when nothing runs.
    InstallStatus = InstallIdle;
    Click(IDC_EXIT);
  });
  EXPECT_EQ(RunPage(PageReady), 1u);
}

// Yes, All and No differ in the result alone. Cancel also sets the error kind to 2 and the status
// to aborted.
INSTANTIATE_TEST_SUITE_P(Buttons, Question,
                         ::testing::Values(AnswerCase{IDC_QUESTION_YES, 0, 0, InstallRunning},
                                           AnswerCase{IDC_QUESTION_ALL, 1, 0, InstallRunning},
                                           AnswerCase{IDC_QUESTION_NO, 2, 0, InstallRunning},
                                           AnswerCase{IDC_QUESTION_CANCEL, 3, 2, InstallAborted}));

TEST(QuestionCommands, AnotherCommandEnablesExitButLeavesTheQuestionOpen) {
  World world;
  Result = -100;
  User user;
  user.Then([] { _beginthread(AskingThread, nullptr, 32768, nullptr); });
  user.Then([] {
    ASSERT_EQ(ActiveId(), IDD_QUESTION);
    EXPECT_FALSE(Enabled(WizardWindow, IDC_EXIT));
    // Escape: the system turns it into the cancel command, which is none of the four buttons.
    WinPostMsg(Active(), WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
  });
  user.Then([] {
    EXPECT_EQ(ActiveId(), IDD_QUESTION);
    EXPECT_TRUE(Enabled(WizardWindow, IDC_EXIT));
    // Still the start value, so AskQuestion has not returned and its thread is waiting. The No
    // below is needed to release it before the test ends.
    EXPECT_EQ(Result.load(), -100);
    Click(IDC_QUESTION_NO);
  });
  user.Then([] {
    EXPECT_EQ(Result.load(), 2);
    Click(IDC_EXIT);
  });
  EXPECT_EQ(RunPage(PageReady), 1u);
}

}  // namespace
