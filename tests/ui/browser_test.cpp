// The destination page: drive list, directory container, navigation, drive changes and the
// destination read back on Next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/ids.h"
#include "core/install_variables.h"
#include "os2/bsedos.h"
#include "tests/ui/wizard_world.h"
#include "ui/browser.h"
#include "ui/wizard.h"

namespace {

using namespace uitest;

std::vector<std::string> DriveItems(HWND page) {
  std::vector<std::string> items;
  LONG count = LONGFROMMR(WinSendDlgItemMsg(page, IDC_DRIVES, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
  for (LONG i = 0; i < count; ++i) {
    // Starts empty for each item, so a query that delivers nothing gives an empty entry and not
    // the text before it.
    char text[100] = "";
    WinSendDlgItemMsg(page, IDC_DRIVES, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
    items.push_back(text);
  }
  return items;
}

// Gives the zero-based position in the list, not a drive number. The cast to SHORT turns 0xFFFF,
// the list box's LIT_NONE, into -1.
SHORT SelectedDrive(HWND page) {
  return static_cast<SHORT>(
      SHORT1FROMMR(WinSendDlgItemMsg(page, IDC_DRIVES, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
}

// Asks for the first record and then for the one after each record found, until the container
// returns null. The pointers belong to the container, so count on them only until the page fills
// it anew.
std::vector<RECORDCORE*> Records(HWND page) {
  std::vector<RECORDCORE*> records;
  HWND container = WinWindowFromID(page, IDC_DIRECTORIES);
  auto* r = static_cast<RECORDCORE*>(
      PVOIDFROMMR(WinSendMsg(container, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
  while (r) {
    records.push_back(r);
    r = static_cast<RECORDCORE*>(
        PVOIDFROMMR(WinSendMsg(container, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
  }
  return records;
}

std::vector<std::string> Listed(HWND page) {
  std::vector<std::string> names;
  for (RECORDCORE* r : Records(page)) {
    const auto* fields =
        reinterpret_cast<const DirectoryRecordFields*>(reinterpret_cast<char*>(r) + sizeof(RECORDCORE));
    EXPECT_STREQ(r->pszName, fields->Name);
    // Compares pointers: the text has to be the record's own Name buffer, not an equal string
    // elsewhere.
    EXPECT_EQ(r->pszText, fields->Name);
    EXPECT_NE(r->hptrIcon, NULLHANDLE);
    names.push_back(fields->Name);
  }
  // Sorting makes the expected lists independent of the container's order; ".." comes first
  // because '.' sorts before letters.
  std::sort(names.begin(), names.end());
  return names;
}

// Enter on the record that reads name, as the container reports it.
void Open(const std::string& name) {
  HWND page = Active();
  for (RECORDCORE* r : Records(page)) {
    if (name == r->pszName) {
      // WinSendMsg returns after the page has handled the message, so enter may live on the stack
      // and tests can check the new directory right after Open.
      NOTIFYRECORDENTER enter{WinWindowFromID(page, IDC_DIRECTORIES), TRUE, r};
      WinSendMsg(page, WM_CONTROL, MPFROM2SHORT(IDC_DIRECTORIES, CN_ENTER), MPFROMP(&enter));
      // The page may have refilled the container by now, so the pointers from Records must not be
      // used again.
      return;
    }
  }
  ADD_FAILURE() << "no record " << name;
}

// item is the position in the offered list: with C and D offered, 1 is drive D.
void SelectDrive(SHORT item) {
  WinSendDlgItemMsg(Active(), IDC_DRIVES, LM_SELECTITEM, MPFROMSHORT(item), MPFROMSHORT(TRUE));
}

std::string EntryText() { return ControlText(Active(), IDC_DESTINATION); }

// Runs as a user step of its own, because the message box and not the page is active until it is
// answered.
void ExpectPopulatingError() {
  EXPECT_EQ(ActiveMessageText(), "Error populating directory");
  Answer(MBID_OK);
}

// Reads the whole status first so that the set call writes back the same times and changes only
// the attributes. A failed ASSERT leaves this helper, not the calling test.
void SetAttributes(const std::string& path, ULONG attributes) {
  FILESTATUS3 status{};
  ASSERT_EQ(DosQueryPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status), 0u) << path;
  status.attrFile = attributes;
  ASSERT_EQ(DosSetPathInfo(path.c_str(), FIL_STANDARD, &status, sizeof status, 0), 0u) << path;
}

TEST(DriveList, OffersDrivesCToZWithFifteenMegabytesOrMore) {
  WorldOptions options;
  // A and B have room but lie before C; D and E sit on either side of the limit of 15.
  options.drives = "A = 100\nB = 100\nC = 500\nD = 14\nE = 15\n";
  World world(options);
  User user;
  user.Then([] {
    EXPECT_EQ(DriveItems(Active()),
              (std::vector<std::string>{"Drive C: 500 megabytes free.", "Drive E: 15 megabytes free."}));
    EXPECT_EQ(SelectedDrive(Active()), 0);
    EXPECT_STREQ(BrowsePath, "C:\\");
    EXPECT_EQ(EntryText(), "C:\\GWQ");  // the default destination on the boot drive
    EXPECT_EQ(Listed(Active()), (std::vector<std::string>{"OS2"}));
    Click(IDC_BACK);
  });
  RunPage(PageDestination);
}

TEST(DriveList, TheBootDriveIsPreselected) {
  WorldOptions options;
  options.boot = 'D';
  World world(options);
  world.MakeDirectory("D:\\APPS");
  User user;
  user.Then([] {
    EXPECT_EQ(SelectedDrive(Active()), 1);
    EXPECT_STREQ(BrowsePath, "D:\\");  // the selection moved the browse path to the boot drive
    EXPECT_EQ(EntryText(), "D:\\GWQ");
    EXPECT_EQ(Listed(Active()), (std::vector<std::string>{"APPS", "OS2"}));
    Click(IDC_BACK);
  });
  RunPage(PageDestination);
}

TEST(DriveList, ABootDriveWithoutRoomLeavesTheFirstDriveSelected) {
  WorldOptions options;
  options.drives = "C = 10\nD = 500\n";
  World world(options);
  world.MakeDirectory("D:\\APPS");
  User user;
  user.Then([] {
    EXPECT_EQ(DriveItems(Active()), (std::vector<std::string>{"Drive D: 500 megabytes free."}));
    EXPECT_EQ(SelectedDrive(Active()), 0);
    EXPECT_STREQ(BrowsePath, "D:\\");
    Click(IDC_BACK);
  });
  RunPage(PageDestination);
}

TEST(Directories, EnteringAndLeavingDirectories) {
  World world;
  world.MakeDirectory("C:\\OS2\\DLL");
  world.MakeDirectory("C:\\OS2\\BOOK");
  User user;
  user.Then([] {
    Open("OS2");
    EXPECT_STREQ(BrowsePath, "C:\\OS2");  // no doubled backslash after the root
    EXPECT_EQ(EntryText(), "C:\\OS2");
    EXPECT_EQ(Listed(Active()), (std::vector<std::string>{"..", "BOOK", "DLL", "INSTALL"}));
    Open("DLL");
    EXPECT_STREQ(BrowsePath, "C:\\OS2\\DLL");
    // An empty directory still has ".." to show, so it fills without the error that an empty root
    // brings.
    EXPECT_EQ(Listed(Active()), (std::vector<std::string>{".."}));
    Open("..");
    EXPECT_STREQ(BrowsePath, "C:\\OS2");
    Open("..");
    // The root keeps its trailing backslash, unlike the directories below it.
    EXPECT_STREQ(BrowsePath, "C:\\");
    EXPECT_EQ(EntryText(), "C:\\");
    Click(IDC_BACK);
  });
  RunPage(PageDestination);
  // The browse path survives the page.
  user.Then([] {
    // The first run ended in C:\, so this one starts there and leaves C:\OS2 behind for the third.
    Open("OS2");
    Click(IDC_BACK);
  });
  RunPage(PageDestination);
  user.Then([] {
    EXPECT_STREQ(BrowsePath, "C:\\OS2");
    EXPECT_EQ(Listed(Active()), (std::vector<std::string>{"..", "BOOK", "DLL", "INSTALL"}));
    Click(IDC_BACK);
  });
  RunPage(PageDestination);
}

TEST(Directories, ADriveChangeKeepsThePath) {
  World world;
  world.MakeDirectory("D:\\OS2\\MDOS");
  User user;
  user.Then([] {
    Open("OS2");
    SelectDrive(1);
    EXPECT_STREQ(BrowsePath, "D:\\OS2");
    EXPECT_EQ(EntryText(), "D:\\OS2");
    EXPECT_EQ(Listed(Active()), (std::vector<std::string>{"..", "MDOS"}));
    Click(IDC_BACK);
  });
  RunPage(PageDestination);
}

TEST(Directories, ADriveWithoutThePathShowsTheError) {
  World world;
  world.MakeDirectory("D:\\TOOLS");
  User user;
  user.Then([] {
    Open("OS2");
    SelectDrive(1);
  });
  user.Then(ExpectPopulatingError);
  user.Then([] {
    // The path is kept although D has no such directory; answering the box does not bring back
    // drive C.
    EXPECT_STREQ(BrowsePath, "D:\\OS2");
    EXPECT_EQ(EntryText(), "D:\\OS2");
    EXPECT_TRUE(Records(Active()).empty());
    Click(IDC_BACK);
  });
  RunPage(PageDestination);
}

TEST(Directories, ARootWithOnlyFilesShowsTheError) {
  World world;
  // Files are not listed and a root has no "..", so there is no record at all to show.
  world.WriteFile("D:\\README.TXT", "x");
  User user;
  user.Then([] { SelectDrive(1); });
  user.Then(ExpectPopulatingError);
  user.Then([] {
    EXPECT_STREQ(BrowsePath, "D:\\");
    EXPECT_TRUE(Records(Active()).empty());
    Click(IDC_BACK);
  });
  RunPage(PageDestination);
}

TEST(Directories, HiddenAndSystemDirectoriesAreNeverListed) {
  World world;
  world.MakeDirectory("C:\\HIDDEN");
  world.MakeDirectory("C:\\SYSTEM");
  world.MakeDirectory("C:\\PLAIN");
  // FILE_DIRECTORY is passed along because attrFile is replaced as a whole.
  SetAttributes("C:\\HIDDEN", FILE_DIRECTORY | FILE_HIDDEN);
  SetAttributes("C:\\SYSTEM", FILE_DIRECTORY | FILE_SYSTEM);
  User user;
  user.Then([] {
    EXPECT_EQ(Listed(Active()), (std::vector<std::string>{"OS2", "PLAIN"}));
    Click(IDC_BACK);
  });
  RunPage(PageDestination);
}

TEST(Destination, NextRemovesOneTrailingBackslash) {
  struct Typed {
    const char* text;
    const char* userPath;
  };
  for (const Typed& t : {Typed{"E:\\", "E:"}, Typed{"D:\\APPS\\", "D:\\APPS"}, Typed{"D:\\APPS\\\\", "D:\\APPS\\"},
                         Typed{"d:\\tools\\gwq", "d:\\tools\\gwq"}}) {
    World world;
    ExpressInstall = 0;
    User user;
    user.Then([&] {
      WinSetDlgItemText(Active(), IDC_DESTINATION, t.text);
      Click(IDC_NEXT);
    });
    RunPage(PageDestination);
    EXPECT_STREQ(UserPath, t.userPath) << t.text;
  }
}

}  // namespace
