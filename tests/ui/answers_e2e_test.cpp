// The real installer, run as a process under the demo's answer scripts (demo/*.answers): an express and
// a custom installation walk every page they pass and leave the product where they chose; and what
// it says on stderr when nobody answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::ArchiveEntry;

// The scripts the README gives users, as they stand in the repository.
std::string DemoScript(const std::string& name) {
  auto text = e2e::ReadFile(e2e::fs::path(GWQ_SOURCE_DIR) / "demo" / name);
  EXPECT_TRUE(text.has_value()) << name;
  return text.value_or("");
}

std::vector<std::pair<std::string, std::vector<ArchiveEntry>>> Packages() {
  return {{"Support",
           {{"driver.tab", "0 1234:1111 GWQBOCHS.DLL ; emulated VGA\r\n"},
            {"license.txt", "Licence\r\n"},
            {"readme.txt", "Read me\r\n"}}},
          {"Product",
           {{"USERDIR\\qvoption.exe", "MZ"},
            {"USERDIR\\disk\\setup.cmd", "/* setup */\r\nexit 0\r\n"},
            {"USERDIR\\readme.txt", "Read me\r\n"}}}};
}

// The ids of the dialogs the user was shown, in order, each page once per visit.
std::vector<long> DialogsShown(const e2e::InstallerRun& run) {
  std::vector<long> ids;
  for (const e2e::JsonValue* e : run.Events("dialog")) {
    long id = e->Int("id");
    if (ids.empty() || ids.back() != id) ids.push_back(id);
  }
  return ids;
}

struct Walk {
  const char* name;
  const char* script;  // in demo/
  std::vector<long> dialogs;
  std::string installedFile;
};

class AnswerScripts : public ::testing::TestWithParam<Walk> {};

TEST_P(AnswerScripts, WalkEveryPageOfTheirInstallation) {
  const Walk& walk = GetParam();
  e2e::TempDir dir;
  e2e::HeaderFields header;
  const auto installer = e2e::MakeInstaller(dir.path(), header, Packages());
  ASSERT_FALSE(installer.empty());
  ASSERT_TRUE(e2e::CreateSystem(dir / "system"));
  e2e::RunOptions options;
  options.installer = installer;
  options.system = dir / "system";
  options.answers = DemoScript(walk.script);
  const e2e::InstallerRun run = e2e::RunInstaller(options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(DialogsShown(run), walk.dialogs);
  EXPECT_TRUE(e2e::DriveFileExists(dir / "system", walk.installedFile)) << walk.installedFile;
}

INSTANTIATE_TEST_SUITE_P(
    Installations, AnswerScripts,
    ::testing::Values(Walk{"express", "express.answers", {330, 331, 332, 336, 339, 341}, "C:\\GWQ\\qvoption.exe"},
                      Walk{"custom",
                           "custom.answers",
                           {330, 331, 332, 336, 337, 338, 339, 341},
                           "D:\\Tools\\Gleamwright\\qvoption.exe"}),
    [](const auto& info) { return std::string(info.param.name); });

// When nobody answers any more (the script has run out, an expect failed, or there is no
// display at all), stderr says why and which box or dialog was waiting, not only the transcript.
struct Unanswered {
  const char* name;
  std::vector<std::string> system;  // os2sys create options
  const char* answers;              // nullptr: OS2_DISPLAY=none
  int exitCode;
  std::string reason;
  std::string waiting;
};

const std::string WelcomeWaits = R"(waiting: dialog 330 "Test Installer", heading "Welcome to Korvath Gleamwright ")";
const std::string NoPciBoxWaits = R"(waiting: message box "Test Installer": "No PCI display device has been detected)";

class NobodyAnswers : public ::testing::TestWithParam<Unanswered> {};

TEST_P(NobodyAnswers, StderrNamesTheWindowThatWaited) {
  const Unanswered& c = GetParam();
  e2e::TempDir dir;
  const auto installer = e2e::MakeInstaller(dir.path(), e2e::HeaderFields{}, Packages());
  ASSERT_FALSE(installer.empty());
  ASSERT_TRUE(e2e::CreateSystem(dir / "system", c.system));
  e2e::ProcessResult run;
  if (c.answers) {
    e2e::RunOptions options;
    options.installer = installer;
    options.system = dir / "system";
    options.answers = c.answers;
    const e2e::InstallerRun r = e2e::RunInstaller(options);
    run.exitCode = r.exitCode;
    run.err = r.err;
  } else {
    run = e2e::RunProcess({installer.string()}, {{"OS2_SYSTEM", (dir / "system").string()}, {"OS2_DISPLAY", "none"}});
  }
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  const auto waiting = run.err.find(c.waiting);
  EXPECT_NE(waiting, std::string::npos) << run.err;
  EXPECT_GT(waiting, run.err.find(c.reason)) << "the reason comes first:\n" << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NobodyAnswers,
    ::testing::Values(
        Unanswered{"script_ran_out_on_a_page", {}, "expect 330\n", 90, "the answer script has run out", WelcomeWaits},
        Unanswered{"wrong_expect_on_a_page",
                   {},
                   "expect 331\n",
                   91,
                   "expected dialog 331, but dialog 330 is shown",
                   WelcomeWaits},
        Unanswered{"no_display_on_a_page", {}, nullptr, 90, "no display driver", WelcomeWaits},
        Unanswered{
            "script_ran_out_at_a_box", {"--pci", "none"}, "", 90, "the answer script has run out", NoPciBoxWaits},
        Unanswered{"wrong_expect_at_a_box",
                   {"--pci", "none"},
                   "expect 330\n",
                   91,
                   "expected dialog 330, but a message box is shown",
                   NoPciBoxWaits},
        Unanswered{"no_display_at_a_box", {"--pci", "none"}, nullptr, 90, "no display driver", NoPciBoxWaits}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
