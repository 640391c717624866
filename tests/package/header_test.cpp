/*
 * Writes made-up installer files to disk, opens each as OwnExecutable and checks what the package
 * code reads back from it. A file holds filler, a magic text with header fields split by '-' and
 * closed by '~', then for each package a marker with its index, file count and archive size,
 * followed by the archive bytes. The header tests inspect the global SelfinstallerHeader and reset
 * it afterwards, while the locator tests inspect FilesInPackage and ArchiveWindow. The scan tests
 * cover the search for a text in the file.
 */
#include "package/header.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ace/reader.h"
#include "os2/pm/display.h"
#include "os2/pmwin.h"
#include "tests/package/package_file.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Leak checking stays off from here on, so this belongs only in a child process that is about to
// end.
#define IGNORE_LEAKS_FROM_HERE() __lsan_disable()
#else
#define IGNORE_LEAKS_FROM_HERE()
#endif

namespace {

using package_test::ForgetHeader;
using package_test::HeaderMagic;
using package_test::MarkerMagic;
using package_test::OwnExecutableFile;

// Filler that puts the magic behind byte 1000, so the loader has to search for it.
const std::string Stub(1000, 'x');

// DecodeMagic returns a buffer the caller must free, so the text is copied before it is released.
std::string Decoded(const char* stored) {
  char* text = DecodeMagic(stored);
  std::string result = text;
  std::free(text);
  return result;
}

TEST(DecodeMagicTest, DecodesTwoLettersPerByte) {
  EXPECT_EQ(Decoded("CNEBEDEF"), "-ACE");
  EXPECT_EQ(Decoded("CNEIEFEBEEEFFC"), "-HEADER");
  EXPECT_EQ(Decoded("CNEBEDEFE"), "-ACE");  // a single letter left over is ignored
  EXPECT_EQ(Decoded(""), "");
  // The stored forms must decode to the plain texts from which the other tests build their files.
  EXPECT_EQ(Decoded(HeaderMagicStored), HeaderMagic);
  EXPECT_EQ(Decoded(MarkerMagicStored), MarkerMagic);
}

// The loaded header is global and owns its strings, so each test frees and clears it for the next.
class LoadPackageHeaderTest : public ::testing::Test {
 protected:
  void TearDown() override { ForgetHeader(); }
};

TEST_F(LoadPackageHeaderTest, SplitsTheShippedSixteenFields) {
  const std::string text =
      "Korvath Gleamwright-7.0-Korvath Gleamwright for OS/2-C:\\-"
      "Gleamwright,,<WP_DESKTOP>,<GWQ_FOLDER>,-"  // folders: one entry, empty items kept
      "-"                                         // programs: empty list
      "Read Me,%USERPATH%\\readme.txt,<GWQ_FOLDER>,<GWQ_README>-"
      "-GWQ_HOME,%USERPATH%,1-LIBPATH,%USERPATH%\\DLL-DEVICE=%BOOTDRIVE%:\\OS2\\GWQHELP.SYS-"
      "100-275-2-Support-Gleamwright~";
  OwnExecutableFile file(Stub + HeaderMagic + text + MarkerMagic + "0" + "4-10~");
  ASSERT_EQ(LoadPackageHeader(), 1);
  const SelfinstallerHeaderRecord& h = SelfinstallerHeader;
  EXPECT_STREQ(h.Title, "Korvath Gleamwright");
  EXPECT_STREQ(h.HeaderVersion, "7.0");
  EXPECT_STREQ(h.Caption, "Korvath Gleamwright for OS/2");
  EXPECT_STREQ(h.InstallRoot, "C:\\");
  EXPECT_STREQ(h.Folders, "Gleamwright,,<WP_DESKTOP>,<GWQ_FOLDER>,");
  EXPECT_STREQ(h.Programs, "");
  EXPECT_STREQ(h.Shadows, "Read Me,%USERPATH%\\readme.txt,<GWQ_FOLDER>,<GWQ_README>");
  EXPECT_STREQ(h.Objects, "");
  EXPECT_STREQ(h.ConfigSettings, "GWQ_HOME,%USERPATH%,1");
  EXPECT_STREQ(h.ConfigListAdditions, "LIBPATH,%USERPATH%\\DLL");
  EXPECT_STREQ(h.ConfigLines, "DEVICE=%BOOTDRIVE%:\\OS2\\GWQHELP.SYS");
  EXPECT_EQ(h.SidePictureWidth, 100);
  EXPECT_EQ(h.SidePictureHeight, 275);
  // PackageCount comes from its own number field, while PackageNameCount counts the names that
  // follow it.
  EXPECT_EQ(h.PackageCount, 2);
  ASSERT_EQ(h.PackageNameCount, 2);
  EXPECT_STREQ(h.Packages[0].Name, "Support");
  EXPECT_STREQ(h.Packages[1].Name, "Gleamwright");
}

// Leading blanks are skipped and reading stops at the first non-digit, so " 42px" gives 42 and "x"
// gives 0. A count of 3 without names still loads, as the two need not agree.
TEST_F(LoadPackageHeaderTest, NumbersFollowAtoi) {
  OwnExecutableFile file(Stub + HeaderMagic + "t-v-c-C:\\-------- 42px-x-3~");
  ASSERT_EQ(LoadPackageHeader(), 1);
  EXPECT_EQ(SelfinstallerHeader.SidePictureWidth, 42);
  EXPECT_EQ(SelfinstallerHeader.SidePictureHeight, 0);
  EXPECT_EQ(SelfinstallerHeader.PackageCount, 3);
  EXPECT_EQ(SelfinstallerHeader.PackageNameCount, 0);
}

// EXPECT_STREQ tells a null pointer from an empty string, so missing texts must be real empty
// strings.
TEST_F(LoadPackageHeaderTest, AShortHeaderLeavesTheMissingTextsEmpty) {
  OwnExecutableFile file(Stub + HeaderMagic + "Title-1.0~");
  ASSERT_EQ(LoadPackageHeader(), 1);
  EXPECT_STREQ(SelfinstallerHeader.Title, "Title");
  EXPECT_STREQ(SelfinstallerHeader.Caption, "");
  EXPECT_STREQ(SelfinstallerHeader.ConfigLines, "");
  EXPECT_EQ(SelfinstallerHeader.PackageCount, 0);
}

TEST_F(LoadPackageHeaderTest, TheFirstMagicInTheFileIsTaken) {
  OwnExecutableFile file(Stub + HeaderMagic + "first~" + HeaderMagic + "second~");
  ASSERT_EQ(LoadPackageHeader(), 1);
  EXPECT_STREQ(SelfinstallerHeader.Title, "first");
}

// The header text up to its '~' must lie within the 32384 bytes behind the magic.
struct LimitCase {
  const char* what;
  std::size_t textLength;  // '~' included
  int expected;
};

class HeaderLimitTest : public ::testing::TestWithParam<LimitCase> {
 protected:
  void TearDown() override { ForgetHeader(); }
};

TEST_P(HeaderLimitTest, LoadsOnlyWithinTheLimit) {
  const LimitCase& c = GetParam();
  const std::string prefix = "t-v-c-C:\\-------------";
  // The prefix has 22 characters and the '~' takes one more, so the run of 'n' fills the text to
  // exactly textLength.
  std::string text = prefix + std::string(c.textLength - prefix.size() - 1, 'n') + "~";
  ASSERT_EQ(text.size(), c.textLength);
  // The bytes behind the '~' keep the file going past the limit, so a refusal cannot be blamed on
  // the file ending early.
  OwnExecutableFile file(Stub + HeaderMagic + text + std::string(100, 'z'));
  EXPECT_EQ(LoadPackageHeader(), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Limit, HeaderLimitTest,
                         ::testing::Values(LimitCase{"exactly at the limit", HeaderTextLimit, 1},
                                           LimitCase{"one byte past it", HeaderTextLimit + 1, 0}));

TEST_F(LoadPackageHeaderTest, AFileEndingBeforeTheMarkIsIncomplete) {
  OwnExecutableFile file(Stub + HeaderMagic + "t-v-c-C:\\-----");
  EXPECT_EQ(LoadPackageHeader(), 0);
}

// Each name brings its own leading '-', so the result can follow the count directly: Names(2)
// gives "-P0-P1".
std::string Names(int count) {
  std::string names;
  for (int i = 0; i < count; ++i) names += "-P" + std::to_string(i);
  return names;
}

struct FormatCase {
  const char* what;
  // Fields count from 0 here, so field 13 is the package count and the names start at 14.
  std::string tail;  // fields 13 and on
  int expected;
};

class HeaderFormatTest : public ::testing::TestWithParam<FormatCase> {
 protected:
  void TearDown() override { ForgetHeader(); }
};

// Outside the format: more names than MaxPackages, or a package count the package flags
// cannot hold. Such a header is refused as not loadable.
TEST_P(HeaderFormatTest, RefusesWhatThePackageTableCannotHold) {
  const FormatCase& c = GetParam();
  OwnExecutableFile file(Stub + HeaderMagic + "t-v-c-C:\\--------100-275-" + c.tail + "~");
  EXPECT_EQ(LoadPackageHeader(), c.expected) << c.what;
}

// The count and the number of names are each tried at 20 and 21, so each limit is tested on its
// own.
INSTANTIATE_TEST_SUITE_P(Packages, HeaderFormatTest,
                         ::testing::Values(FormatCase{"20 names", "20" + Names(20), 1},
                                           FormatCase{"21 names", "20" + Names(21), 0},
                                           FormatCase{"count 21", "21" + Names(2), 0},
                                           FormatCase{"negative count", "-1" + Names(2), 1},  // "" then "1": count 0
                                           FormatCase{"count 0, no names", "0", 1}));

// ---- the scan ------------------------------------------------------------------------------

TEST(FindInExecutableTest, FindsTheTextThatStartsAtByte505InTheSecondWindow) {
  std::string bytes(2000, '.');
  const std::string text = "ABCDEFGHIJKLM";  // 13 bytes
  bytes.replace(505, text.size(), text);
  EXPECT_EQ(FindInWindow(text.c_str(), bytes.data(), 512), -1);  // 505 >= 512 - 13
  // The text ends at 505 + 13 = 518, past the first 512 bytes. In a window starting at 256 it lies
  // whole, at 505 - 256 = 249.
  EXPECT_EQ(FindInWindow(text.c_str(), bytes.data() + 256, 512), 249);
  OwnExecutableFile file(bytes);
  EXPECT_EQ(FindInExecutable(text.c_str()), 505);
}

// Every byte equals the first letter of the marker, so a match begins at each position and fails
// on the next letter.
TEST(FindInExecutableTest, MissingTextGivesMinusOne) {
  OwnExecutableFile file(std::string(3000, 'T'));
  EXPECT_EQ(FindInExecutable(MarkerMagic.c_str()), -1);
}

// ---- the locator ---------------------------------------------------------------------------

std::string Marker(int index, const std::string& counts) { return MarkerMagic + std::to_string(index) + counts; }

TEST(LocatePackageTest, ReadsTheShippedMarker) {
  const std::string before = Stub + HeaderMagic + "t~" + Marker(0, "4-3~") + "abc";
  // The archive is only 7 bytes long although its marker says 5863747: the size is taken from the
  // marker and not checked against the file.
  OwnExecutableFile file(before + Marker(1, "104-5863747~") + "archive");
  ASSERT_EQ(LocatePackage(1), 1);
  EXPECT_EQ(FilesInPackage, 104);
  EXPECT_EQ(FilesDone, 0u);
  EXPECT_EQ(ArchiveWindow.stream, OwnExecutable);
  EXPECT_EQ(ArchiveWindow.size, 5863747u);
  EXPECT_EQ(ArchiveWindow.start, before.size() + Marker(1, "104-5863747~").size());
  // The position must be checked before the fread below moves it. LocatePackage leaves the file at
  // the first archive byte, ready for reading.
  EXPECT_EQ(std::ftell(OwnExecutable), static_cast<long>(ArchiveWindow.start));
  char first = 0;
  ASSERT_EQ(std::fread(&first, 1, 1, OwnExecutable), 1u);
  EXPECT_EQ(first, 'a');
}

TEST(LocatePackageTest, TheLastArchiveMayEndAtTheEndOfTheFile) {
  const std::string head = Stub + HeaderMagic + "t~" + Marker(0, "1-5~") + "AAAAA";
  const std::string last = Marker(1, "2-7~");
  OwnExecutableFile file(head + last + "BBBBBBB");
  ASSERT_EQ(LocatePackage(1), 1);
  EXPECT_EQ(ArchiveWindow.start, head.size() + last.size());
  EXPECT_EQ(ArchiveWindow.start + ArchiveWindow.size, head.size() + last.size() + 7);
}

// Eleven packages in ascending order: the marker of package 1 is a prefix of that of package 10,
// and only the order makes the first occurrence the right one.
std::string ElevenPackages(bool tenFirst) {
  std::string bytes = Stub + HeaderMagic + "t~";
  // Package i has i + 1 files and 10 + i bytes, so the numbers show which package was found: 2 and
  // 11 for package 1, 11 and 20 for package 10.
  auto package = [](int i) {
    const std::string data(10 + i, static_cast<char>('a' + i));
    return Marker(i, std::to_string(i + 1) + "-" + std::to_string(data.size()) + "~") + data;
  };
  if (tenFirst) bytes += package(10);
  for (int i = 0; i < 10; ++i) bytes += package(i);
  if (!tenFirst) bytes += package(10);
  return bytes;
}

TEST(LocatePackageTest, FirstOccurrenceWinsForPackagesOneAndTen) {
  OwnExecutableFile file(ElevenPackages(false));
  ASSERT_EQ(LocatePackage(1), 1);
  EXPECT_EQ(FilesInPackage, 2);
  EXPECT_EQ(ArchiveWindow.size, 11u);
  ASSERT_EQ(LocatePackage(10), 1);
  EXPECT_EQ(FilesInPackage, 11);
  EXPECT_EQ(ArchiveWindow.size, 20u);
}

TEST(LocatePackageTest, PackageTenStoredFirstIsTakenForPackageOne) {
  OwnExecutableFile file(ElevenPackages(true));
  ASSERT_EQ(LocatePackage(1), 1);
  // "TARVEN-ACE1" matched the front of "TARVEN-ACE10" + "11-20~": the count text reads "011".
  EXPECT_EQ(FilesInPackage, 11);
  // The size also comes from package 10, as package 1 would give 11.
  EXPECT_EQ(ArchiveWindow.size, 20u);
}

// A missing marker, or a count text without '~' in its 100 bytes, ends the process with 2
// after a notice.
struct MissingCase {
  const char* what;
  std::string bytes;
  int index;
};

class LocatePackageExitTest : public ::testing::TestWithParam<MissingCase> {};

// The statement runs in a child process. Its exit(0) is reached only if LocatePackage returns, and
// the test then fails because the code is not 2.
TEST_P(LocatePackageExitTest, EndsTheProcessWithTwo) {
  const MissingCase& c = GetParam();
  EXPECT_EXIT(
      {
        // The process ends inside LocatePackage with the message queue still open.
        IGNORE_LEAKS_FROM_HERE();
        os2::pm::UseScriptText("answer ok\n");
        WinCreateMsgQueue(WinInitialize(0), 0);
        OwnExecutableFile file(c.bytes);
        LocatePackage(c.index);
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "")
      << c.what;
}

// In the second case "1-" and 98 digits fill the 100 bytes, which leaves the '~' as byte 101, just
// out of reach.
INSTANTIATE_TEST_SUITE_P(Refusals, LocatePackageExitTest,
                         ::testing::Values(MissingCase{"no marker", Stub + HeaderMagic + "t~" + Marker(0, "1-1~") + "x",
                                                       1},
                                           MissingCase{"no '~' within 100 bytes",
                                                       Stub + Marker(0, "1-" + std::string(98, '1') + "~") + "x", 0}));

}  // namespace
