// The wizard played by a person at the screen (os2/pm/person.h): a whole express installation
// with the keyboard alone and a custom one with the mouse alone, through the real pages and
// the real install thread, each input reaching the pages as the system's input does.
#include <gtest/gtest.h>

#include "core/ids.h"
#include "core/install_variables.h"
#include "os2/pm/display.h"
#include "os2/pm/internal.h"
#include "os2/pm/person.h"
#include "tests/ui/wizard_world.h"
#include "ui/wizard.h"

namespace {

using namespace uitest;
using os2::pm::person::Key;

// What the person does on a page: press a push button, or see that a radio button or check
// box is checked.
struct Goal {
  ULONG page;  // dialog id
  ULONG control;
  bool check;  // true: make sure it is checked; false: press it
};

ULONG FocusId() {
  HWND f = WinQueryFocus(HWND_DESKTOP);
  return f ? WinQueryWindowUShort(f, QWS_ID) : 0;
}

// The screen point of the centre of a control of the active window.
POINTL CentreOf(ULONG id) {
  SWP dialog, control;
  WinQueryWindowPos(Active(), &dialog);
  WinQueryWindowPos(WinWindowFromID(Active(), id), &control);
  return {dialog.x + control.x + control.cx / 2, dialog.y + control.y + control.cy / 2};
}

// Works through the goals one input at a time, each time the program waits: the keyboard
// person moves the focus with Tab until it is on the control and presses Space; the mouse
// person clicks the control's centre.
class Person {
 public:
  Person(User& user, std::vector<Goal> goals, bool mouse) : user_(user), goals_(std::move(goals)), mouse_(mouse) {
    user_.Then([this] { Act(); });
  }
  size_t reached() const { return next_; }
  int keys() const { return keys_; }

 private:
  void Act() {
    // A box already checked needs nothing.
    while (next_ < goals_.size() && goals_[next_].check && ActiveId() == goals_[next_].page &&
           Checked(Active(), goals_[next_].control))
      ++next_;
    if (next_ >= goals_.size()) {
      ADD_FAILURE() << "the program waits on page " << ActiveId() << " after the last goal";
      WinDismissDlg(Active(), 0xDEAD);
      return;
    }
    const Goal& g = goals_[next_];
    if (ActiveId() != g.page) {
      ADD_FAILURE() << "goal " << next_ << " is on page " << g.page << ", the program shows " << ActiveId() << " \""
                    << ActiveMessageText() << "\"";
      WinDismissDlg(Active(), 0xDEAD);
      return;
    }
    if (!mouse_ && FocusId() != g.control) {
      ASSERT_LT(++keys_, 200) << "Tab never reaches control " << g.control << " on page " << g.page;
      os2::pm::person::KeyStroke(Key::Tab, false);
    } else if (mouse_) {
      const POINTL p = CentreOf(g.control);
      os2::pm::person::PointerButton(p.x, p.y, true);
      os2::pm::person::PointerButton(p.x, p.y, false);
      ++next_;
    } else {
      os2::pm::person::KeyStroke(Key::Space, false);
      ++next_;
    }
    if (next_ < goals_.size()) user_.Then([this] { Act(); });  // the next wait
  }

  User& user_;
  std::vector<Goal> goals_;
  bool mouse_;
  size_t next_ = 0;
  int keys_ = 0;
};

const std::vector<Goal> ExpressGoals = {
    {330, IDC_NEXT, false},   {331, IDC_AGREE, true},         {331, IDC_NEXT, false}, {336, IDC_CHOICE1, true},
    {336, IDC_NEXT, false},   {339, IDC_NEXT, false},         {341, IDC_REBOOT_LATER, true},
    {341, IDC_NEXT, false},
};

TEST(PersonAtTheScreen, AnExpressInstallationByTheKeyboardAlone) {
  World world;
  User user;
  Person person(user, ExpressGoals, false);
  EXPECT_EQ(RunWizard(PageWelcome), (std::vector<int>{0, 1, 6, 9, 10, 11}));
  EXPECT_EQ(person.reached(), ExpressGoals.size());
  EXPECT_GT(person.keys(), 0);
  EXPECT_EQ(InstallStatus, InstallFinished);
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(world.Exists("C:\\GWQ\\file" + std::to_string(i) + ".txt")) << i;
}

// The steps the clicks come to, played as an answer script on a fresh system, install the same.
TEST(PersonAtTheScreen, ACustomInstallationByTheMouseAloneAndItsStepsPlayedBack) {
  const std::vector<Goal> goals = {
      {330, IDC_NEXT, false},   {331, IDC_AGREE, true},  {331, IDC_NEXT, false}, {336, IDC_CHOICE2, true},
      {336, IDC_NEXT, false},   {337, IDC_NEXT, false},  {338, IDC_NEXT, false}, {339, IDC_NEXT, false},
      {341, IDC_REBOOT_LATER, true}, {341, IDC_NEXT, false},
  };
  const std::vector<int> pages = {0, 1, 6, 7, 8, 9, 10, 11};
  std::vector<std::string> steps;
  os2::pm::SetPersonStepsForTesting([&](const std::string& step) { steps.push_back(step); });
  {
    World world;
    User user;
    Person person(user, goals, true);
    EXPECT_EQ(RunWizard(PageWelcome), pages);
    EXPECT_EQ(person.reached(), goals.size());
    EXPECT_EQ(InstallStatus, InstallFinished);
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(world.Exists("C:\\GWQ\\file" + std::to_string(i) + ".txt")) << i;
  }
  os2::pm::SetPersonStepsForTesting({});
  EXPECT_EQ(steps, (std::vector<std::string>{"click 371", "check 361", "click 371", "click 363", "click 371",
                                             "click 371", "click 371", "click 371", "click 368", "click 371"}));
  World world;
  std::string script;
  for (const std::string& step : steps) script += step + "\n";
  os2::pm::UseScriptText(script, "recorded.answers");
  EXPECT_EQ(RunWizard(PageWelcome), pages);
  EXPECT_EQ(InstallStatus, InstallFinished);
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(world.Exists("C:\\GWQ\\file" + std::to_string(i) + ".txt")) << i;
}

}  // namespace
