// The welcome page's display detection and the update check, run through the real installer's
// wizard against fresh systems and a loopback FTP server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/update/ftp_server.h"

namespace {

using e2e::ArchiveEntry;

// Compared whole with the box text, including the two spaces after "process."; the answer scripts
// wait only for its first words.
const std::string NoPciText =
    "No PCI display device has been detected in your system. Non-PCI display devices cannot be "
    "automatically detected during the installation process.  Korvath Gleamwright supports most "
    "non-PCI devices, but you will need to complete the Korvath Gleamwright installation to "
    "determine if your graphics chip is fully supported. If your chip is not supported directly, "
    "Korvath Gleamwright will not be hardware accelerated, but it should still be able to display "
    "high resolution modes using your graphics chip's built-in VESA BIOS.";
const std::string UnsupportedText =
    "Unsupported PCI display device detected. Korvath Gleamwright does not currently support your "
    "graphics chip in hardware accelerated mode. If you choose to continue installation, Korvath "
    "Gleamwright will not be hardware accelerated, but it should still be able to display high "
    "resolution modes using your graphics chip's built-in VESA BIOS.";
const std::string FailureText = "Unable to connect to Korvath.  We cannot tell if you have the current version.";

// os2sys's default adapter is 1234:1111, an active VGA controller.
const std::string DriverTable =
    "; driver table\r\n"
    "0 3d3d:0009 gwqperm.dll ; Permedia 2\r\n"
    "1 1234:1111 gwqvga.dll ; emulated VGA, recognised, not accelerated\r\n";

class ProbesEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new e2e::TempDir;
    installer_ = e2e::MakeInstaller(work_->path(), e2e::HeaderFields{},
                                    {{"Support", {{"license.txt", "Licence text\r\n"}, {"driver.tab", DriverTable}}},
                                     {"Product", {{"USERDIR", "", true}, {"USERDIR\\readme.txt", "Read me\r\n"}}}});
    // The directory has to exist before the server is started on it and before a test publishes
    // into it.
    e2e::fs::create_directories(work_->path() / "ftp" / "update");
    server_ = new ftptest::FtpServer("serve", (work_->path() / "ftp").string());
  }
  static void TearDownTestSuite() {
    // The server goes first because its root lies inside the work directory.
    delete server_;
    delete work_;
  }

  // A fresh system whose FTP client reaches the loopback server as the vendor's server.
  e2e::fs::path System(const std::vector<std::string>& options, int port = 0) {
    // The path is fixed, so a test should call this once; a second call would aim at the same
    // system directory.
    e2e::fs::path root = dir_ / "system";
    EXPECT_TRUE(e2e::CreateSystem(root, options));
    auto ini = e2e::ReadFile(root / "system.ini");
    EXPECT_TRUE(ini.has_value());
    // The leading newline keeps the section header on a line of its own even if the file does not
    // end with one. Port 0 means the running server; another value sends the client elsewhere. The
    // short timeouts keep a failing check well within the 30 seconds of a run.
    e2e::WriteFile(root / "system.ini", ini.value_or("") + "\n[hosts]\nftp.korvath.example = 127.0.0.1:" +
                                            std::to_string(port ? port : server_->port()) +
                                            "\n[ftp]\nconnect_timeout_ms = 1000\ntransfer_timeout_ms = 3000\n");
    return root;
  }

  e2e::InstallerRun Run(const e2e::fs::path& system, const std::string& answers, bool textsMayBeCut = false) {
    e2e::RunOptions run;
    run.installer = installer_;
    run.system = system;
    run.answers = answers;
    run.timeoutSeconds = 30;
    run.textsMayBeCut = textsMayBeCut;
    return e2e::RunInstaller(run);
  }

  // Each call writes the same file, the one the update check is served.
  static void Publish(const std::string& text) {
    e2e::WriteFile(work_->path() / "ftp" / "update" / "gwqos2.ini", text);
  }

  // Gives the texts in the order of the events, so a comparison with a list checks number, order
  // and wording at once.
  static std::vector<std::string> BoxTexts(const e2e::InstallerRun& run) {
    std::vector<std::string> texts;
    for (const e2e::JsonValue* box : run.Events("msgbox")) texts.push_back(box->Str("text"));
    return texts;
  }

  // The ids of the dialogs in the order they were first shown.
  static std::vector<long> Pages(const e2e::InstallerRun& run) {
    // Only neighbouring repeats are merged, so returning to a page counts again: events 330, 330,
    // 331, 330 give 330, 331, 330.
    std::vector<long> ids;
    for (const e2e::JsonValue* d : run.Events("dialog"))
      if (ids.empty() || ids.back() != d->Int("id")) ids.push_back(d->Int("id"));
    return ids;
  }

  e2e::TempDir dir_;
  static inline e2e::TempDir* work_ = nullptr;
  static inline e2e::fs::path installer_;
  static inline ftptest::FtpServer* server_ = nullptr;
};

// Licence accepted, "check now" chosen: the waiting form follows.
const std::string ToTheCheck = "expect 330\nclick 371\nexpect 331\ncheck 361\nclick 371\nexpect 332\nclick 371\n";

TEST_F(ProbesEndToEnd, WelcomePageTellsOfAnAdapterTheTableDoesNotSupportEachTimeItIsShown) {
  auto system = System({});
  // The box must be answered before page 330 can be expected. Going on to 331 and back with 370
  // shows the page a second time, and the box with it; 258 then ends the run with exit code 0.
  auto run = Run(system,
                 "expect msgbox Unsupported PCI display device detected.\nanswer ok\nexpect 330\n"
                 "click 371\nexpect 331\nclick 370\n"
                 "expect msgbox Unsupported PCI display device detected.\nanswer ok\nexpect 330\n"
                 "click 258\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(BoxTexts(run), (std::vector<std::string>{UnsupportedText, UnsupportedText}));
}

TEST_F(ProbesEndToEnd, WelcomePageTellsOfNoPciDisplay) {
  auto system = System({"--pci", "none"});
  auto run = Run(system, "expect msgbox No PCI display device\nanswer ok\nexpect 330\nclick 258\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // A list of one text also rules out a second box, such as the one for unsupported adapters.
  EXPECT_EQ(BoxTexts(run), std::vector<std::string>{NoPciText});
}

TEST_F(ProbesEndToEnd, SupportedAdapterGivesNoMessage) {
  // The first two parts, 3d3d:0009, match the table line that starts with 0. Later tests use the
  // same adapter to keep the display message out of their scripts.
  auto system = System({"--pci", "3d3d:0009:03:00"});
  auto run = Run(system, "expect 330\nclick 258\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(BoxTexts(run).empty());
}

TEST_F(ProbesEndToEnd, SameReleaseGoesOnToTheInstallationType) {
  Publish("version=7.0.0\r\ndate=1 May 2025\r\n");
  auto system = System({"--pci", "3d3d:0009:03:00"});
  // Back from 336 leads to 332, the check page, since no newer-release page was shown in between.
  auto run = Run(system, ToTheCheck + "expect 336\nclick 370\nexpect 332\nclick 258\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(BoxTexts(run).empty());
  EXPECT_EQ(Pages(run), (std::vector<long>{330, 331, 332, 336, 332}));
  // Proves that the file was really fetched: the page order alone would look the same if the check
  // had been skipped.
  EXPECT_TRUE(e2e::DriveFileExists(system, "C:\\gwqos2.ini"));
}

TEST_F(ProbesEndToEnd, FailedCheckTellsTheUserAndGoesOn) {
  // Nothing listens on this port, so the connection fails whatever an earlier test has published.
  auto system = System({"--pci", "3d3d:0009:03:00"}, ftptest::UnusedPort());
  // The box has to come before page 336, and the wizard then continues just as it does after a
  // successful check of the same release.
  auto run = Run(system, ToTheCheck +
                             "expect msgbox Unable to connect to Korvath.\nanswer ok\n"
                             "expect 336\nclick 258\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(BoxTexts(run), std::vector<std::string>{FailureText});
}

// Another release opens the newer-release page at once. Back from the download-site page leads
// to the newer-release page and from there to the check page; from the installation type page
// it leads to the download-site page, also after "Continue with current version" passed that
// page over.
struct AnotherReleaseCase {
  const char* name;
  std::string steps;  // after the check
  // Holds the whole run from the welcome page on, including the pages that ToTheCheck passes.
  std::vector<long> pages;
};
void PrintTo(const AnotherReleaseCase& c, std::ostream* out) { *out << c.name; }

// Counts as a suite of its own, so the inherited set-up runs again and gives it a separate
// installer, server and release file.
class AnotherReleaseEndToEnd : public ProbesEndToEnd, public ::testing::WithParamInterface<AnotherReleaseCase> {};

TEST_P(AnotherReleaseEndToEnd, OpensTheNewerReleasePage) {
  // The version differs from the 7.0.0 that the wizard treats as the same release, and location1
  // supplies a site to offer.
  Publish("version=7.1.0\r\ndate=1 June 2025\r\nlocation1=Site one\r\n");
  auto system = System({"--pci", "3d3d:0009:03:00"});
  // The steps stop on the page reached by Back, and 258 ends the run from there.
  auto run = Run(system, ToTheCheck + GetParam().steps + "click 258\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Pages(run), GetParam().pages);
}

INSTANTIATE_TEST_SUITE_P(Runs, AnotherReleaseEndToEnd,
                         ::testing::Values(
                             AnotherReleaseCase{
                                 "download_site_and_back",
                                 "expect 334\nclick 371\nexpect 335\nclick 370\nexpect 334\nclick 370\nexpect 332\n",
                                 {330, 331, 332, 334, 335, 334, 332}},
                             AnotherReleaseCase{"keep_current_version_and_back",
                                                "expect 334\ncheck 363\nclick 371\nexpect 336\nclick 370\nexpect 335\n"
                                                "click 370\nexpect 334\n",
                                                {330, 331, 332, 334, 336, 335, 334}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProbesEndToEnd, RebootNowRecordsTheRestartAndEndsNormally) {
  auto system = System({"--pci", "3d3d:0009:03:00"});
  // Chooses 363 on page 332, so the path to 336 needs no release file from this test. The run ends
  // through 362 and 371 on page 341 instead of 258.
  auto run = Run(system,
                 "expect 330\nclick 371\nexpect 331\ncheck 361\nclick 371\n"
                 "expect 332\ncheck 363\nclick 371\nexpect 336\nclick 371\n"
                 "expect 339\nclick 371\nexpect 341\ncheck 362\nclick 371\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Pins the number of restarts to one; the text search below would also accept "restarts = 10".
  EXPECT_EQ(run.Events("restart").size(), 1u);
  // Read again after the run, because the emulated system records the restart in its own file.
  auto ini = e2e::ReadFile(system / "system.ini");
  ASSERT_TRUE(ini.has_value());
  EXPECT_NE(ini->find("restarts = 1"), std::string::npos);
}

}  // namespace

// Every page of the wizard and every box on the way shows its texts in full (the harness fails
// a run with a text cut off). One walk: the no-PCI notice, the newer release and its download
// site, back to keep the current version, a custom installation through every page to the
// end; the next test meets the unsupported adapter's notice and the failed check's.
TEST_F(ProbesEndToEnd, EveryPageAndBoxShowsItsTextsInFull) {
  Publish("version=7.1.0\r\ndate=1 June 2025\r\nlocation1=Site one\r\nlocation2=Site two\r\n"
          "location3=Site three\r\nlocation4=Site four\r\n");
  auto system = System({"--pci", "none"});
  const e2e::InstallerRun walk =
      Run(system,
          "expect msgbox No PCI display device\nanswer ok\n" + ToTheCheck +
              "expect 334\nclick 371\nexpect 335\nclick 370\nexpect 334\ncheck 363\nclick 371\n"
              "expect 336\nclick 363\nclick 371\nexpect 337\nclick 371\nexpect 338\nclick 371\n"
              "expect 339\nclick 371\nafter progress 1\nexpect 340\nexpect 341\nclick 368\nclick 371\n");
  EXPECT_EQ(walk.exitCode, 0) << walk.err;
  std::vector<long> pages = Pages(walk);
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  EXPECT_EQ(pages, (std::vector<long>{330, 331, 332, 334, 335, 336, 337, 338, 339, 340, 341}));
  EXPECT_EQ(BoxTexts(walk), std::vector<std::string>{NoPciText});
  // The one text known not to fit is still cut; when its box is made tall enough, the harness's
  // list of known cut texts has to lose it.
  EXPECT_EQ(e2e::ClippedTexts(walk), e2e::KnownClippedTexts);
}

TEST_F(ProbesEndToEnd, TheNoticesOnTheWayShowTheirTextsInFull) {
  auto other = System({}, ftptest::UnusedPort());
  const e2e::InstallerRun notices = Run(other,
                                        "expect msgbox Unsupported PCI display device detected.\nanswer ok\n" +
                                            ToTheCheck + "expect msgbox Unable to connect to Korvath.\nanswer ok\n"
                                                         "expect 336\nclick 258\n");
  EXPECT_EQ(notices.exitCode, 0) << notices.err;
  EXPECT_EQ(BoxTexts(notices), (std::vector<std::string>{UnsupportedText, FailureText}));
  EXPECT_EQ(e2e::ClippedTexts(notices), e2e::KnownClippedTexts);
}

// A face that cannot be loaded is named once on stderr, and the installer goes on: its texts
// are drawn as boxes (wider than letters, so the transcript marks them cut), the pictures are
// still taken.
TEST_F(ProbesEndToEnd, AFontFileThatIsMissingIsNamedOnceAndThePagesStillDraw) {
  auto system = System({"--pci", "3d3d:0009:03:00"});
  auto ini = e2e::ReadFile(system / "system.ini");
  ASSERT_TRUE(ini.has_value());
  const std::string missing = (dir_ / "no-such-face.ttf").string();
  e2e::WriteFile(system / "system.ini", *ini + "\n[display]\nfont = " + missing + "\n");
  const e2e::fs::path shot = dir_ / "welcome.png";
  auto run = Run(system, "expect 330\nshot " + shot.string() + "\nclick 371\nexpect 331\nclick 258\n", true);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string message = "cannot load the regular font (tried " + missing + ")";
  const size_t first = run.err.find(message);
  EXPECT_NE(first, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(message, first + 1), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("cannot load the bold font"), std::string::npos) << run.err;
  EXPECT_GT(e2e::ReadFile(shot).value_or("").size(), 1000u);
  EXPECT_FALSE(e2e::ClippedTexts(run).empty());
}

// The same page gives the same picture in every run, byte for byte: glyphs, their grey levels
// and the PNG file depend on nothing of the run.
TEST_F(ProbesEndToEnd, ThePictureOfAPageIsTheSameInEveryRun) {
  auto system = System({"--pci", "3d3d:0009:03:00"});
  std::vector<std::string> shots;
  for (int i = 0; i < 2; ++i) {
    const e2e::fs::path shot = dir_ / ("welcome" + std::to_string(i) + ".png");
    auto run = Run(system, "expect 330\nshot " + shot.string() + "\nclick 258\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    shots.push_back(e2e::ReadFile(shot).value_or(""));
  }
  ASSERT_GT(shots[0].size(), 1000u);
  EXPECT_TRUE(shots[0] == shots[1]);
}
