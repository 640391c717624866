// The page rules run through the real dialog procedure: Next and Back from every page under the
// choices and flags that steer them.
#include <gtest/gtest.h>

#include <functional>

#include "app/startup.h"
#include "core/ids.h"
#include "core/install_variables.h"
#include "engine/install_thread.h"
#include "package/header.h"
#include "tests/ui/wizard_world.h"
#include "ui/messages.h"
#include "ui/wizard.h"
#include "update/update_check.h"

namespace {

using namespace uitest;

// Sets the box or radio button to a given state whatever it was before, where Click plays a press.
// The licence test needs this to clear the agree box for certain.
void SetCheck(ULONG id, bool on = true) {
  WinSendDlgItemMsg(Active(), id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), MPVOID);
}

// The steering globals of one case. The constants below fill this struct by position, so the order
// of the fields is part of their meaning; a new field belongs at the end, with a default.
struct Flags {
  int checkForUpdates = 1;
  int newerReleaseFound = 0;
  int updateCheckConcluded = 0;
  int expressInstall = 1;
  int keepCurrentVersion = 0;
  // Overwrites the program's globals, so it has to run after World is built, which resets the
  // wizard's state, and before the page is shown, which reads them.
  void Apply() const {
    KeepCurrentVersion = keepCurrentVersion;
    CheckForUpdates = checkForUpdates;
    NewerReleaseFound = newerReleaseFound;
    UpdateCheckConcluded = updateCheckConcluded;
    ExpressInstall = expressInstall;
  }
};

struct NavigationCase {
  const char* name;
  int page;
  ULONG button;               // 371 Next or 370 Back
  // Clicked in this order through the active window. An empty list leaves the page with the
  // choices it was shown with.
  std::vector<ULONG> checks;  // buttons checked before the press
  bool ftpClient;
  bool driverActive;
  Flags flags;
  // Stays at the page itself when leaving it ends the run, as for page 11.
  int expectedPage;  // CurrentPage after the page was left
  // What RunPage returns: 0 when the wizard goes on to another page, 1 when the run ends. Cases
  // that leave it out expect 0.
  ULONG expectedResult = 0;
};

// Empty because World needs the options of the case, so the test body builds it there instead of
// in a SetUp.
class Navigation : public ::testing::TestWithParam<NavigationCase> {};

// Shows one page alone and leaves it once. The step is only queued here; it runs inside RunPage,
// when the dialog waits for input. If the press does not close the page, the next wait finds no
// step left, and User records a failure and dismisses the window instead of hanging.
TEST_P(Navigation, LeadsToThePageOfTheRule) {
  const NavigationCase& c = GetParam();
  WorldOptions options;
  options.ftpClient = c.ftpClient;
  options.driverActive = c.driverActive;
  World world(options);
  c.flags.Apply();
  // Declared after World and so destroyed before it: the user stops acting before the emulated
  // system goes away.
  User user;
  user.Then([&] {
    // Dialog ids are 330 plus the page number, so page 6 must show as 336. A failed ASSERT leaves
    // only this lambda, without pressing anything; the page is then dismissed at the next wait.
    ASSERT_EQ(ActiveId(), 330u + c.page);
    for (ULONG id : c.checks) Click(id);
    Click(c.button);
  });
  EXPECT_EQ(RunPage(c.page), c.expectedResult);
  EXPECT_EQ(CurrentPage, c.expectedPage);
}

const Flags NoCheck{0, 0, 0, 1};
// By position: check for updates 1, newer release 0, check concluded 1, express 1.
const Flags SameRelease{1, 0, 1, 1};
// A newer release is marked by the second value alone; the concluded flag stays 0.
const Flags NewerRelease{1, 1, 0, 1};
// The fifth value adds the choice to keep the current version.
const Flags NewerReleaseKept{1, 1, 0, 1, 1};
const Flags Custom{1, 0, 0, 0};

// An empty flags entry means the defaults of Flags, which include express. Page 7 shows how a flag
// steers Next: with Custom it leads to 8, but to 9 when the driver is already active. Next on page
// 2 with the check chosen is left to the UpdateCheck test, as it needs a server. The case names
// become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Next, Navigation,
    ::testing::Values(
        NavigationCase{"welcome", 0, IDC_NEXT, {}, true, false, {}, 1},
        NavigationCase{"licence_with_ftp", 1, IDC_NEXT, {IDC_AGREE}, true, false, {}, 2},
        NavigationCase{"licence_without_ftp", 1, IDC_NEXT, {IDC_AGREE}, false, false, {}, 6},
        NavigationCase{"update_page_no_check", 2, IDC_NEXT, {IDC_CHOICE2}, true, false, {}, 6},
        NavigationCase{"latest_version", 3, IDC_NEXT, {}, true, false, SameRelease, 6},
        NavigationCase{"latest_version_after_newer_release", 3, IDC_NEXT, {}, true, false, NewerRelease, 4},
        NavigationCase{"newer_version_download", 4, IDC_NEXT, {IDC_CHOICE1}, true, false, NewerRelease, 5},
        NavigationCase{"newer_version_keep", 4, IDC_NEXT, {IDC_CHOICE2}, true, false, NewerRelease, 6},
        NavigationCase{"download_site", 5, IDC_NEXT, {IDC_SITE4}, true, false, NewerRelease, 6},
        NavigationCase{"type_express", 6, IDC_NEXT, {IDC_CHOICE1}, false, false, {}, 9},
        NavigationCase{"type_custom", 6, IDC_NEXT, {IDC_CHOICE2}, false, false, {}, 7},
        NavigationCase{"destination", 7, IDC_NEXT, {}, false, false, Custom, 8},
        NavigationCase{"destination_driver_active", 7, IDC_NEXT, {}, false, true, Custom, 9},
        NavigationCase{"driver_activate", 8, IDC_NEXT, {IDC_CHOICE1}, false, false, Custom, 9},
        NavigationCase{"driver_leave", 8, IDC_NEXT, {IDC_CHOICE2}, false, false, Custom, 9},
        NavigationCase{"ready", 9, IDC_NEXT, {}, false, false, {}, 10},
        NavigationCase{"finish_reboot_later", 11, IDC_NEXT, {IDC_REBOOT_LATER}, false, false, {}, 11, 1},
        NavigationCase{"finish_without_choice", 11, IDC_NEXT, {}, false, false, {}, 11, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Back follows rules, not the history of pages shown. From page 6 it leads to 1 without the FTP
// client, to 2 when no newer release was found, and to 5 when one was, even if the user kept the
// current version and never saw page 5. From page 9 express goes to 6 even with the driver active;
// custom goes to 7 with the driver active and to 8 otherwise.
INSTANTIATE_TEST_SUITE_P(
    Back, Navigation,
    ::testing::Values(NavigationCase{"licence", 1, IDC_BACK, {}, true, false, {}, 0},
                      NavigationCase{"update_page", 2, IDC_BACK, {}, true, false, {}, 1},
                      NavigationCase{"latest_version", 3, IDC_BACK, {}, true, false, SameRelease, 2},
                      NavigationCase{
                          "newer_version_after_newer_release", 4, IDC_BACK, {}, true, false, NewerRelease, 2},
                      NavigationCase{"newer_version_otherwise", 4, IDC_BACK, {}, true, false, SameRelease, 3},
                      NavigationCase{"download_site", 5, IDC_BACK, {}, true, false, NewerRelease, 4},
                      NavigationCase{"type_without_ftp", 6, IDC_BACK, {}, false, false, {}, 1},
                      NavigationCase{"type_no_check", 6, IDC_BACK, {}, true, false, NoCheck, 2},
                      NavigationCase{"type_same_release", 6, IDC_BACK, {}, true, false, SameRelease, 2},
                      NavigationCase{"type_newer_release", 6, IDC_BACK, {}, true, false, NewerRelease, 5},
                      NavigationCase{"type_newer_release_kept", 6, IDC_BACK, {}, true, false, NewerReleaseKept, 5},
                      NavigationCase{"destination", 7, IDC_BACK, {}, false, false, Custom, 6},
                      NavigationCase{"driver_options", 8, IDC_BACK, {}, false, false, Custom, 7},
                      NavigationCase{"ready_express", 9, IDC_BACK, {}, false, true, {}, 6},
                      NavigationCase{"ready_custom_driver_active", 9, IDC_BACK, {}, false, true, Custom, 7},
                      NavigationCase{"ready_custom", 9, IDC_BACK, {}, false, false, Custom, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- walks through several pages ----

// After a check that found another release. The check thread sets CurrentPage to 3 and the
// flags and sends Next to its waiting form; here page 3 itself is shown first and pressed Next
// instead. Each step checks the given buttons on the page then shown and presses the button;
// Exit Installation ends the walk.
struct WalkStep {
  std::vector<ULONG> checks;
  ULONG button;
};

struct WalkCase {
  const char* name;
  std::vector<WalkStep> steps;
  // One entry more than steps, since the last step leads to a page that only Exit leaves.
  std::vector<int> pages;  // the pages shown, in order
};
// Found by googletest through the type's namespace, so that a failure prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

class AfterAnotherRelease : public ::testing::TestWithParam<WalkCase> {};

TEST_P(AfterAnotherRelease, ShowsThePagesOfTheRules) {
  const WalkCase& c = GetParam();
  WorldOptions options;
  options.ftpClient = true;
  World world(options);
  NewerRelease.Apply();
  User user;
  for (const WalkStep& step : c.steps) {
    // Copies the step because the lambda runs later, inside RunWizard, after this loop has ended.
    user.Then([step] {
      for (ULONG id : step.checks) Click(id);
      Click(step.button);
    });
  }
  user.Then([] { Click(IDC_EXIT); });
  EXPECT_EQ(RunWizard(PageLatestVersion), c.pages);
  // Catches a run that ended too early. The opposite, more waits than steps, is reported by User
  // itself.
  EXPECT_EQ(user.Pending(), 0u);
}

// In the first walk, keeping the version leads from 4 to 6, yet Back goes through 5 and 4 and then
// to 2, passing over page 3. In the last one, the second Next on page 4 is pressed without
// choosing anything; it leads to 6 and not 5 only because the earlier choice was restored.
INSTANTIATE_TEST_SUITE_P(
    Walks, AfterAnotherRelease,
    ::testing::Values(
        WalkCase{"keep_current_version_then_back_to_the_download_sites",
                 {{{}, IDC_NEXT}, {{IDC_CHOICE2}, IDC_NEXT}, {{}, IDC_BACK}, {{}, IDC_BACK}, {{}, IDC_BACK}},
                 {3, 4, 6, 5, 4, 2}},
        WalkCase{"download_site_then_back_to_the_check_page",
                 {{{}, IDC_NEXT}, {{IDC_CHOICE1}, IDC_NEXT}, {{IDC_CHOICE2}, IDC_NEXT}, {{}, IDC_BACK}, {{}, IDC_BACK},
                  {{}, IDC_BACK}, {{}, IDC_BACK}},
                 {3, 4, 5, 6, 5, 4, 2, 1}},
        WalkCase{"keep_current_version_remembered_on_the_way_back",
                 {{{}, IDC_NEXT}, {{IDC_CHOICE2}, IDC_NEXT}, {{}, IDC_BACK}, {{}, IDC_BACK}, {{}, IDC_NEXT}},
                 {3, 4, 6, 5, 4, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- what the pages remember and restore ----

TEST(PageChoices, AreRestoredWhenThePageIsShownAgain) {
  struct Restore {
    int page;
    // Puts the remembered value straight into the global, so the test does not depend on another
    // page having stored it.
    std::function<void()> set;
    ULONG checked;
  };
  const Restore cases[] = {
      {2, [] { CheckForUpdates = 0; }, IDC_CHOICE2},    {2, [] { CheckForUpdates = 1; }, IDC_CHOICE1},
      {4, [] { KeepCurrentVersion = 1; }, IDC_CHOICE2}, {4, [] { KeepCurrentVersion = 0; }, IDC_CHOICE1},
      {5, [] { DownloadSiteIndex = 2; }, IDC_SITE4},    {6, [] { ExpressInstall = 0; }, IDC_CHOICE2},
      {8, [] { ActivateDriver = 0; }, IDC_CHOICE2},     {8, [] { ActivateDriver = 1; }, IDC_CHOICE1},
  };
  for (const Restore& c : cases) {
    // A new World for each case keeps a value set by one case from reaching the next.
    World world;
    c.set();
    User user;
    user.Then([&] {
      EXPECT_TRUE(Checked(Active(), c.checked)) << "page " << c.page << " button " << c.checked;
      Click(IDC_BACK);
    });
    RunPage(c.page);
  }
}

// The button number and the stored index differ: IDC_SITE4 stands for index 2, in both directions,
// as the restore case for page 5 shows.
TEST(PageChoices, SiteButtonShowingLocationFourStoresIndexTwo) {
  World world;
  // Must come after World and before RunPage, because the page takes the button's text from this
  // variable when it is shown.
  std::snprintf(WebLocation4, WebValueSize, "ftp.site-four.example");
  User user;
  user.Then([] {
    EXPECT_EQ(ControlText(Active(), IDC_SITE4), "ftp.site-four.example");
    SetCheck(IDC_SITE4);
    Click(IDC_NEXT);
  });
  RunPage(5);
  EXPECT_EQ(DownloadSiteIndex, 2);
}

// No choice is clicked, so the preset express choice counts. With boot drive D the path must
// become D:\GWQ, and page 9 confirms that the express way was taken.
TEST(PageChoices, ExpressInstallationUsesTheBootDrivesDirectory) {
  WorldOptions options;
  options.boot = 'D';
  World world(options);
  User user;
  user.Then([] { Click(IDC_NEXT); });
  RunPage(6);
  EXPECT_STREQ(UserPath, "D:\\GWQ");
  EXPECT_EQ(CurrentPage, 9);
}

// With the driver active Next skips page 8, where activation is chosen, so page 7 has to set the
// value itself. Starting from 0 proves that the 1 comes from there.
TEST(PageChoices, DriverActiveForcesActivationOnTheDestinationPage) {
  WorldOptions options;
  options.driverActive = true;
  World world(options);
  ExpressInstall = 0;
  ActivateDriver = 0;
  User user;
  user.Then([] { Click(IDC_NEXT); });
  RunPage(7);
  EXPECT_EQ(ActivateDriver, 1);
}

// The first RunPage spans three waits: the page, the reminder box on top of it, and the same page
// again. The second runs in the same World, so the acceptance stored by the first is still there.
TEST(Licence, ReminderKeepsThePageAndTheAgreeBoxIsRemembered) {
  World world;
  User user;
  user.Then([] { Click(IDC_NEXT); })
      .Then([] {
        EXPECT_EQ(ActiveMessageText(), "Please click the I agree checkmark when you have read the license and agree.");
        Answer(MBID_OK);
      })
      .Then([] {
        ASSERT_EQ(ActiveId(), 331u);  // still the licence page
        Click(IDC_AGREE);
        Click(IDC_NEXT);
      });
  EXPECT_EQ(RunPage(1), 0u);
  EXPECT_EQ(LicenceAccepted, 1);
  // Page 6 and not 2, because the default World has no FTP client.
  EXPECT_EQ(CurrentPage, 6);

  // Shown again: the box is checked; unchecking it and leaving with Back keeps the acceptance.
  user.Then([] {
    EXPECT_TRUE(Checked(Active(), IDC_AGREE));
    SetCheck(IDC_AGREE, false);
    Click(IDC_BACK);
  });
  RunPage(1);
  EXPECT_EQ(LicenceAccepted, 1);
  EXPECT_EQ(CurrentPage, 0);
}

TEST(Licence, TextIsLoadedAndTheExtractedCopyDeleted) {
  WorldOptions options;
  options.licence = std::string(2500, 'x') + "\r\nend of licence";  // three import blocks
  World world(options);
  User user;
  user.Then([&] {
    // Comparing the whole text shows any bytes lost or doubled where two blocks meet.
    EXPECT_EQ(ControlText(Active(), IDC_LICENCE_TEXT), options.licence);
    EXPECT_TRUE(Enabled(Active(), IDC_BACK));
    EXPECT_TRUE(Enabled(Active(), IDC_NEXT));
    Click(IDC_BACK);
  });
  RunPage(1);
  EXPECT_FALSE(world.Exists("C:\\license.txt"));
}

TEST(Welcome, HeadingShowsTheStillEmptyReleaseAndSelectsTheProduct) {
  World world;
  User user;
  user.Then([] {
    // The text ends in a space, after which the release would follow.
    EXPECT_EQ(ControlText(Active(), IDC_HEADING), "Welcome to Korvath Gleamwright ");
    EXPECT_FALSE(Enabled(Active(), IDC_BACK));
    EXPECT_TRUE(Enabled(Active(), IDC_NEXT));
    EXPECT_TRUE(Enabled(Active(), IDC_EXIT));
    Click(IDC_EXIT);
  });
  EXPECT_EQ(RunPage(0), 1u);
  EXPECT_EQ(PackageSelected[1], 1);
  EXPECT_EQ(PciDetectResult, 0);
  EXPECT_FALSE(world.Exists("C:\\driver.tab"));
}

// The notice is a wait of its own before the page can be used, so each visit to page 0 takes two
// steps.
TEST(Welcome, NoPciAdapterIsToldAgainOnEveryVisit) {
  WorldOptions options;
  options.pciAdapter = false;
  World world(options);
  int notices = 0;
  auto notice = [&] {
    // A result of 0 means the text begins with this sentence; what follows it is not compared.
    EXPECT_EQ(ActiveMessageText().rfind("No PCI display device has been detected in your system.", 0), 0u);
    ++notices;
    Answer(MBID_OK);
  };
  User user;
  user.Then(notice).Then([] { Click(IDC_NEXT); });
  user.Then([] { Click(IDC_BACK); });  // from the licence page back to the welcome page
  user.Then(notice).Then([] { Click(IDC_EXIT); });
  EXPECT_EQ(RunWizard(PageWelcome), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(PciDetectResult, -3);
}

// Page 11 is not in the list because its Exit button is disabled. One step per page also means
// that no question may appear: a second wait would be a failure. Page 1 must therefore let the
// user go without accepting the licence.
TEST(ExitInstallation, EndsTheProgramFromAnyPageWhenNothingRuns) {
  for (int page : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    World world;
    User user;
    user.Then([] { Click(IDC_EXIT); });
    EXPECT_EQ(RunPage(page), 1u) << page;
  }
}

TEST(ExitInstallation, TheCloseButtonActsAsExit) {
  World world;
  User user;
  // Posted, not sent, so the dialog takes it from its queue after this step has returned.
  user.Then([] { WinPostMsg(Active(), WM_CLOSE, MPVOID, MPVOID); });
  EXPECT_EQ(RunPage(3), 1u);
}

TEST(PageButtons, BackIsDisabledOnTheFirstAndTheLastPages) {
  World world;
  User user;
  user.Then([] {
    EXPECT_FALSE(Enabled(Active(), IDC_BACK));
    EXPECT_FALSE(Enabled(Active(), IDC_EXIT));  // disabled in the template of the completion page
    EXPECT_TRUE(Enabled(Active(), IDC_NEXT));
    EXPECT_EQ(ControlText(Active(), IDC_NEXT), "Finish");
    EXPECT_FALSE(Checked(Active(), IDC_CHOICE1));
    EXPECT_FALSE(Checked(Active(), IDC_REBOOT_LATER));
    // Finishing is allowed with neither radio button checked.
    Click(IDC_NEXT);
  });
  EXPECT_EQ(RunPage(11), 1u);
}

}  // namespace

namespace {

// Uses the real check thread against a server that refuses the connection. The page loop shows
// page 2 twice, first in its ordinary form and then in the waiting form, and goes on to page 6
// without showing page 3.
TEST(UpdateCheck, AFailedCheckShowsTheWaitingFormAndGoesOnAsForTheSameRelease) {
  WorldOptions options;
  options.ftpClient = true;
  // The vendor's server resolves to a port where nothing listens: the transfer fails at once.
  options.extraIni = std::string("[hosts]\n") + UpdateServer + " = 127.0.0.1:1\n[ftp]\nconnect_timeout_ms = 500\n";
  World world(options);
  // Without the client the rest of the test would have no meaning, so it stops here.
  ASSERT_EQ(FtpAvailable, 1);
  User user;
  user.Then([] {
    EXPECT_TRUE(Checked(Active(), IDC_CHOICE1));
    Click(IDC_NEXT);
  });
  user.Then([] {
    EXPECT_EQ(ActiveMessageText(), "Unable to connect to Korvath.  We cannot tell if you have the current version.");
    // Behind the message: the check page in its waiting form.
    HWND page = WizardWindow;
    EXPECT_EQ(WinQueryWindowUShort(page, QWS_ID), 332u);
    // The controls must be gone from the dialog, not just hidden or disabled: a hidden one would
    // still be found by its id.
    for (ULONG id : {IDC_CHOICE_BOX, IDC_CHOICE1, IDC_CHOICE2, IDC_TEXT1, IDC_TEXT2})
      EXPECT_EQ(WinWindowFromID(page, id), NULLHANDLE) << id;
    EXPECT_EQ(ControlText(page, IDC_TEXT3), "Please wait while Korvath Software is contacted...");
    EXPECT_EQ(ControlText(page, IDC_HEADING), "Getting Information from Korvath");
    EXPECT_FALSE(Enabled(page, IDC_BACK));
    EXPECT_FALSE(Enabled(page, IDC_NEXT));
    // The check counts as running until its message is answered; in the next step the flag is 0.
    EXPECT_EQ(UpdateCheckRunning, 1);
    Answer(MBID_OK);
  });
  user.Then([] {
    ASSERT_EQ(ActiveId(), 336u);
    EXPECT_EQ(UpdateCheckRunning, 0);
    // Concluded 1 and newer release 0 are the same flags as in SameRelease, which is why Back from
    // page 6 leads to 2.
    EXPECT_EQ(UpdateCheckConcluded, 1);
    EXPECT_EQ(NewerReleaseFound, 0);
    EXPECT_EQ(InstallStatus, 0);  // the failure does not count as a failed installation
    EXPECT_EQ(ErrorKind, 0);
    Click(IDC_BACK);
  });
  user.Then([] {
    ASSERT_EQ(ActiveId(), 332u);  // the ordinary form again
    EXPECT_NE(WinWindowFromID(Active(), IDC_CHOICE1), NULLHANDLE);
    Click(IDC_EXIT);
  });
  EXPECT_EQ(RunWizard(PageUpdateCheck), (std::vector<int>{2, 2, 6, 2}));
}

}  // namespace
