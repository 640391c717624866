// The error and notice boxes: their texts, titles, styles and side effects.
#include "ui/messages.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/install_thread.h"
#include "os2/emu/transcript.h"
#include "os2/pm/display.h"
#include "os2/pmwin.h"
#include "package/header.h"
#include "tests/e2e/harness.h"

namespace {

// Runs the message boxes without a user: scripted answers close them, and a transcript records
// what each one showed. The installer state is reset before each test and set to running, so a
// change of status can be seen.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os2::emu::SetTranscriptFile(dir_ / "transcript.jsonl");
    std::string answers;
    for (int i = 0; i < 8; ++i) answers += "answer ok\n";
    os2::pm::UseScriptText(answers);
    // The first test creates the queue and the later ones reuse it. It is static for that reason,
    // and TearDownTestSuite destroys it after the last test.
    if (queue_ == NULLHANDLE) {
      anchor_ = WinInitialize(0);
      queue_ = WinCreateMsgQueue(anchor_, 0);
    }
    // The percent sequences would change or disappear if the title were ever treated as a format
    // string.
    caption_ = "Caption %n%s";
    SelfinstallerHeader.Caption = caption_.data();
    ResetInstallerState();
    InstallStatus = InstallRunning;
  }
  void TearDown() override {
    os2::emu::SetTranscriptFile({});
    // The header points into caption_, which dies with the fixture object, so the pointer must not
    // outlast the test.
    SelfinstallerHeader.Caption = nullptr;
  }

  static void TearDownTestSuite() {
    WinDestroyMsgQueue(queue_);
    WinTerminate(anchor_);
    queue_ = NULLHANDLE;
  }

  // Reads the transcript as one JSON object per line and keeps the msgbox events in order. Lines
  // that do not parse are skipped, and a missing file gives an empty list.
  std::vector<e2e::JsonValue> Boxes() {
    std::vector<e2e::JsonValue> boxes;
    std::stringstream lines(e2e::ReadFile(dir_ / "transcript.jsonl").value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
      auto event = e2e::ParseJson(line);
      if (event && event->Str("event") == "msgbox") boxes.push_back(*event);
    }
    return boxes;
  }

  e2e::TempDir dir_;
  std::string caption_;
  static inline HAB anchor_ = NULLHANDLE;
  static inline HMQ queue_ = NULLHANDLE;
};

TEST_F(MessagesTest, NoticeShowsOutsideTextLiterallyAndChangesNoState) {
  const std::string outside = "%s%n%x";
  // The result is the length of the formatted text: 6 characters up to the first quote, 6 from the
  // argument and 10 after it.
  EXPECT_EQ(ReportNotice("File \"%s\" is here.", outside.c_str()), 22);
  EXPECT_EQ(ErrorKind, 0);
  EXPECT_EQ(InstallStatus, 1);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Str("text"), "File \"%s%n%x\" is here.");
  EXPECT_EQ(boxes[0].Str("title"), "Caption %n%s");
  EXPECT_EQ(boxes[0].Str("style"), "0x4030");
}

TEST_F(MessagesTest, ErrorMarksTheInstallationAbortedAndIsSystemModal) {
  ReportError("Could not create directory %s.", "C:\\GWQ");
  EXPECT_EQ(ErrorKind, 1);
  EXPECT_EQ(InstallStatus, 2);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Str("text"), "Could not create directory C:\\GWQ.");
  EXPECT_EQ(boxes[0].Str("title"), "Caption %n%s");
  // Unlike the notice's 0x4030, this style contains the system-modal bit 0x1000.
  EXPECT_EQ(boxes[0].Str("style"), "0x5040");
}

// Texts longer than the buffers are cut at 4095 (notice) and 1023 (error) characters.
TEST_F(MessagesTest, LongTextsAreCutToTheirBuffers) {
  const std::string longText(5000, 'n');
  // The returned length is that of the cut text, not the 5000 characters asked for.
  EXPECT_EQ(ReportNotice("%s", longText.c_str()), 4095);
  ReportError("%s", longText.c_str());
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Str("text"), std::string(4095, 'n'));
  EXPECT_EQ(boxes[1].Str("text"), std::string(1023, 'n'));
}

}  // namespace
