/*
 * Creates desktop objects from the header's lists on an emulated system, then reads the object
 * store back and compares it with the expected titles, setup strings and locations. Run points the
 * header at the four lists, opens the global log stream around CreateDesktopObjects and returns
 * the log text; StoredObjects lists what the store holds. Store and log are checked separately,
 * since a refused record leaves no object but is still logged. Folders are created before the
 * other objects, so those can name a folder of the same run as their location.
 */
#include "engine/desktop_objects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/install_variables.h"
#include "engine/install_log.h"
#include "os2/wps/store.h"
#include "package/header.h"
#include "tests/engine/emulated_system.h"

namespace {

using records_test::EmulatedSystem;

struct Lists {
  // A record is a fixed number of comma-separated items: title, icon, location, ID, setup for a
  // folder; title, program, icon, location, ID, setup for a program; title, target, location, ID
  // for a shadow; title, class, location, ID, setup for an object. The next record follows after
  // one more comma, with no mark of its own, so an item too many or too few shifts everything
  // behind it.
  std::string folders, programs, shadows, objects;  // header fields 4 to 7
};

// What the store holds, in a form that compares and prints well.
struct Stored {
  std::string className, title, setup, location, objectId;
  bool operator==(const Stored&) const = default;
};
void PrintTo(const Stored& s, std::ostream* out) {
  *out << "{" << s.className << " | " << s.title << " | " << s.setup << " | " << s.location << " | " << s.objectId
       << "}";
}

class DesktopObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetInstallerState();
    std::snprintf(UserPath, sizeof UserPath, "%s", "C:\\GWQ");
  }
  void TearDown() override {
    if (LogStream != nullptr) std::fclose(LogStream);
    LogStream = nullptr;
    Use(Lists{});
    std::snprintf(UserPath, sizeof UserPath, "%s", "C:\\GWQ");
  }

  void Use(const Lists& lists) {
    // Copied first because the header gets pointers, not text: pointers into the argument would
    // dangle after a call such as Use(Lists{}). A later call replaces the strings and sets all
    // four pointers anew.
    lists_ = lists;
    SelfinstallerHeader.Folders = const_cast<char*>(lists_.folders.c_str());
    SelfinstallerHeader.Programs = const_cast<char*>(lists_.programs.c_str());
    SelfinstallerHeader.Shadows = const_cast<char*>(lists_.shadows.c_str());
    SelfinstallerHeader.Objects = const_cast<char*>(lists_.objects.c_str());
  }

  // Creates the objects of `lists` with the log open; returns what the log received.
  std::string Run(const Lists& lists) {
    Use(lists);
    std::string path = (system.root() / "test.log").string();
    // Truncating on open gives each run its own log, so two runs in one test can be compared;
    // binary mode keeps CR LF as written.
    LogStream = std::fopen(path.c_str(), "wb");
    CreateDesktopObjects();
    std::fclose(LogStream);
    LogStream = nullptr;
    return EmulatedSystem::Read(path);
  }

  std::vector<Stored> StoredObjects() const {
    std::vector<Stored> out;
    for (const auto& o : os2::wps::ListObjects(system.root())) {
      // The values are matched by position and are all strings, so a swapped pair would still
      // compile and show only as failed comparisons.
      out.push_back({o.className, o.title, o.setup, o.location, o.objectId});
    }
    return out;
  }

  EmulatedSystem system;
  Lists lists_;
};

struct ListCase {
  const char* what;
  Lists lists;
  std::vector<Stored> stored;
  std::string log;
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.what; }

class DesktopListTest : public DesktopObjectsTest, public ::testing::WithParamInterface<ListCase> {};

// Each row gets a new fixture and so an empty store. The built-in desktop isn't among the listed
// objects: empty lists expect an empty result.
TEST_P(DesktopListTest, CreatesAndLogsEveryRecord) {
  const ListCase& c = GetParam();
  std::string log = Run(c.lists);
  EXPECT_EQ(StoredObjects(), c.stored) << c.what;
  EXPECT_EQ(log, c.log) << c.what;
}

const std::string F = "T,,<WP_DESKTOP>,<F>,OPEN=NO;";
// The setup string begins with ';' because the icon part is empty while the separator in front of
// OBJECTID stays.
const Stored FolderF{"WPFolder", "T", ";OBJECTID=<F>;OPEN=NO;", "<WP_DESKTOP>", "<F>"};
const std::string FLog = "<WPSFolderAdd>,T,,<WP_DESKTOP>,<F>,OPEN=NO;\r\n";

// Setup strings are joined from the parts a record fills in, and empty parts are left out, except
// EXENAME: "P,,i.ico,<WP_DESKTOP>,,X=1;" gives EXENAME=;ICONFILE=i.ico;X=1;. What a final comma
// means depends on the count. In "P,cmd.exe,,<F>,<P1>," it is the fifth, so the sixth item is an
// empty setup and the record is complete; after the five items of F it starts one more record,
// whose items are all empty and whose folder is refused.
INSTANTIATE_TEST_SUITE_P(
    Records, DesktopListTest,
    ::testing::Values(ListCase{"empty lists create and log nothing", {}, {}, ""},
                      ListCase{
                          "a folder without icon: the setup string begins with ';'", {F, "", "", ""}, {FolderF}, FLog},
                      ListCase{"a folder with icon and nothing more",
                               {"T,ico.ico,<WP_DESKTOP>,,", "", "", ""},
                               {{"WPFolder", "T", "ICONFILE=ico.ico", "<WP_DESKTOP>", ""}},
                               "<WPSFolderAdd>,T,ico.ico,<WP_DESKTOP>,,\r\n"},
                      ListCase{"a program record ending with a comma before an empty setup is one record",
                               {F, "P,cmd.exe,,<F>,<P1>,", "", ""},
                               {FolderF, {"WPProgram", "P", "EXENAME=cmd.exe;OBJECTID=<P1>", "<F>", "<P1>"}},
                               FLog + "<WPSProgramAdd>,P,cmd.exe,,<F>,<P1>,\r\n"},
                      ListCase{"a program's EXENAME is written even when empty",
                               {"", "P,,i.ico,<WP_DESKTOP>,,X=1;", "", ""},
                               {{"WPProgram", "P", "EXENAME=;ICONFILE=i.ico;X=1;", "<WP_DESKTOP>", ""}},
                               "<WPSProgramAdd>,P,,i.ico,<WP_DESKTOP>,,X=1;\r\n"},
                      ListCase{"a shadow's setup always ends with ';'",
                               {F, "", "R,C:\\X\\readme.txt,<F>,<R1>", ""},
                               {FolderF, {"WPShadow", "R", "SHADOWID=C:\\X\\readme.txt;OBJECTID=<R1>;", "<F>", "<R1>"}},
                               FLog + "<WPSShadowAdd>,R,C:\\X\\readme.txt,<F>,<R1>\r\n"},
                      ListCase{"a shadow without ID",
                               {"", "", "R,<WP_INFO>,<WP_DESKTOP>,", ""},
                               {{"WPShadow", "R", "SHADOWID=<WP_INFO>;", "<WP_DESKTOP>", ""}},
                               "<WPSShadowAdd>,R,<WP_INFO>,<WP_DESKTOP>,\r\n"},
                      ListCase{"an object of another class",
                               {F, "", "", "U,WPUrl,<F>,<U1>,K=V;"},
                               {FolderF, {"WPUrl", "U", "OBJECTID=<U1>;K=V;", "<F>", "<U1>"}},
                               FLog + "<WPSObjectAdd>,U,WPUrl,<F>,<U1>,K=V;\r\n"},
                      ListCase{"an object without ID takes its setup without ';' in front",
                               {"", "", "", "U,WPUrl,<WP_DESKTOP>,,URL=ftp://x/;"},
                               {{"WPUrl", "U", "URL=ftp://x/;", "<WP_DESKTOP>", ""}},
                               "<WPSObjectAdd>,U,WPUrl,<WP_DESKTOP>,,URL=ftp://x/;\r\n"},
                      ListCase{"an object with an empty class name is not asked for, but logged",
                               {"", "", "", "U,,<WP_DESKTOP>,<U1>,"},
                               {},
                               "<WPSObjectAdd>,U,,<WP_DESKTOP>,<U1>,\r\n"},
                      ListCase{"a comma after a complete record gives one more, empty record (refused, logged)",
                               {F + ",", "", "", ""},
                               {FolderF},
                               FLog + "<WPSFolderAdd>,,,,,\r\n"},
                      ListCase{"two records in one list",
                               {F + ",S,,<F>,<S>,", "", "", ""},
                               {FolderF, {"WPFolder", "S", ";OBJECTID=<S>", "<F>", "<S>"}},
                               FLog + "<WPSFolderAdd>,S,,<F>,<S>,\r\n"},
                      ListCase{"a location that is no folder is refused, the line still written",
                               {"", "P,cmd.exe,,<WP_NOSUCH>,<P1>,", "", ""},
                               {},
                               "<WPSProgramAdd>,P,cmd.exe,,<WP_NOSUCH>,<P1>,\r\n"}));

TEST_F(DesktopObjectsTest, AVariableWhoseValueHoldsACommaShiftsTheItemsOfItsRecord) {
  // Variables are replaced in the list before it is split, so the comma in this path counts as a
  // separator. The five commas of the record become six, one more than its six items need.
  std::snprintf(UserPath, sizeof UserPath, "%s", "C:\\A,B");
  std::string log = Run({"", "P,%USERPATH%\\p.exe,,<WP_DESKTOP>,<P1>,", "", ""});
  // The record reads: title P, program C:\A, icon B\p.exe, location "", ID <WP_DESKTOP>,
  // setup <P1>; the rest after the last comma is one more record with an empty title.
  EXPECT_EQ(log,
            "<WPSProgramAdd>,P,C:\\A,B\\p.exe,,<WP_DESKTOP>,<P1>\r\n"
            "<WPSProgramAdd>,,,,,,\r\n");
  EXPECT_TRUE(StoredObjects().empty()) << "the shifted record has no valid location";
}

TEST_F(DesktopObjectsTest, VariablesAreSubstitutedBeforeTheSetupIsBuilt) {
  std::string log = Run({"", "Opt,%USERPATH%\\qvoption.exe,,<WP_DESKTOP>,<O>,STARTUPDIR=%USERPATH%;", "", ""});
  EXPECT_EQ(StoredObjects(),
            (std::vector<Stored>{{"WPProgram", "Opt", "EXENAME=C:\\GWQ\\qvoption.exe;OBJECTID=<O>;STARTUPDIR=C:\\GWQ;",
                                  "<WP_DESKTOP>", "<O>"}}));
  EXPECT_EQ(log, "<WPSProgramAdd>,Opt,C:\\GWQ\\qvoption.exe,,<WP_DESKTOP>,<O>,STARTUPDIR=C:\\GWQ;\r\n");
}

TEST_F(DesktopObjectsTest, ASecondRunUpdatesTheObjectsInsteadOfAddingThemAgain) {
  Lists lists{F, "P,cmd.exe,,<F>,<P1>,", "R,C:\\r.txt,<F>,<R1>", "U,WPUrl,<F>,<U1>,URL=a;"};
  std::string first = Run(lists);
  auto handlesBefore = os2::wps::ListObjects(system.root());
  std::string second = Run(lists);
  auto handlesAfter = os2::wps::ListObjects(system.root());
  // Each record carries an ID, and the same four objects must remain, not eight. The sizes are
  // asserted first because the loop indexes both lists up to 3.
  ASSERT_EQ(handlesBefore.size(), 4u);
  ASSERT_EQ(handlesAfter.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(handlesBefore[i].handle, handlesAfter[i].handle);
  EXPECT_EQ(first, second) << "the log gets the lines again";
}

TEST_F(DesktopObjectsTest, TheDemoProductsListsGiveItsFolderOnTheDesktop) {
  // The emulated system has only drive C, so the stored paths name files that don't exist;
  // creating the objects doesn't depend on them.
  std::snprintf(UserPath, sizeof UserPath, "%s", "D:\\GWQ");
  // The program list is two records in adjoining literals; the comma after the first one's last
  // ';' separates them.
  Run({"Korvath Gleamwright,,<WP_DESKTOP>,<GWQ_FOLDER>,ICONVIEW=NONFLOWED;",
       "Gleamwright^Options,%USERPATH%\\qvoption.exe,,<GWQ_FOLDER>,<GWQ_OPTIONS>,STARTUPDIR=%USERPATH%;,"
       "Gleamwright^Setup,CMD.EXE,,<GWQ_FOLDER>,<GWQ_SETUP>,PARAMETERS=/c %USERPATH%\\disk\\setup.cmd gwq;",
       "Read Me,%USERPATH%\\readme.txt,<GWQ_FOLDER>,<GWQ_README>",
       "Korvath on the Web,WPUrl,<GWQ_FOLDER>,<GWQ_WEB>,URL=ftp://ftp.korvath.example/pub/gwq/;"});
  std::ostringstream tree;
  os2::wps::PrintDesktopTree(system.root(), tree);
  EXPECT_EQ(tree.str(),
            "Desktop  <WP_DESKTOP>\n"
            "  Korvath Gleamwright  [WPFolder] <GWQ_FOLDER>  ;OBJECTID=<GWQ_FOLDER>;ICONVIEW=NONFLOWED;\n"
            "    Gleamwright^Options  [WPProgram] <GWQ_OPTIONS>  "
            "EXENAME=D:\\GWQ\\qvoption.exe;OBJECTID=<GWQ_OPTIONS>;STARTUPDIR=D:\\GWQ;\n"
            "    Gleamwright^Setup  [WPProgram] <GWQ_SETUP>  "
            "EXENAME=CMD.EXE;OBJECTID=<GWQ_SETUP>;PARAMETERS=/c D:\\GWQ\\disk\\setup.cmd gwq;\n"
            "    Read Me  [WPShadow] <GWQ_README>  SHADOWID=D:\\GWQ\\readme.txt;OBJECTID=<GWQ_README>;\n"
            "    Korvath on the Web  [WPUrl] <GWQ_WEB>  OBJECTID=<GWQ_WEB>;URL=ftp://ftp.korvath.example/pub/gwq/;\n");
}

TEST_F(DesktopObjectsTest, RefusedRequestsGiveNoHandle) {
  EXPECT_EQ(CreateClassObject("X", "WPNoSuchClass", "<WP_DESKTOP>", "<X>", ""), 0u);
  EXPECT_EQ(CreateFolder("X", "", "<NO_SUCH_FOLDER>", "<X>", ""), 0u);
  EXPECT_EQ(CreateFolder("", "", "<WP_DESKTOP>", "<X>", ""), 0u) << "an empty title";
  // The one request here that must succeed; its ID then serves as a location that exists but isn't
  // a folder.
  HOBJECT program = CreateProgram("P", "cmd.exe", "", "<WP_DESKTOP>", "<P>", "");
  EXPECT_NE(program, 0u);
  EXPECT_EQ(CreateShadow("S", "<P>", "<P>", "<S>"), 0u) << "a program is no folder";
  // Only the program is stored: the refused requests leave nothing behind.
  EXPECT_EQ(os2::wps::ListObjects(system.root()).size(), 1u);
}

}  // namespace
