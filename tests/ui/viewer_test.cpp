// The product description in the text viewer, on its own thread, while the wizard stays usable.
#include <gtest/gtest.h>

#include "core/ids.h"
#include "tests/ui/wizard_world.h"
#include "ui/viewer.h"
#include "ui/wizard.h"
#include "update/update_check.h"

namespace {

using namespace uitest;

std::string WindowText(HWND hwnd) {
  char text[4096] = "";
  WinQueryWindowText(hwnd, sizeof text, text);
  return text;
}

// The user presses the description button, looks at the viewer and closes it.
void OpenAndCloseViewer(User& user, const World& world, const std::string& expectedText) {
  user.Then([] { Click(IDC_DESCRIPTION); });
  user.Then([&world, expectedText] {
    ASSERT_NE(ViewerFrame, NULLHANDLE);
    EXPECT_EQ(WindowText(ViewerFrame), "readme.txt");
    EXPECT_EQ(WindowText(WinWindowFromID(ViewerFrame, IDC_VIEWER_TEXT)), expectedText);
    EXPECT_FALSE(world.Exists("C:\\readme.txt"));  // deleted as soon as it was loaded
    EXPECT_FALSE(Enabled(WizardWindow, IDC_DESCRIPTION));
    EXPECT_FALSE(Enabled(WizardWindow, IDC_NEXT));
    WinPostMsg(ViewerFrame, WM_CLOSE, MPVOID, MPVOID);
  });
  user.Then([] {
    EXPECT_EQ(ViewerFrame, NULLHANDLE);
    EXPECT_TRUE(Enabled(WizardWindow, IDC_DESCRIPTION));
    EXPECT_TRUE(Enabled(WizardWindow, IDC_NEXT));
  });
}

TEST(Viewer, OpensTwiceInARow) {
  World world;
  User user;
  OpenAndCloseViewer(user, world, "Read me first.\r\nSecond line.\r\n");
  OpenAndCloseViewer(user, world, "Read me first.\r\nSecond line.\r\n");
  user.Then([] { Click(IDC_NEXT); });
  EXPECT_EQ(RunPage(PageWelcome), 0u);
  EXPECT_EQ(CurrentPage, PageLicence);
}

TEST(Viewer, AMissingReadmeGivesAnEmptyWindow) {
  WorldOptions options;
  options.readme = false;
  World world(options);
  User user;
  OpenAndCloseViewer(user, world, "");
  user.Then([] { Click(IDC_EXIT); });
  EXPECT_EQ(RunPage(PageWelcome), 1u);
}

TEST(Viewer, MaximizedAndTheTextFillsTheClientArea) {
  World world;
  User user;
  user.Then([] { Click(IDC_DESCRIPTION); });
  user.Then([] {
    ASSERT_NE(ViewerFrame, NULLHANDLE);
    EXPECT_TRUE(WinQueryWindowULong(ViewerFrame, QWL_STYLE) & WS_MAXIMIZED);
    HWND mle = WinWindowFromID(ViewerFrame, IDC_VIEWER_TEXT);
    EXPECT_EQ(WinQueryWindowULong(mle, QWL_STYLE) & 0xFFFF,
              static_cast<ULONG>(MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_READONLY));
    SWP client = Position(ViewerFrame, FID_CLIENT), text = Position(ViewerFrame, IDC_VIEWER_TEXT);
    EXPECT_EQ(text.cx, client.cx);
    EXPECT_EQ(text.cy, client.cy);
    // Restored to a smaller size, the text follows.
    WinSetWindowPos(ViewerFrame, NULLHANDLE, 10, 10, 400, 300, SWP_RESTORE | SWP_MOVE | SWP_SIZE);
    client = Position(ViewerFrame, FID_CLIENT);
    text = Position(ViewerFrame, IDC_VIEWER_TEXT);
    EXPECT_EQ(text.cx, client.cx);
    EXPECT_EQ(text.cy, client.cy);
    EXPECT_EQ(text.x, WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER));
    WinPostMsg(ViewerFrame, WM_CLOSE, MPVOID, MPVOID);
  });
  user.Then([] { Click(IDC_EXIT); });
  RunPage(PageWelcome);
}

TEST(Viewer, TheWizardStaysUsableWhileItIsOpen) {
  World world;
  NewerReleaseFound = 1;
  User user;
  user.Then([] { Click(IDC_DESCRIPTION); });  // on the newer-version page
  user.Then([] {
    ASSERT_NE(ViewerFrame, NULLHANDLE);
    Click(IDC_CHOICE2);
    EXPECT_TRUE(Checked(Active(), IDC_CHOICE2));
    Click(IDC_BACK);
  });
  RunPage(PageNewerVersion);
  EXPECT_EQ(CurrentPage, PageUpdateCheck);  // Back after a newer release
  // The viewer closes while another page is shown; that page hears of it.
  user.Then([] {
    ASSERT_EQ(ActiveId(), 333u);
    WinPostMsg(ViewerFrame, WM_CLOSE, MPVOID, MPVOID);
  });
  user.Then([] {
    EXPECT_EQ(ViewerFrame, NULLHANDLE);
    EXPECT_TRUE(Enabled(WizardWindow, IDC_NEXT));
    Click(IDC_NEXT);
  });
  RunPage(PageLatestVersion);
  EXPECT_EQ(CurrentPage, PageNewerVersion);  // Next after a newer release
}

}  // namespace
