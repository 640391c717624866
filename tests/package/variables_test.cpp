/*
 * Fills %NAME% variables in install texts and checks the result against fixed expectations.
 * ExpandVariables reads global buffers such as BootDrive, UserPath and WebVer, so a test first
 * writes them through Apply or Set, then expands, and puts the default state back before the next
 * test. ReplaceText takes all its input as arguments and needs no such set-up. Both return a heap
 * string that the caller frees, which Text does. The last tests pin the length limit and the order
 * of the variable table.
 */
#include "package/variables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The returned strings are released with free, so the default deleter of unique_ptr, which uses
// delete, would not match.
struct Freed {
  void operator()(char* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, Freed>;

void Set(char* storage, std::size_t size, const std::string& value) {
  // The value goes in as an argument, never as the format, since cases store percent signs in it
  // ("C:\GWQ\%VERSION%"). A value longer than size - 1 characters is cut and still terminated.
  std::snprintf(storage, size, "%s", value.c_str());
}

// The defaults are the state between tests; a case written with {} runs with exactly these. The
// members are filled by position, so keep their order.
struct State {
  std::string bootDrive = "C";
  std::string userPath = "C:\\GWQ";
  std::string webVer = "";
};

// Writes all three buffers each time, so nothing of an earlier case stays behind.
void Apply(const State& s) {
  Set(BootDrive, sizeof BootDrive, s.bootDrive);
  Set(UserPath, sizeof UserPath, s.userPath);
  Set(WebVer, sizeof WebVer, s.webVer);
}

struct ExpandCase {
  const char* what;
  State state;
  std::string text;
  std::string expected;
};

class ExpandVariablesTest : public ::testing::TestWithParam<ExpandCase> {
 protected:
  // Runs after a failed assertion too, so one case cannot change the input of the next.
  void TearDown() override { Apply(State{}); }
};

TEST_P(ExpandVariablesTest, GivesTheExpectedText) {
  const ExpandCase& c = GetParam();
  Apply(c.state);
  Text result(ExpandVariables(c.text.c_str()));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(std::string(result.get()), c.expected) << c.what;
}

// Two cases depend on the table order: %USERPATH% comes before %VERSION%, so a %VERSION% inside
// its value is still expanded, while %BOOTDRIVE% comes earlier and stays as text. Test names use
// the index because gtest allows no spaces or punctuation in them.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ExpandVariablesTest,
    ::testing::Values(
        ExpandCase{"boot drive D", {"D", "C:\\GWQ", ""}, "%BOOTDRIVE%:\\", "D:\\"},
        ExpandCase{"a name twice", {}, "%USERPATH%;%USERPATH%\\DLL", "C:\\GWQ;C:\\GWQ\\DLL"},
        ExpandCase{"names are case-sensitive", {}, "%bootdrive%:\\", "%bootdrive%:\\"},
        ExpandCase{"empty release before the check",
                   {},
                   "Welcome to Korvath Gleamwright %WEB_VER%",
                   "Welcome to Korvath Gleamwright "},
        ExpandCase{"release after the check",
                   {"C", "C:\\GWQ", "7.1.0"},
                   "Welcome to Korvath Gleamwright %WEB_VER%",
                   "Welcome to Korvath Gleamwright 7.1.0"},
        ExpandCase{"ANYSTRING vanishes", {}, "A%ANYSTRING%B", "AB"},
        ExpandCase{"WINPATH keeps drive C", {"D", "D:\\GWQ", ""}, "%WINPATH%", "C:\\OS2\\MDOS\\WINOS2"},
        ExpandCase{"the other Windows paths",
                   {},
                   "%WINJPATH%|%WINTPATH%|%WINHPATH%",
                   "C:\\OS2\\MDOS\\WINJOS2|C:\\OS2\\MDOS\\WINTOS2|C:\\OS2\\MDOS\\WINHOS2"},
        ExpandCase{"a name cut off at the end", {}, "copy to %USERPA", "copy to %USERPA"},
        ExpandCase{"an unknown name", {}, "%PROGRAMFILES%\\x", "%PROGRAMFILES%\\x"},
        ExpandCase{"constants", {}, "%VERSION% %PRI%%PRI%", "7.0.0 SVGASVGA"},
        ExpandCase{
            "a later name inside a value is expanded", {"C", "C:\\GWQ\\%VERSION%", ""}, "%USERPATH%", "C:\\GWQ\\7.0.0"},
        ExpandCase{
            "an earlier name inside a value stays", {"C", "%BOOTDRIVE%:\\GWQ", ""}, "%USERPATH%", "%BOOTDRIVE%:\\GWQ"},
        ExpandCase{"lone percent signs", {}, "100% %% %", "100% %% %"}, ExpandCase{"empty text", {}, "", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

struct ReplaceCase {
  std::string text, name, value, expected;
};

class ReplaceTextTest : public ::testing::TestWithParam<ReplaceCase> {};

// The search goes on behind each match: in "aaa", "aa" matches at 0 and the rest "a" is kept,
// giving "ba".
TEST_P(ReplaceTextTest, ReplacesLeftToRightWithoutOverlap) {
  const ReplaceCase& c = GetParam();
  Text result(ReplaceText(c.text.c_str(), c.name.c_str(), c.value.c_str()));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(std::string(result.get()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceTextTest,
    ::testing::Values(ReplaceCase{"USERDIR\\disk\\setup.cmd", "USERDIR", "C:\\GWQ", "C:\\GWQ\\disk\\setup.cmd"},
                      ReplaceCase{"OS2\\gwqhelp.sys", "USERDIR", "C:\\GWQ", "OS2\\gwqhelp.sys"},
                      ReplaceCase{"userdir\\a", "USERDIR", "C:\\GWQ", "userdir\\a"},
                      ReplaceCase{"aaa", "aa", "b", "ba"},
                      ReplaceCase{"X-X", "X", "XX", "XX-XX"},  // inserted values are not searched again
                      ReplaceCase{"abc", "", "z", "abc"},      // an empty name replaces nothing
                      ReplaceCase{"abcab", "ab", "", "c"},
                      ReplaceCase{"ab", "abc", "z", "ab"}));  // a shorter rest never matches

// An expanded text holds at most 4095 characters: a longer expansion is cut there, without
// writing past the output area (the sanitizers watch the fixed area).
TEST(ExpandVariablesLimitTest, CutsAnExpansionAt4095Characters) {
  // 3 + (PathValueSize - 4) characters: the longest path that fits UserPath with its terminator.
  const std::string longPath = "C:\\" + std::string(PathValueSize - 4, 'p');
  Set(UserPath, sizeof UserPath, longPath);
  std::string text;
  for (int i = 0; i < 12; ++i) text += "%USERPATH%;";
  Text result(ExpandVariables(text.c_str()));
  // Reset before the first assertion, because a failing ASSERT leaves the function and this test
  // has no TearDown of its own.
  Apply(State{});
  ASSERT_NE(result, nullptr);
  const std::string expanded = result.get();
  ASSERT_EQ(expanded.size(), ExpandedTextSize - 1);
  std::string full;
  for (int i = 0; i < 12; ++i) full += longPath + ";";
  EXPECT_EQ(expanded, full.substr(0, ExpandedTextSize - 1));
}

// The limit holds without any replacement as well: 5000 characters go in, 4095 come out.
TEST(ExpandVariablesLimitTest, CutsALongPlainTextAt4095Characters) {
  const std::string text(5000, 'a');
  Text result(ExpandVariables(text.c_str()));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(std::string(result.get()), std::string(ExpandedTextSize - 1, 'a'));
}

TEST(InstallVariablesTest, TableHoldsTheSixteenNamesInOrder) {
  const char* names[] = {"%INSTALLPATH%",   "%BOOTDRIVE%",     "%ANYSTRING%",     "%WINPATH%",
                         "%WINJPATH%",      "%WINTPATH%",      "%WINHPATH%",      "%USERPATH%",
                         "%VERSION%",       "%WEB_VER%",       "%WEB_DATE%",      "%WEB_LOCATION1%",
                         "%WEB_LOCATION2%", "%WEB_LOCATION3%", "%WEB_LOCATION4%", "%PRI%"};
  for (int i = 0; i < InstallVariableCount; ++i) {
    EXPECT_STREQ(InstallVariables[i].Name, names[i]) << i;
  }
  // Compares addresses, not characters: the table must point at the live buffer so that later
  // writes to it show up in expansions.
  EXPECT_EQ(InstallVariables[0].Value, InstallPath);
  EXPECT_EQ(InstallVariables[7].Value, UserPath);
  EXPECT_STREQ(InstallVariables[8].Value, "7.0.0");
  EXPECT_STREQ(InstallVariables[15].Value, "SVGA");
}

}  // namespace
