// Every start-up refusal of the real installer, run as a process against fresh systems.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::ArchiveEntry;

const std::string Caption = "Test Installer";

std::vector<std::pair<std::string, std::vector<ArchiveEntry>>> SmallPackages() {
  return {{"Support", {{"license.txt", "Licence text\r\n"}, {"driver.tab", "1234 1111 VGA\r\n"}}},
          {"Product", {{"USERDIR", "", true}, {"USERDIR\\readme.txt", "Read me\r\n"}}}};
}

enum class Executable {
  Installer,         // built by mksfx
  StubOnly,          // the program without a package
  HeaderWithoutEnd,  // stub, magic and 33000 bytes of fields without '~'
  Unreadable,        // the installer, told a name that does not open
};

struct RefusalCase {
  const char* name;
  std::vector<std::string> system;  // os2sys create options
  Executable executable;
  int exitCode;
  std::string message;  // empty: no refusal, the page loop is reached
  bool captioned;       // the refusal comes after the header was read
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// The first words of every start-up refusal.
std::vector<std::string> RefusalTexts() {
  return {"OS/2 2.x",           "FixPak",
          "Could not open SFX", "Could not find Selfinstaller",
          "Could not load all", "megabytes of free disk space"};
}

class StartupRefusalTest : public ::testing::TestWithParam<RefusalCase> {
 protected:
  static void SetUpTestSuite() {
    work_ = new e2e::TempDir;
    installer_ = e2e::MakeInstaller(work_->path(), e2e::HeaderFields{}, SmallPackages());
    const auto stub = e2e::ReadFile(e2e::Program("INSTALL"));
    ASSERT_TRUE(stub.has_value());
    std::string fields = "t-v-" + Caption + "-C:\\";
    while (fields.size() < 33000) fields += "-field";
    noEnd_ = work_->path() / "NOEND.EXE";
    e2e::WriteFile(noEnd_, *stub + "TARVEN" + "-HEADER" + fields);
    e2e::fs::permissions(noEnd_, e2e::fs::perms::owner_all);
  }
  static void TearDownTestSuite() { delete work_; }

  e2e::fs::path ExecutableFor(Executable kind) const {
    switch (kind) {
      case Executable::StubOnly: return e2e::Program("INSTALL");
      case Executable::HeaderWithoutEnd: return noEnd_;
      default: return installer_;
    }
  }

  static inline e2e::TempDir* work_ = nullptr;
  static inline e2e::fs::path installer_, noEnd_;
};

TEST_P(StartupRefusalTest, EndsWithItsMessageAndExitCode) {
  const RefusalCase& c = GetParam();
  ASSERT_FALSE(installer_.empty());
  e2e::TempDir dir;
  ASSERT_TRUE(e2e::CreateSystem(dir / "system", c.system));
  e2e::RunOptions run;
  run.installer = ExecutableFor(c.executable);
  run.system = dir / "system";
  // A refusal is answered; a run that is let through meets an empty script at its first wait.
  run.answers = c.message.empty() ? "" : "expect msgbox " + c.message + "\nanswer ok\n";
  if (c.executable == Executable::Unreadable) run.argv0 = (dir / "missing" / "INSTALL.EXE").string();
  const e2e::InstallerRun result = e2e::RunInstaller(run);
  ASSERT_FALSE(result.timedOut);
  EXPECT_TRUE(result.badLines.empty()) << result.badLines.front();
  const auto boxes = result.Events("msgbox");

  if (!c.message.empty()) {
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    ASSERT_EQ(boxes.size(), 1u) << result.err;
    EXPECT_EQ(boxes[0]->Str("text"), c.message);
    EXPECT_EQ(boxes[0]->Str("style"), "0x4030");
    // Before the header is read there is no caption; the window system titles such a box
    // "Error", as OS/2 does.
    EXPECT_EQ(boxes[0]->Str("title"), c.captioned ? Caption : "Error");
    EXPECT_TRUE(result.Events("dialog").empty()) << "no wizard page after a refusal";
    return;
  }
  // Let through: no refusal is shown. Until the page dialogs exist, WinDlgBox fails and the run
  // ends quietly with 0; with them, the wizard waits for the user and the empty script ends the
  // run with 90.
  EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 90) << result.exitCode << result.err;
  if (result.exitCode == 0) {
    EXPECT_TRUE(result.Events("dialog").empty());
  }
  for (const e2e::JsonValue* box : boxes) {
    for (const std::string& refusal : RefusalTexts()) {
      EXPECT_EQ(box->Str("text").find(refusal), std::string::npos) << box->Str("text");
    }
  }
}

const std::string FreeSpace15 = "At least 15 megabytes of free disk space must be available on the boot drive!";
const std::string FreeSpace2 = "At least 2 megabytes of free disk space must be available on the boot drive!";

INSTANTIATE_TEST_SUITE_P(
    Refusals, StartupRefusalTest,
    ::testing::Values(
        RefusalCase{"Os2x", {"--os", "2x"}, Executable::Installer, 1, "OS/2 2.x is not supported!", false},
        RefusalCase{"Warp3FixPak31",
                    {"--os", "warp3", "--fixpak", "31"},
                    Executable::Installer,
                    1,
                    "FixPak 32 or later for OS/2 Warp is required!",
                    false},
        RefusalCase{"Warp3FixPak32", {"--os", "warp3", "--fixpak", "32"}, Executable::Installer, 0, "", false},
        RefusalCase{
            "Warp4FixPak3Fpk9", {"--os", "warp4", "--fixpak", "3", "--fpk", "9"}, Executable::Installer, 0, "", false},
        RefusalCase{"Warp4FixPak4",
                    {"--os", "warp4", "--fixpak", "4"},
                    Executable::Installer,
                    1,
                    "FixPak 5 or later for OS/2 Warp 4 is required!",
                    false},
        RefusalCase{"NoSyslevel", {"--os", "none"}, Executable::Installer, 0, "", false},
        RefusalCase{
            "OwnExecutableUnreadable", {}, Executable::Unreadable, 1, "Could not open SFX archive for reading!", false},
        RefusalCase{
            "NoHeaderMagic", {}, Executable::StubOnly, 2, "Could not find Selfinstaller header in executable.", false},
        RefusalCase{
            "HeaderWithoutEnd", {}, Executable::HeaderWithoutEnd, 3, "Could not load all required variables!", true},
        RefusalCase{"Free14", {"--drive", "C=14"}, Executable::Installer, 4, FreeSpace15, true},
        RefusalCase{"Free14Installed", {"--drive", "C=14", "--installed"}, Executable::Installer, 0, "", true},
        RefusalCase{"Free15", {"--drive", "C=15"}, Executable::Installer, 0, "", true},
        RefusalCase{"Free1Installed", {"--drive", "C=1", "--installed"}, Executable::Installer, 4, FreeSpace2, true},
        RefusalCase{"Free2Installed", {"--drive", "C=2", "--installed"}, Executable::Installer, 0, "", true},
        RefusalCase{"BootDFree14",
                    {"--boot", "D", "--drive", "C=500", "--drive", "D=14"},
                    Executable::Installer,
                    4,
                    FreeSpace15,
                    true},
        RefusalCase{
            "BootDSmallC", {"--boot", "D", "--drive", "C=1", "--drive", "D=500"}, Executable::Installer, 0, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Header texts reach the boxes only as data: a caption holding conversions is shown as written.
TEST(StartupFormatTest, ACaptionWithConversionsIsShownLiterally) {
  e2e::TempDir dir;
  e2e::HeaderFields header;
  header.caption = "%s%n%x caption";
  header.title = "%n%n%n";
  const auto installer = e2e::MakeInstaller(dir.path(), header, SmallPackages());
  ASSERT_FALSE(installer.empty());
  ASSERT_TRUE(e2e::CreateSystem(dir / "system", {"--drive", "C=14"}));
  const e2e::InstallerRun result =
      e2e::RunInstaller({installer, dir / "system", "expect msgbox At least 15\nanswer ok\n", {}, "", 60});
  EXPECT_EQ(result.exitCode, 4) << result.err;
  const auto boxes = result.Events("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->Str("title"), "%s%n%x caption");
  EXPECT_EQ(boxes[0]->Str("text"), FreeSpace15);
}

}  // namespace
