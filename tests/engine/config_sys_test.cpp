/*
 * Checks UpdateConfigSys on an emulated drive C. The editing cases write a CONFIG.SYS into the
 * host folder behind the drive, point the package header at three lists of edits, run the editor
 * with its log open and compare the bytes of file and log. The header holds plain pointers into a
 * Fields object, so that object has to stay alive while the editor runs. Further tests limit the
 * room on the drive, to show that a failed write keeps the previous file and that a successful one
 * leaves no work files.
 */
#include "engine/config_sys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/install_variables.h"
#include "engine/install_log.h"
#include "package/header.h"
#include "tests/engine/emulated_system.h"

namespace {

using records_test::EmulatedSystem;

const char* const Config = "CONFIG.SYS";
// A log record is a tag, the path of the edited file and the text of the line, with commas between
// them. The expected logs append the line and its CR LF to one of these prefixes; replacing a line
// gives a Rem record for the old text and then an Add record for the new one.
const std::string Rem = "<CFRemLine>,C:\\CONFIG.SYS,";
const std::string Add = "<CFAddLine>,C:\\CONFIG.SYS,";

struct Fields {
  // Whole lines separated by commas. An empty item counts as an empty line, so "A,,B" means three
  // lines, while a final comma as in "A," adds nothing.
  std::string lines;     // header field 10
  // Records of three items: name, value and digit. With digit 1 an existing SET line is replaced;
  // with 0, or without a digit, it is kept. A name that no line sets is added whatever the digit.
  std::string settings;  // header field 8
  // Records of two items: a name and one value for its semicolon list. "LIBPATH,%USERPATH%" turns
  // LIBPATH=.;C:\OS2\DLL into LIBPATH=.;C:\OS2\DLL;C:\GWQ; by adding the missing semicolon first.
  std::string lists;     // header field 9
};

// Stores pointers into the strings of f, not copies: f must outlive every use of the header and
// its strings must not change meanwhile. The casts are needed because the header fields are not
// const.
void UseFields(const Fields& f) {
  SelfinstallerHeader.ConfigLines = const_cast<char*>(f.lines.c_str());
  SelfinstallerHeader.ConfigSettings = const_cast<char*>(f.settings.c_str());
  SelfinstallerHeader.ConfigListAdditions = const_cast<char*>(f.lists.c_str());
}

class ConfigSysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetInstallerState();
    // Set after the reset, so the expected texts can rely on them: %USERPATH% becomes C:\GWQ in
    // the edited lines.
    std::snprintf(UserPath, sizeof UserPath, "%s", "C:\\GWQ");
    // The letter alone; the colon comes from the field text, as in "%BOOTDRIVE%:\OS2".
    std::snprintf(BootDrive, sizeof BootDrive, "%s", "C");
  }
  void TearDown() override {
    // Run closes the log itself and clears the pointer, so a stream found here was left open by a
    // run that did not get that far.
    if (LogStream != nullptr) std::fclose(LogStream);
    LogStream = nullptr;
    UseFields(noFields_);
    std::snprintf(UserPath, sizeof UserPath, "%s", "C:\\GWQ");
  }

  // Runs the editor with the log open; returns its result and leaves the log's text in `log`.
  int Run(const Fields& fields, std::string& log) {
    // The header gets pointers into this member and not into the argument, which may be a
    // temporary that ends with the caller's statement.
    fields_ = fields;
    UseFields(fields_);
    // Binary mode keeps CR LF and lone CR bytes exactly as the editor writes them, which the byte
    // comparison of the log needs.
    LogStream = std::fopen(logPath().c_str(), "wb");
    int result = UpdateConfigSys();
    // Closing flushes the buffered records; reading the log before this could miss its end. The
    // pointer is then cleared so that TearDown does not close the stream again.
    std::fclose(LogStream);
    LogStream = nullptr;
    log = EmulatedSystem::Read(logPath());
    return result;
  }

  std::string logPath() const { return (system.root() / "test.log").string(); }
  // Keeps a missing file apart from an empty one: EmulatedSystem::Read alone would give an empty
  // string for both.
  std::optional<std::string> ConfigText() const {
    if (!std::filesystem::exists(system.OnC(Config))) return std::nullopt;
    return EmulatedSystem::Read(system.OnC(Config));
  }

  // Being a member, it gives each test its own drive, open before SetUp runs and removed after
  // TearDown has closed the log file that lies in its root.
  EmulatedSystem system;
  Fields fields_;
  Fields noFields_;
};

struct EditCase {
  const char* what;
  std::string before;
  Fields fields;
  std::string after;
  std::string log;  // the lines the log receives, in order
};

// GoogleTest finds this overload by argument type and prints the case's description; otherwise it
// would dump the bytes of the struct.
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.what; }

// Adds the parameter through WithParamInterface because ConfigSysTest already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class ConfigEditTest : public ConfigSysTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(ConfigEditTest, GivesTheExpectedFileAndLog) {
  const EditCase& c = GetParam();
  EmulatedSystem::Write(system.OnC(Config), c.before);
  std::string log;
  EXPECT_EQ(Run(c.fields, log), 0) << c.what;
  EXPECT_EQ(ConfigText().value_or("<missing>"), c.after) << c.what;
  EXPECT_EQ(log, c.log) << c.what;
}

// The line that UsualLines yields once %BOOTDRIVE% is replaced by C; the two texts must be changed
// together.
const std::string Device = "DEVICE=C:\\OS2\\GWQHELP.SYS";
const Fields UsualLines{"DEVICE=%BOOTDRIVE%:\\OS2\\GWQHELP.SYS", "", ""};

std::string Lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "REM line " + std::to_string(i) + "\r\n";
  return text;
}

// Equal whole lines are removed wherever they stand and the new one goes to the end, while SET and
// list lines are changed in place. With "A,,B" on X, empty, Y, empty: A is added, both empty lines
// go, one empty line is added, then B, leaving X, Y, A, empty, B. A lone CR does not end a line,
// but matching looks just at the text before it and the rest is carried along: "SET FOO=x\rSET
// BAR=y" matches FOO and not BAR.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ConfigEditTest,
    ::testing::Values(
        EditCase{"first installation: the line is added at the end", "IFS=HPFS.IFS\r\n", UsualLines,
                 "IFS=HPFS.IFS\r\n" + Device + "\r\n", Add + Device + "\r\n"},
        EditCase{"an equal line in another case is removed first", "device=c:\\os2\\gwqhelp.sys\r\nIFS=HPFS.IFS\r\n",
                 UsualLines, "IFS=HPFS.IFS\r\n" + Device + "\r\n",
                 Rem + "device=c:\\os2\\gwqhelp.sys\r\n" + Add + Device + "\r\n"},
        EditCase{"a second run leaves the line once, at the end",
                 "IFS=HPFS.IFS\r\n" + Device + "\r\nREM after\r\n" + Device + "\r\n", UsualLines,
                 "IFS=HPFS.IFS\r\nREM after\r\n" + Device + "\r\n",
                 Rem + Device + "\r\n" + Rem + Device + "\r\n" + Add + Device + "\r\n"},
        EditCase{"A,,B: the empty item removes every empty line and adds one", "X\r\n\r\nY\r\n\r\n",
                 Fields{"A,,B", "", ""}, "X\r\nY\r\nA\r\n\r\nB\r\n",
                 Add + "A\r\n" + Rem + "\r\n" + Rem + "\r\n" + Add + "\r\n" + Add + "B\r\n"},
        EditCase{"A,: a final comma adds nothing more", "X\r\n", Fields{"A,", "", ""}, "X\r\nA\r\n", Add + "A\r\n"},
        EditCase{"SET kept with digit 0", "set foo=x\r\n", Fields{"", "FOO,%USERPATH%,0", ""}, "set foo=x\r\n", ""},
        EditCase{"SET replaced in place with digit 1", "A\r\nset foo=x\r\nB\r\n", Fields{"", "FOO,%USERPATH%,1", ""},
                 "A\r\nSET FOO=C:\\GWQ\r\nB\r\n", Rem + "set foo=x\r\n" + Add + "SET FOO=C:\\GWQ\r\n"},
        EditCase{"SET added when no line names it", "A\r\n", Fields{"", "FOO,%USERPATH%,1", ""},
                 "A\r\nSET FOO=C:\\GWQ\r\n", Add + "SET FOO=C:\\GWQ\r\n"},
        EditCase{"REM SET counts as a SET line", "REM SET FOO=1\r\n", Fields{"", "FOO,%USERPATH%,1", ""},
                 "SET FOO=C:\\GWQ\r\n", Rem + "REM SET FOO=1\r\n" + Add + "SET FOO=C:\\GWQ\r\n"},
        EditCase{"blanks inside the SET name are left out", "SET  F O O = x\r\n", Fields{"", "FOO,y,0", ""},
                 "SET  F O O = x\r\n", ""},
        EditCase{"a record without its digit keeps an existing line", "SET FOO=x\r\n", Fields{"", "FOO,y", ""},
                 "SET FOO=x\r\n", ""},
        EditCase{"several SET records, each in turn", "", Fields{"", "A,1,1,B,2,0", ""}, "SET A=1\r\nSET B=2\r\n",
                 Add + "SET A=1\r\n" + Add + "SET B=2\r\n"},
        EditCase{"a SET record without its value is left out", "X\r\n", Fields{"", "A,1,1,B", ""}, "X\r\nSET A=1\r\n",
                 Add + "SET A=1\r\n"},
        EditCase{"a SET list ending with a comma gives no empty record", "X\r\n", Fields{"", "A,1,1,", ""},
                 "X\r\nSET A=1\r\n", Add + "SET A=1\r\n"},
        EditCase{"LIBPATH without final semicolon", "LIBPATH=.;C:\\OS2\\DLL\r\n", Fields{"", "", "LIBPATH,%USERPATH%"},
                 "LIBPATH=.;C:\\OS2\\DLL;C:\\GWQ;\r\n",
                 Rem + "LIBPATH=.;C:\\OS2\\DLL\r\n" + Add + "LIBPATH=.;C:\\OS2\\DLL;C:\\GWQ;\r\n"},
        EditCase{"LIBPATH with blanks around '='", "LIBPATH = .;C:\\OS2\\DLL;\r\n",
                 Fields{"", "", "LIBPATH,%USERPATH%"}, "LIBPATH = .;C:\\OS2\\DLL;C:\\GWQ;\r\n",
                 Rem + "LIBPATH = .;C:\\OS2\\DLL;\r\n" + Add + "LIBPATH = .;C:\\OS2\\DLL;C:\\GWQ;\r\n"},
        EditCase{"a value already listed (any case) changes nothing", "libpath=.;c:\\gwq;\r\n",
                 Fields{"", "", "LIBPATH,%USERPATH%"}, "libpath=.;c:\\gwq;\r\n", ""},
        EditCase{"a value inside a longer entry counts as listed", "LIBPATH=.;C:\\GWQ2;\r\n",
                 Fields{"", "", "LIBPATH,%USERPATH%"}, "LIBPATH=.;C:\\GWQ2;\r\n", ""},
        EditCase{"only the first matching line is considered", "LIBPATH=A\r\nLIBPATH=B\r\n",
                 Fields{"", "", "LIBPATH,C"}, "LIBPATH=A;C;\r\nLIBPATH=B\r\n",
                 Rem + "LIBPATH=A\r\n" + Add + "LIBPATH=A;C;\r\n"},
        EditCase{"a list setting no line has is added", "X\r\n", Fields{"", "", "GWQLIST,%USERPATH%"},
                 "X\r\nGWQLIST=C:\\GWQ;\r\n", Add + "GWQLIST=C:\\GWQ;\r\n"},
        EditCase{"a list record without its value is left out", "X\r\n", Fields{"", "", "LIBPATH"}, "X\r\n", ""},
        EditCase{"a SET line does not match a list name", "SET LIBPATH=x\r\n", Fields{"", "", "LIBPATH,C"},
                 "SET LIBPATH=x\r\nLIBPATH=C;\r\n", Add + "LIBPATH=C;\r\n"},
        EditCase{"the three lists in their order", "X\r\n", Fields{"L1", "S,1,1", "P,v"},
                 "X\r\nL1\r\nSET S=1\r\nP=v;\r\n", Add + "L1\r\n" + Add + "SET S=1\r\n" + Add + "P=v;\r\n"},
        EditCase{"a last line without line end is kept and ended", "A\r\nB", Fields{"C", "", ""}, "A\r\nB\r\nC\r\n",
                 Add + "C\r\n"},
        EditCase{"lone LF lines are written back with CR LF", "A\nB\n", Fields{"C", "", ""}, "A\r\nB\r\nC\r\n",
                 Add + "C\r\n"},
        EditCase{"a lone CR stays inside its line", "RUN=A\rB\nX\r\n", Fields{"C", "", ""},
                 "RUN=A\rB\r\nX\r\nC\r\n", Add + "C\r\n"},
        EditCase{"CR CR LF ends one line, its first CR kept", "BUFFERS=90\r\r\nX\r\n", Fields{"C", "", ""},
                 "BUFFERS=90\r\r\nX\r\nC\r\n", Add + "C\r\n"},
        EditCase{"a CR that ends the file ends the last line", "A\r\nB\r", Fields{"C", "", ""}, "A\r\nB\r\nC\r\n",
                 Add + "C\r\n"},
        EditCase{"the text after a lone CR is no line of its own", "RUN=A\rB\r\n", Fields{"B", "", ""},
                 "RUN=A\rB\r\nB\r\n", Add + "B\r\n"},
        EditCase{"an equal line is found by its text before the CR", "RUN=A\rB\r\nX\r\n", Fields{"run=a", "", ""},
                 "X\r\nrun=a\r\n", Rem + "RUN=A\rB\r\n" + Add + "run=a\r\n"},
        EditCase{"a SET after a lone CR is no SET line", "SET FOO=x\rSET BAR=y\r\n", Fields{"", "BAR,1,1", ""},
                 "SET FOO=x\rSET BAR=y\r\nSET BAR=1\r\n", Add + "SET BAR=1\r\n"},
        EditCase{"a SET line replaced before its CR keeps the rest", "SET FOO=x\rSET BAR=y\r\n",
                 Fields{"", "FOO,%USERPATH%,1", ""}, "SET FOO=C:\\GWQ\rSET BAR=y\r\n",
                 Rem + "SET FOO=x\rSET BAR=y\r\n" + Add + "SET FOO=C:\\GWQ\rSET BAR=y\r\n"},
        EditCase{"a list value goes before the CR", "LIBPATH=.;C:\\OS2\\DLL\rREM x\r\n",
                 Fields{"", "", "LIBPATH,%USERPATH%"}, "LIBPATH=.;C:\\OS2\\DLL;C:\\GWQ;\rREM x\r\n",
                 Rem + "LIBPATH=.;C:\\OS2\\DLL\rREM x\r\n" + Add + "LIBPATH=.;C:\\OS2\\DLL;C:\\GWQ;\rREM x\r\n"},
        EditCase{"a list value after the CR is not listed", "LIBPATH=.;\rC:\\GWQ;\r\n",
                 Fields{"", "", "LIBPATH,%USERPATH%"}, "LIBPATH=.;C:\\GWQ;\rC:\\GWQ;\r\n",
                 Rem + "LIBPATH=.;\rC:\\GWQ;\r\n" + Add + "LIBPATH=.;C:\\GWQ;\rC:\\GWQ;\r\n"},
        EditCase{"an empty file", "", Fields{"C", "", ""}, "C\r\n", Add + "C\r\n"},
        EditCase{"more than 400 lines are all kept", Lines(450), Fields{"C", "", ""}, Lines(450) + "C\r\n",
                 Add + "C\r\n"},
        EditCase{"a line longer than 8195 characters stays one line", "REM " + std::string(10000, 'x') + "\r\nB\r\n",
                 Fields{"B", "", ""}, "REM " + std::string(10000, 'x') + "\r\nB\r\n", Rem + "B\r\n" + Add + "B\r\n"},
        EditCase{"a line list longer than 4999 characters is used whole", "",
                 Fields{"REM " + std::string(3000, 'y') + ",REM " + std::string(3000, 'w'), "", ""},
                 "REM " + std::string(3000, 'y') + "\r\nREM " + std::string(3000, 'w') + "\r\n",
                 Add + "REM " + std::string(3000, 'y') + "\r\n" + Add + "REM " + std::string(3000, 'w') + "\r\n"}));

// Run opens the log before the editor starts, so an empty log shows that the editor wrote no
// record, not that there was no log to write to.
TEST_F(ConfigSysTest, AMissingFileIsNeitherChangedNorCreatedNorLogged) {
  std::string log;
  EXPECT_EQ(Run(UsualLines, log), 1);
  EXPECT_FALSE(ConfigText().has_value());
  EXPECT_EQ(log, "");
  EXPECT_STREQ(ConfigFileName, "");
}

// The texts are arrays because the function cuts them in place. The second one has its LF before
// its CR, so looking for a CR first and an LF afterwards would give the wrong cut if it stopped at
// the CR.
TEST_F(ConfigSysTest, CutAtLineEndStopsAtTheFirstCrOrLf) {
  char both[] = "A\r\nB";
  char lf[] = "A\nB\r";
  char none[] = "AB";
  CutAtLineEnd(both);
  CutAtLineEnd(lf);
  CutAtLineEnd(none);
  EXPECT_STREQ(both, "A");
  EXPECT_STREQ(lf, "A");
  EXPECT_STREQ(none, "AB");
}

// The drive fills up while the new CONFIG.SYS is written: the previous file must survive whole
// and the new file must not be left behind.
class ConfigWriteFailureTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(ConfigWriteFailureTest, LeavesThePreviousConfigSysIntact) {
  const std::string before = Lines(40);
  // The system is created in the body, not in a fixture, because the budget for drive C has to be
  // in system.ini when the system is opened.
  EmulatedSystem system("[faults]\nfill_after.C = " + std::to_string(GetParam()) + "\n");
  // Goes through a host stream and not through the emulated drive, so the old file takes nothing
  // from the budget.
  EmulatedSystem::Write(system.OnC(Config), before);
  std::string bigLine = "REM " + std::string(2 * before.size(), 'z');
  Fields fields{bigLine, "", ""};
  UseFields(fields);
  EXPECT_EQ(UpdateConfigSys(), 1);
  EXPECT_EQ(EmulatedSystem::Read(system.OnC(Config)), before);
  std::vector<std::string> files;
  // Lists the root of drive C without descending; the OS2 folder is left out as no regular file. A
  // work file under whatever name would make the list differ.
  for (const auto& entry : std::filesystem::directory_iterator(system.OnC(""))) {
    if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{"CONFIG.SYS"});
  Fields none;
  UseFields(none);
}

// Budgets: nothing at all, part of the new file, all of the new file (1539 bytes) but its last byte.
INSTANTIATE_TEST_SUITE_P(FillUp, ConfigWriteFailureTest, ::testing::Values(0u, 100u, 1538u));

// Once the new file is complete, putting it in place writes nothing: a drive with room for
// exactly the new file gets it, and neither the work file nor the old content is left behind.
TEST(ConfigReplaceTest, ADriveWithRoomForTheNewFileOnlyGetsIt) {
  const std::string before = Lines(40);
  const std::string bigLine = "REM " + std::string(2 * before.size(), 'z');
  // 511 + 1026 + 2 = 1539 bytes, the 2 being the CR LF that the editor adds to the new line. One
  // byte less is the 1538 case above, which must fail.
  const std::size_t newSize = before.size() + bigLine.size() + 2;
  EmulatedSystem system("[faults]\nfill_after.C = " + std::to_string(newSize) + "\n");
  EmulatedSystem::Write(system.OnC(Config), before);
  Fields fields{bigLine, "", ""};
  UseFields(fields);
  EXPECT_EQ(UpdateConfigSys(), 0);
  EXPECT_EQ(EmulatedSystem::Read(system.OnC(Config)), before + bigLine + "\r\n");
  EXPECT_FALSE(std::filesystem::exists(system.OnC("CONFIG.$$N")));
  EXPECT_FALSE(std::filesystem::exists(system.OnC("CONFIG.$$O")));
  Fields none;
  UseFields(none);
}

}  // namespace
