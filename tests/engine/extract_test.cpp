// Extraction into the emulated system: files, directories, time stamps and log lines; the
// newer-file question; and every way a file can fail to arrive.
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "ace/check.h"
#include "ace/reader.h"
#include "core/install_variables.h"
#include "engine/extract.h"
#include "engine/install_thread.h"
#include "extraction_fixture.h"
#include "os2/bsedos.h"
#include "os2/pmwin.h"
#include "package/header.h"
#include "ui/messages.h"
#include "ui/wizard.h"

namespace extraction_test {
namespace {

using Lines = std::vector<std::string>;

const std::string Help = SampleText(1);
const std::string SetupText = "/* setup */\r\nexit 0\r\n";
const std::string Library = SampleText(2, 30000);
const std::string ReadmeText = SampleText(3, 500);

// The order matters, as the expected log follows it. The docs directory has an entry of its own in
// front of its file, so the file finds the folder there and docs is logged once.
std::vector<ace::ArchiveEntry> ProductEntries() {
  return {File("OS2\\gwqhelp.sys", Help), File("USERDIR\\disk\\setup.cmd", SetupText),
          File("USERDIR\\bin\\gwq.dll", Library), Directory("USERDIR\\docs"),
          File("USERDIR\\docs\\readme.txt", ReadmeText)};
}

// Runs the same product through both archive kinds and expects identical results. "Outermost
// first" refers to the folders: C:\GWQ is logged before C:\GWQ\disk, and both before the file that
// needed them.
TEST_F(ExtractionTest, AFreshInstallationWritesEveryFileWithItsTimesAndLogsItOutermostFirst) {
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    // Each pass needs a new system; on the first pass's drive the folders would exist already and
    // their NewDir lines would be missing from the second log.
    StartSystem();
    Extract(ProductEntries(), solid);
    // Times first: reading a file on the host moves its last-access time.
    for (const char* f : {"C:\\OS2\\gwqhelp.sys", "C:\\GWQ\\bin\\gwq.dll", "C:\\GWQ\\docs\\readme.txt"})
      EXPECT_EQ(Times(f), (std::vector<std::uint32_t>{ArchivedTime, ArchivedTime, ArchivedTime})) << f;
    EXPECT_EQ(ReadHost('C', "OS2\\gwqhelp.sys"), Help);
    EXPECT_EQ(ReadHost('C', "GWQ\\disk\\setup.cmd"), SetupText);
    EXPECT_EQ(ReadHost('C', "GWQ\\bin\\gwq.dll"), Library);
    EXPECT_EQ(ReadHost('C', "GWQ\\docs\\readme.txt"), ReadmeText);
    // C:\OS2 is there already, as on every system; the product directory is new.
    EXPECT_EQ(LogText(),
              "<FileInst>,C:\\OS2\\gwqhelp.sys\r\n"
              "<NewDir>,C:\\GWQ\r\n"
              "<NewDir>,C:\\GWQ\\disk\r\n"
              "<FileInst>,C:\\GWQ\\disk\\setup.cmd\r\n"
              "<NewDir>,C:\\GWQ\\bin\r\n"
              "<FileInst>,C:\\GWQ\\bin\\gwq.dll\r\n"
              "<NewDir>,C:\\GWQ\\docs\r\n"
              "<FileInst>,C:\\GWQ\\docs\\readme.txt\r\n");
    // Counts blocks, not files alone: four files and one directory entry.
    EXPECT_EQ(FilesDone, 5u);
    EXPECT_EQ(ExtractError, 0u);
    EXPECT_EQ(InstallStatus, InstallRunning);
    EXPECT_EQ(Shown(), Lines{});
  }
}

// The root lacks its final backslash, so the extraction has to supply one between root and name;
// the log must show E:\ROOT\OS2 and not E:\ROOTOS2. OS2 is logged as new here because this root,
// unlike drive C, starts without it.
TEST_F(ExtractionTest, RelativeNamesGoBelowARootWithoutTrailingBackslash) {
  std::snprintf(InstallPath, sizeof InstallPath, "E:\\ROOT");
  ASSERT_EQ(DosCreateDir("E:\\ROOT", nullptr), NO_ERROR);
  // Drives count from 1 for A, so 5 is E. DosSetCurrentDir sets the directory of a drive without
  // making that drive the current one, hence both calls; after them a relative name leads to the
  // same place as one put below InstallPath.
  DosSetDefaultDisk(5);
  DosSetCurrentDir("E:\\ROOT");
  Extract({File("OS2\\gwqhelp.sys", Help)});
  EXPECT_EQ(ReadHost('E', "ROOT\\OS2\\gwqhelp.sys"), Help);
  EXPECT_EQ(LogText(), "<NewDir>,E:\\ROOT\\OS2\r\n<FileInst>,E:\\ROOT\\OS2\\gwqhelp.sys\r\n");
}

// Covers both sides of "not newer": two files are older and one has exactly the archived time.
// Equal times count as not newer, so same.txt is replaced without a question as well.
TEST_F(ExtractionTest, OlderFilesAreReplacedWithoutAQuestionReadOnlyOnesToo) {
  ASSERT_EQ(DosCreateDir("C:\\GWQ", nullptr), NO_ERROR);
  PutFile("C:\\GWQ\\a.txt", "old a", EarlierTime);
  PutFile("C:\\GWQ\\b.txt", "old b", EarlierTime);
  PutFile("C:\\GWQ\\same.txt", "old same", ArchivedTime);
  FILESTATUS3 status{};
  // The whole status is read first and written back with just the attribute changed, so b.txt
  // keeps its earlier time and stays a file that needs no question.
  ASSERT_EQ(DosQueryPathInfo("C:\\GWQ\\b.txt", FIL_STANDARD, &status, sizeof status), NO_ERROR);
  status.attrFile = FILE_READONLY;
  ASSERT_EQ(DosSetPathInfo("C:\\GWQ\\b.txt", FIL_STANDARD, &status, sizeof status, 0), NO_ERROR);

  Extract({File("USERDIR\\a.txt", "new a"), File("USERDIR\\b.txt", "new b"), File("USERDIR\\same.txt", "new same")});
  EXPECT_EQ(ReadHost('C', "GWQ\\a.txt"), "new a");
  EXPECT_EQ(ReadHost('C', "GWQ\\b.txt"), "new b");
  EXPECT_EQ(ReadHost('C', "GWQ\\same.txt"), "new same");
  // Asked again after the extraction: the new b.txt must not take over the read-only attribute of
  // the file it replaced.
  ASSERT_EQ(DosQueryPathInfo("C:\\GWQ\\b.txt", FIL_STANDARD, &status, sizeof status), NO_ERROR);
  EXPECT_EQ(status.attrFile & FILE_READONLY, 0u);
  EXPECT_EQ(LogText(), "<FileInst>,C:\\GWQ\\a.txt\r\n<FileInst>,C:\\GWQ\\b.txt\r\n<FileInst>,C:\\GWQ\\same.txt\r\n");
  EXPECT_EQ(Shown(), Lines{});
}

// Two files on disk are newer than the archived ones; a third file follows them.
class NewerFileTest : public ExtractionTest {
 protected:
  // The base prepares the system before files are put on it. Both folders are created here so that
  // the logs of these tests hold no NewDir lines. A failed ASSERT in SetUp keeps the test body
  // from running.
  void SetUp() override {
    ExtractionTest::SetUp();
    ASSERT_EQ(DosCreateDir("C:\\GWQ", nullptr), NO_ERROR);
    ASSERT_EQ(DosCreateDir("C:\\OS2\\DLL", nullptr), NO_ERROR);
    PutFile("C:\\GWQ\\a.txt", "mine a", LaterTime);
    PutFile("C:\\OS2\\DLL\\b.dll", "mine b", LaterTime);
  }
  // Both newer files come before c.txt, which has no counterpart on disk. In a solid archive c.txt
  // can be decoded just when the data of the files before it has been decoded too, so its content
  // shows whether a kept file was still run through the decoder.
  void ExtractNewerPair() {
    Extract({File("USERDIR\\a.txt", SampleText(10)), File("OS2\\DLL\\b.dll", SampleText(11)),
             File("USERDIR\\c.txt", SampleText(12))},
            /*solid=*/true);
  }
  // Shown() marks questions with "ask:" and message boxes with "box:". The question names the
  // resolved path, not the USERDIR form from the archive.
  static constexpr const char* AskA = "ask: File \"C:\\GWQ\\a.txt\" has a newer modification time. Overwrite?";
  static constexpr const char* AskB = "ask: File \"C:\\OS2\\DLL\\b.dll\" has a newer modification time. Overwrite?";
};

TEST_F(NewerFileTest, YesReplacesTheFile) {
  // One expect and click pair for each question, so two newer files need two pairs. The tests of
  // this group differ in the click: 265 here, 266 for No, 268 for All and 267 for Cancel.
  Answer("expect 269\nclick 265\nexpect 269\nclick 265\n");
  ExtractNewerPair();
  EXPECT_EQ(Shown(), (Lines{AskA, AskB}));
  EXPECT_EQ(ReadHost('C', "GWQ\\a.txt"), SampleText(10));
  EXPECT_EQ(ReadHost('C', "OS2\\DLL\\b.dll"), SampleText(11));
  EXPECT_EQ(ReadHost('C', "GWQ\\c.txt"), SampleText(12));
}

TEST_F(NewerFileTest, NoKeepsTheFileAndASolidArchiveStillDecodesTheRest) {
  Answer("expect 269\nclick 266\nexpect 269\nclick 266\n");
  ExtractNewerPair();
  EXPECT_EQ(Shown(), (Lines{AskA, AskB}));
  EXPECT_EQ(ReadHost('C', "GWQ\\a.txt"), "mine a");
  EXPECT_EQ(ReadHost('C', "OS2\\DLL\\b.dll"), "mine b");
  EXPECT_EQ(ReadHost('C', "GWQ\\c.txt"), SampleText(12));  // decoded with the skipped files in the dictionary
  // The kept files get no FileInst line; the log names just the file that was really written.
  EXPECT_EQ(LogText(), "<FileInst>,C:\\GWQ\\c.txt\r\n");
  EXPECT_EQ(InstallStatus, InstallRunning);
}

TEST_F(NewerFileTest, AllAsksNoMoreInThisPackageNorInLaterOnes) {
  // A single answer for two newer files: b.dll must be replaced without a second question.
  Answer("expect 269\nclick 268\n");
  ExtractNewerPair();
  EXPECT_EQ(Shown(), (Lines{AskA}));
  EXPECT_EQ(ReadHost('C', "GWQ\\a.txt"), SampleText(10));
  EXPECT_EQ(ReadHost('C', "OS2\\DLL\\b.dll"), SampleText(11));
  EXPECT_EQ(OverwriteNewerAll, 1);

  // A newer file in a second package, with no further answer prepared. It must be replaced
  // silently, which shows that the choice outlasts the package; the messages below still hold the
  // one question from the first.
  PutFile("C:\\GWQ\\later.txt", "mine", LaterTime);
  Extract({File("USERDIR\\later.txt", "second package")});
  EXPECT_EQ(ReadHost('C', "GWQ\\later.txt"), "second package");
  EXPECT_EQ(Shown(), (Lines{AskA}));
}

// Cancel at a.txt leaves all three files unwritten, yet the block counts as done, so FilesDone is
// 1. The undecoded file must not bring up a CRC message on top. ErrorKind is 2 here, against 1
// after a damaged file.
TEST_F(NewerFileTest, CancelStopsTheExtractionWithoutACheckMessage) {
  Answer("expect 269\nclick 267\n");
  ExtractNewerPair();
  EXPECT_EQ(Shown(), (Lines{AskA}));
  EXPECT_EQ(ReadHost('C', "GWQ\\a.txt"), "mine a");
  EXPECT_EQ(ReadHost('C', "OS2\\DLL\\b.dll"), "mine b");
  EXPECT_FALSE(ExistsHost('C', "GWQ\\c.txt"));
  EXPECT_EQ(ExtractError, 255u);
  EXPECT_EQ(InstallStatus, InstallAborted);
  EXPECT_EQ(ErrorKind, 2);
  EXPECT_EQ(FilesDone, 1u);

  // A later package returns at its first file block.
  Extract({File("USERDIR\\d.txt", "d")});
  EXPECT_FALSE(ExistsHost('C', "GWQ\\d.txt"));
  EXPECT_EQ(FilesDone, 1u);
}

TEST_F(ExtractionTest, ADamagedFileIsReportedKeptAndEndsTheWalk) {
  // Stored without compression, so the text of a.txt stands unchanged in the archive and can be
  // found by a plain search.
  std::vector<std::uint8_t> bytes = Archive({File("USERDIR\\a.txt", SampleText(20)), File("USERDIR\\b.txt", "b")},
                                            /*solid=*/false, /*store=*/true);
  // The stored data of a.txt begins right after its header; change its 10th byte.
  const std::string marker = SampleText(20).substr(0, 32);
  auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
  ASSERT_NE(at, bytes.end());
  // Flips one bit of the data. Length and headers stay as they were, so the archive can still be
  // walked and just the check of a.txt fails.
  at[9] ^= 0x01;
  Answer("answer ok\n");
  // The steps are spelled out because the bytes were changed after the archive was built. Mode 2
  // makes ExtractPackage extract; another mode just opens the archive.
  UseArchive(bytes);
  ResetExtraction();
  ExtractPackage(nullptr, 2);
  EXPECT_EQ(Shown(), (Lines{"box: CRC check error!"}));
  EXPECT_TRUE(ExistsHost('C', "GWQ\\a.txt"));
  EXPECT_FALSE(ExistsHost('C', "GWQ\\b.txt"));
  // A failed check is reported through InstallStatus and ErrorKind and leaves ExtractError at 0,
  // unlike a write error, which sets it to 7.
  EXPECT_EQ(ExtractError, 0u);
  EXPECT_EQ(InstallStatus, InstallAborted);
  EXPECT_EQ(ErrorKind, 1);
}

// The drive fills up while a file is written: the partial file goes and the walk ends. The file
// check is still compared: a file decoded whole in the one chunk whose write failed passes it,
// so only the write error shows; a file whose decoding stopped after the failing chunk fails it.
struct FillUpCase {
  const char* name;
  // Must hold the 5 bytes of small.txt but not big.txt after it: 1000 against 5 + 1500, and 5000
  // against 5 + 20000.
  std::size_t room;      // bytes drive C takes
  std::size_t fileSize;  // of the file that does not fit
  // Besides being the expected text, its length sets how many OK answers the test prepares.
  Lines shown;
};
void PrintTo(const FillUpCase& c, std::ostream* out) { *out << c.name; }

class DriveFillsUp : public ExtractionTest, public ::testing::WithParamInterface<FillUpCase> {};

TEST_P(DriveFillsUp, InAFileLosesThePartialFile) {
  const FillUpCase& c = GetParam();
  // Starts the system again, because the room on the drive is part of its configuration and
  // differs from case to case.
  StartSystem("[faults]\nfill_after.C = " + std::to_string(c.room) + "\n");
  std::string script;
  for (std::size_t i = 0; i < c.shown.size(); ++i) script += "answer ok\n";
  Answer(script);
  Extract({File("USERDIR\\small.txt", "small"), File("USERDIR\\big.txt", SampleText(30, c.fileSize)),
           File("USERDIR\\after.txt", "after")});
  EXPECT_EQ(Shown(), c.shown);
  EXPECT_EQ(ReadHost('C', "GWQ\\small.txt"), "small");
  EXPECT_FALSE(ExistsHost('C', "GWQ\\big.txt"));
  EXPECT_FALSE(ExistsHost('C', "GWQ\\after.txt"));
  EXPECT_EQ(ExtractError, 7u);
  // The line for big.txt stays in the log although its partial file is removed: logging does not
  // wait for the contents to arrive.
  EXPECT_EQ(LogText(), "<NewDir>,C:\\GWQ\r\n<FileInst>,C:\\GWQ\\small.txt\r\n<FileInst>,C:\\GWQ\\big.txt\r\n");
}

// The last argument names the tests after the cases. GoogleTest accepts letters, digits and
// underscores there, so the case names must keep to these and be unique.
INSTANTIATE_TEST_SUITE_P(Files, DriveFillsUp,
                         ::testing::Values(FillUpCase{"one_chunk", 1000, 1500, {"box: \nWrite error\n"}},
                                           FillUpCase{"several_chunks",
                                                      5000,
                                                      20000,
                                                      {"box: \nWrite error\n", "box: CRC check error!"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The file on disk is older, so no question comes first and the extraction goes straight to
// deleting it. When that fails, the old content stays, the reason is shown and the walk ends
// before next.txt.
TEST_F(ExtractionTest, AFileThatCannotBeDeletedIsNotWritten) {
  StartSystem("[faults]\nnodelete = C:\\GWQ\\locked.txt\n");
  ASSERT_EQ(DosCreateDir("C:\\GWQ", nullptr), NO_ERROR);
  PutFile("C:\\GWQ\\locked.txt", "locked", EarlierTime);
  Answer("answer ok\n");
  Extract({File("USERDIR\\locked.txt", "new"), File("USERDIR\\next.txt", "next")});
  EXPECT_EQ(Shown(), (Lines{"box: Could not delete file or directory: \"C:\\GWQ\\locked.txt\" Access denied."}));
  EXPECT_EQ(ReadHost('C', "GWQ\\locked.txt"), "locked");
  EXPECT_FALSE(ExistsHost('C', "GWQ\\next.txt"));
}

TEST_F(ExtractionTest, AModuleInUseIsReleasedAndReplaced) {
  StartSystem("[modules]\ninuse = C:\\OS2\\DLL\\GWQPMI.DLL\n");
  ASSERT_EQ(DosCreateDir("C:\\OS2\\DLL", nullptr), NO_ERROR);
  PutFile("C:\\OS2\\DLL\\GWQPMI.DLL", "old module", EarlierTime);
  // Confirms the starting point: a plain delete fails while the module is in use. The replacement
  // below can therefore succeed just because the extraction releases the module first.
  ASSERT_NE(DosDelete("C:\\OS2\\DLL\\GWQPMI.DLL"), NO_ERROR);  // the system holds it open
  Extract({File("OS2\\DLL\\GWQPMI.DLL", "new module")});
  EXPECT_EQ(Shown(), Lines{});
  EXPECT_EQ(ReadHost('C', "OS2\\DLL\\GWQPMI.DLL"), "new module");
  EXPECT_EQ(LogText(), "<FileInst>,C:\\OS2\\DLL\\GWQPMI.DLL\r\n");
}

// The file does not exist beforehand, so it is creating it that fails, not deleting an old one.
// The walk ends there and yes.txt is not written.
TEST_F(ExtractionTest, AFileThatCannotBeCreatedIsReported) {
  StartSystem("[faults]\nnocreate = C:\\GWQ\\no.txt\n");
  Answer("answer ok\n");
  Extract({File("USERDIR\\no.txt", "x"), File("USERDIR\\yes.txt", "y")});
  EXPECT_EQ(Shown(), (Lines{"box: Could not create destination file \"C:\\GWQ\\no.txt\"."}));
  EXPECT_FALSE(ExistsHost('C', "GWQ\\yes.txt"));
}

TEST_F(ExtractionTest, ParentLevelsThatCannotBeCreatedAreEachReported) {
  // The first level cannot be made, so every deeper one fails and is reported in turn; in a
  // solid archive the file is then skipped without decoding, and its check fails.
  StartSystem("[faults]\nnocreate = C:\\A\n");
  // Three boxes to confirm: one for A, one for A\B and one for the failed check of the file that
  // was skipped.
  Answer("answer ok\nanswer ok\nanswer ok\n");
  Extract({File("A\\B\\deep.sys", "deep"), File("other.txt", "other")}, /*solid=*/true);
  EXPECT_EQ(Shown(), (Lines{"box: Error while creating directory \"A\".",
                            "box: Error while creating directory \"A\\B\".", "box: CRC check error!"}));
  EXPECT_FALSE(ExistsHost('C', "other.txt"));
  EXPECT_EQ(ExtractError, 7u);
  // Neither a folder nor the file is logged, since no level could be made.
  EXPECT_EQ(LogText(), "");

  // A file stands where a level belongs: that level exists, the one below it cannot be made.
  StartSystem();
  PutFile("C:\\OS2\\X", "a file where a directory belongs", EarlierTime);
  Answer("answer ok\n");
  // X passes as an existing level although it is a file, so the single report is for Y below it.
  // This call does not ask for a solid archive, and no check message follows.
  Extract({File("OS2\\X\\Y\\deep.sys", "deep")});
  EXPECT_EQ(Shown(), (Lines{"box: Error while creating directory \"OS2\\X\\Y\"."}));
}

// Here the directory entry itself fails, not a level in front of a file. The message gives the
// full path, and ExtractError stays 0, where a failed parent level sets it to 7.
TEST_F(ExtractionTest, ADirectoryEntryWhoseNameIsAFileIsReported) {
  ASSERT_EQ(DosCreateDir("C:\\GWQ", nullptr), NO_ERROR);
  PutFile("C:\\GWQ\\docs", "a file", EarlierTime);
  Answer("answer ok\n");
  Extract({Directory("USERDIR\\docs"), File("USERDIR\\after.txt", "after")});
  EXPECT_EQ(Shown(), (Lines{"box: Could not create directory C:\\GWQ\\docs."}));
  EXPECT_FALSE(ExistsHost('C', "GWQ\\after.txt"));
  EXPECT_EQ(ExtractError, 0u);
}

TEST_F(ExtractionTest, ANameOf512CharactersOrMoreIsRefused) {
  // "USERDIR" (7) becomes "C:\GWQ" (6). The emulated file system, like OS/2, holds no path of
  // 260 characters or more, so a 511-character name passes the name check and then fails where
  // the file is created.
  const std::string longest = "USERDIR\\" + std::string(250, 'n') + "\\" + std::string(253, 'm');
  // One character more: 513 in the archive, 512 after USERDIR is replaced, which is the first
  // length refused. The longest name, 8 + 250 + 1 + 253 = 512, comes to 511.
  const std::string tooLong = longest + "m";
  ASSERT_EQ(longest.size(), 512u);
  Answer("answer ok\n");
  // The folder path has 7 + 250 = 257 characters and still fits below 260, so the failure comes at
  // the file and not at its folder.
  Extract({File(longest, "fits")});
  EXPECT_EQ(Shown(), (Lines{"box: Could not create destination file \"C:\\GWQ\\" + std::string(250, 'n') + "\\" +
                            std::string(253, 'm') + "\"."}));

  StartSystem();
  Answer("answer ok\n");
  // The message shows the first 100 characters of the name, "C:\GWQ\" and 93 times n, followed by
  // dots. The name is refused before its folder is created, as the missing folder below shows.
  Extract({File(tooLong, "too long"), File("USERDIR\\after.txt", "after")});
  EXPECT_EQ(Shown(), (Lines{"box: The destination name \"C:\\GWQ\\" + std::string(93, 'n') +
                            "...\" is too long: names of 512 characters or more cannot be installed."}));
  EXPECT_FALSE(ExistsHost('C', "GWQ\\" + std::string(250, 'n')));
  EXPECT_FALSE(ExistsHost('C', "GWQ\\after.txt"));
  EXPECT_EQ(InstallStatus, InstallAborted);
}

TEST_F(ExtractionTest, ANameFilterWritesOnlyThatFileAndCountsEveryBlock) {
  SupportExtraction = 1;
  // The filter is in capitals and the entry in small letters, so the comparison ignores case. The
  // 600-character name brings up no message: the length limit does not apply to entries the filter
  // passes over. They still count, which makes FilesDone 3.
  Extract({File("driver.tab", "table"), File("readme.txt", ReadmeText), File(std::string(600, 'x'), "long")},
          /*solid=*/false, "README.TXT");
  // The flag is global and would otherwise carry over into whatever runs next.
  SupportExtraction = 0;
  EXPECT_EQ(ReadHost('C', "readme.txt"), ReadmeText);
  EXPECT_FALSE(ExistsHost('C', "driver.tab"));
  EXPECT_EQ(FilesDone, 3u);
  EXPECT_EQ(LogText(), "");  // support files get no file line
  EXPECT_EQ(Shown(), Lines{});
}

TEST_F(ExtractionTest, AnArchiveThatIsNotTheFirstVolumeExtractsNothing) {
  std::vector<std::uint8_t> bytes = Archive({File("a.txt", "a")});
  ace::format::AceMainHeader main;
  std::memcpy(&main, bytes.data(), sizeof main);
  bytes[offsetof(ace::format::AceMainHeader, volumeNumber)] = 1;
  // The header begins with a two-byte check and a two-byte size; the check covers the headerSize
  // bytes from offset 4 on. It has to be computed again after the volume number changes, or the
  // header would be rejected as damaged and the volume number would not be what is tested. Its low
  // 16 bits are stored low byte first.
  const std::uint32_t check = CheckUpdate(CheckStart, bytes.data() + 4, main.headerSize);
  bytes[0] = static_cast<std::uint8_t>(check);
  bytes[1] = static_cast<std::uint8_t>(check >> 8);
  UseArchive(bytes);
  Answer("answer ok\n");
  ResetExtraction();
  ExtractPackage(nullptr, 2);
  EXPECT_FALSE(ExistsHost('C', "a.txt"));
  EXPECT_EQ(FilesDone, 0u);
  // A later volume has lost its beginning: the installer says its archive is broken.
  EXPECT_EQ(Shown(), Lines{"box: \nInvalid archive file: installer\n"});
}

// Mode 1 writes no file and leaves the archive stream at offset 0.
TEST_F(ExtractionTest, AModeOtherThan2OnlyOpensTheArchive) {
  UseArchive(Archive({File("a.txt", "a")}));
  ResetExtraction();
  ExtractPackage(nullptr, 1);
  EXPECT_FALSE(ExistsHost('C', "a.txt"));
  EXPECT_EQ(std::ftell(ArchiveWindow.stream), 0);
}

// A stand-in for the wizard page: counts the progress messages and, at a chosen one, acts as
// if Ctrl+C had been pressed.
int ProgressSeen = 0;
// 0 means no break: ProgressSeen is at least 1 when the two are compared.
int BreakAtProgress = 0;
// std::raise runs the signal handler before it returns, so the break is already registered when
// the extraction goes on after this message. That ties it to one chosen block and not to timing.
// Other messages get the default handling.
MRESULT ProgressProbe(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WMU_PROGRESS) {
    ++ProgressSeen;
    if (ProgressSeen == BreakAtProgress) std::raise(SIGINT);
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class ProgressTest : public ExtractionTest {
 protected:
  void SetUp() override {
    ExtractionTest::SetUp();
    ProgressSeen = 0;
    BreakAtProgress = 0;
    // A static local, so the window class is registered at the first SetUp of the process and the
    // result is reused by later tests.
    static const bool registered =
        WinRegisterClass(WinQueryAnchorBlock(HWND_DESKTOP), "GwqProgressProbe", ProgressProbe, 0, 0);
    ASSERT_TRUE(registered);
    // An object window: it receives messages but is not displayed. Putting it in WizardWindow
    // sends the progress messages of the extraction to ProgressProbe.
    WizardWindow =
        WinCreateWindow(HWND_OBJECT, "GwqProgressProbe", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(WizardWindow, NULLHANDLE);
  }
  void TearDown() override {
    // Destroyed and cleared before the base cleans up, so that no later test sends progress to a
    // window that is gone.
    WinDestroyWindow(WizardWindow);
    WizardWindow = NULLHANDLE;
    ExtractionTest::TearDown();
  }
};

// The directory entry moves the bar too: four files and one directory give five messages.
TEST_F(ProgressTest, EveryFileBlockMovesTheProgressBarOnce) {
  Extract(ProductEntries());
  EXPECT_EQ(ProgressSeen, 5);
  EXPECT_EQ(FilesDone, 5u);
}

TEST_F(ProgressTest, CtrlCEndsTheWalkWithUserBreak) {
  // The second message belongs to b.txt. By then a.txt is complete and stays; b.txt leaves nothing
  // on disk and c.txt is not reached. ExtractError is 255 as after Cancel in the newer-file
  // question, but here a message is shown, hence the one answer.
  BreakAtProgress = 2;
  Answer("answer ok\n");
  Extract({File("USERDIR\\a.txt", "a"), File("USERDIR\\b.txt", SampleText(40)), File("USERDIR\\c.txt", "c")});
  EXPECT_EQ(Shown(), (Lines{"box: \nUser break\n"}));
  EXPECT_EQ(ReadHost('C', "GWQ\\a.txt"), "a");
  EXPECT_FALSE(ExistsHost('C', "GWQ\\b.txt"));
  EXPECT_FALSE(ExistsHost('C', "GWQ\\c.txt"));
  EXPECT_EQ(ExtractError, 255u);
  EXPECT_EQ(InstallStatus, InstallAborted);
}

}  // namespace
}  // namespace extraction_test
