// Sessions of the emulated command processor: REXX command files, the end notice on the
// termination queue, and what the command processor says when it cannot run a command.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "os2/bsedos.h"
#include "os2/emu/transcript.h"
#include "os2/sesmgr.h"
#include "system_fixture.h"

namespace {

// Starts sessions with DosStartSession and checks how they end: the notice on the termination
// queue, the screen text, the files left behind and the transcript. The fixture creates the queue
// first, because a start that names an unknown queue is refused. A test then builds a record with
// Record, starts it, and blocks in WaitForEnd, which unpacks the notice into an Ended. Each
// successful start needs one WaitForEnd, since a notice left in the queue would be taken for that
// of the next session.
struct Ended {
  APIRET rc = 0;
  REQUESTDATA request{};
  ULONG length = 0;
  USHORT session = 0;
  USHORT result = 0;
};

// Owns the text and buffers that a STARTDATA points to, so they outlive the call that builds the
// record. They are writable arrays because the record's pointers are not const.
class SessionTest : public EmulatedSystemTest {
 protected:
  void SetUp() override {
    EmulatedSystemTest::SetUp();
    // Must be the same name as queueName_, which Record passes as TermQ.
    ASSERT_EQ(DosCreateQueue(&queue_, QUE_FIFO | QUE_CONVERT_ADDRESS, "\\QUEUES\\TEST.QUE"), NO_ERROR);
  }
  void TearDown() override {
    DosCloseQueue(queue_);
    EmulatedSystemTest::TearDown();
  }

  // A STARTDATA record as the installer fills it, with the given inputs.
  STARTDATA Record(const char* inputs) {
    // The record points into inputs_ instead of holding a copy, so a further call to Record
    // changes or invalidates the inputs of an earlier record. Use one record before building the
    // next.
    inputs_ = inputs;
    STARTDATA sd{};
    sd.Length = StartDataLengthFull;
    sd.Related = SSF_RELATED_CHILD;
    sd.FgBg = SSF_FGBG_BACK;
    sd.PgmTitle = title_;
    sd.PgmName = program_;
    sd.PgmInputs = reinterpret_cast<PBYTE>(inputs_.data());
    sd.TermQ = reinterpret_cast<PBYTE>(queueName_);
    sd.InheritOpt = SSF_INHERTOPT_SHELL;
    sd.SessionType = SSF_TYPE_WINDOWABLEVIO;
    sd.PgmControl = SSF_CONTROL_INVISIBLE;
    sd.ObjectBuffer = objectBuffer_;
    sd.ObjectBuffLen = sizeof objectBuffer_;
    return sd;
  }

  // Blocks until a session ends. The notice is 4 bytes, the session id and then the result, 16
  // bits each: for session 5 ending with 7, bytes 0 and 1 hold 5, bytes 2 and 3 hold 7. With
  // another length both fields stay 0 and the caller sees it in length.
  Ended WaitForEnd() {
    Ended e;
    PVOID data = nullptr;
    BYTE priority = 0;
    e.rc = DosReadQueue(queue_, &e.request, &e.length, &data, 0, DCWW_WAIT, &priority, 0);
    if (e.rc == NO_ERROR && e.length == 4) {
      std::memcpy(&e.session, data, 2);
      std::memcpy(&e.result, static_cast<char*>(data) + 2, 2);
    }
    // The notice's memory belongs to the reader, which has to free it after copying the values
    // out.
    if (e.rc == NO_ERROR) {
      EXPECT_EQ(DosFreeMem(data), NO_ERROR);
    }
    return e;
  }

  // Call it after WaitForEnd, as a running session may still add output.
  std::string Screen(ULONG session) {
    char path[1024];
    EXPECT_GT(SessionScreenPath(session, path, sizeof path), 0u);
    return ReadHostFile(path);
  }

  // Takes an upper-case drive letter and turns it into a disk number counted from 1: 'E' - 'A' + 1
  // is 5. A failed assertion here leaves only this helper, not the calling test.
  void EnterDirectory(const char* os2Directory) {
    ASSERT_EQ(DosSetDefaultDisk(static_cast<ULONG>(os2Directory[0] - 'A' + 1)), NO_ERROR);
    ASSERT_EQ(DosSetCurrentDir(os2Directory), NO_ERROR);
  }

  HQUEUE queue_ = 0;
  char title_[1] = "";
  char program_[8] = "CMD.EXE";
  char queueName_[18] = "\\QUEUES\\TEST.QUE";
  char objectBuffer_[256] = {};
  std::string inputs_;
};

// Writes what it was given and where it ran beside itself, and ends with a chosen code.
constexpr char ReportingScript[] =
    "/* reports its arguments and directory */\n"
    "parse arg all\n"
    "parse source . . me\n"
    "out = directory()'/REPORT.TXT'\n"
    "call lineout out, '['all']'\n"
    "call lineout out, 'FOO='value('FOO', , 'ENVIRONMENT')\n"
    "call lineout out, 'PARENT='value('GWQ_TEST_PARENT_ONLY', , 'ENVIRONMENT')\n"
    "call lineout out\n"
    "say 'setup output'\n"
    "exit 7\n";

TEST_F(SessionTest, ARexxCommandFileRunsInTheCurrentDirectoryAndItsEndIsQueued) {
  WriteDriveFile('E', "GWQ/disk/setup.cmd", ReportingScript);
  EnterDirectory("E:\\GWQ\\disk");
  // Set in the test process only; the empty PARENT= line in the report shows that the session does
  // not inherit it.
  setenv("GWQ_TEST_PARENT_ONLY", "leaked", 1);
  // The trailing blank matters: the report must show it before the closing bracket.
  STARTDATA sd = Record("/c E:\\GWQ\\disk\\setup.cmd gwq ; touch PWNED ");
  ULONG session = 0;
  PID pid = 0;
  ASSERT_EQ(DosStartSession(&sd, &session, &pid), NO_ERROR);
  Ended end = WaitForEnd();
  unsetenv("GWQ_TEST_PARENT_ONLY");

  ASSERT_EQ(end.rc, NO_ERROR);
  EXPECT_EQ(end.request.ulData, 0u);
  EXPECT_EQ(end.request.pid, pid);
  EXPECT_EQ(end.length, 4u);
  EXPECT_EQ(end.session, session);
  EXPECT_EQ(end.result, 7);
  // The whole rest of the line reaches the command file as its argument string; no shell sees it.
  EXPECT_EQ(ReadHostFile(drive('E') / "GWQ/disk/REPORT.TXT"), "[gwq ; touch PWNED ]\nFOO=\nPARENT=\n");
  EXPECT_FALSE(std::filesystem::exists(drive('E') / "GWQ/disk/PWNED"));
  EXPECT_EQ(Screen(session), "setup output\n");
}

TEST_F(SessionTest, TheEnvironmentFieldAddsToTheShellEnvironment) {
  WriteDriveFile('C', "report.cmd", ReportingScript);
  EnterDirectory("C:\\");
  // Entries end with a zero byte and an empty entry ends the block; the literal's own terminator
  // supplies that last zero after the written one.
  static char environment[] = "FOO=bar\0OTHER=1\0";
  // Also covers an upper-case switch and a name without its extension, which must find report.cmd.
  STARTDATA sd = Record("/C report");
  sd.Environment = reinterpret_cast<PBYTE>(environment);
  ULONG session = 0;
  PID pid = 0;
  ASSERT_EQ(DosStartSession(&sd, &session, &pid), NO_ERROR);
  Ended end = WaitForEnd();
  ASSERT_EQ(end.rc, NO_ERROR);
  EXPECT_EQ(end.result, 7);
  EXPECT_EQ(ReadHostFile(drive('C') / "REPORT.TXT"), "[]\nFOO=bar\nPARENT=\n");
}

TEST_F(SessionTest, CommandsTheProcessorCannotRunEndTheSessionWithAMessage) {
  // Has no opening REXX comment, unlike ReportingScript, so it is found but not run.
  WriteDriveFile('E', "GWQ/disk/batch.cmd", "@echo off\r\necho hello\r\n");
  EnterDirectory("E:\\GWQ\\disk");
  struct Case {
    const char* inputs;
    const char* screen;
    USHORT result;
  };
  const Case cases[] = {
      {"/c E:\\GWQ\\disk\\setup.cmd gwq ",
       "SYS1041: The name E:\\GWQ\\disk\\setup.cmd is not recognized as an internal or external "
       "command, operable program or batch file.\r\n",
       1},
      {"/c batch", "batch cannot be run here: this command processor runs REXX command files only.\r\n", 1},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    STARTDATA sd = Record(c.inputs);
    ULONG session = 0;
    PID pid = 0;
    // The start itself succeeds even for a missing command; the failure shows only in the result
    // and on the screen.
    ASSERT_EQ(DosStartSession(&sd, &session, &pid), NO_ERROR) << c.inputs;
    Ended end = WaitForEnd();
    ASSERT_EQ(end.rc, NO_ERROR);
    EXPECT_EQ(end.session, session);
    EXPECT_EQ(end.result, c.result) << c.inputs;
    EXPECT_EQ(Screen(session), c.screen) << c.inputs;
  }
}

TEST_F(SessionTest, RecordsThatCannotStartASessionAreRefused) {
  ULONG session = 0;
  PID pid = 0;
  STARTDATA badLength = Record("/c x");
  badLength.Length = 61;
  EXPECT_EQ(DosStartSession(&badLength, &session, &pid), ERROR_SMG_INVALID_DATA_LENGTH);

  STARTDATA otherProgram = Record("/c x");
  static char notepad[] = "C:\\OS2\\E.EXE";
  otherProgram.PgmName = notepad;
  EXPECT_EQ(DosStartSession(&otherProgram, &session, &pid), ERROR_FILE_NOT_FOUND);
  // On this failure the object buffer receives the name of the program that was not found.
  EXPECT_STREQ(objectBuffer_, "C:\\OS2\\E.EXE");

  STARTDATA unknownQueue = Record("/c x");
  static char otherQueue[] = "\\QUEUES\\NOBODY.QUE";
  unknownQueue.TermQ = reinterpret_cast<PBYTE>(otherQueue);
  EXPECT_EQ(DosStartSession(&unknownQueue, &session, &pid), ERROR_QUE_NAME_NOT_EXIST);

  // Refused starts must leave no end notice. The count starts at 1, so reading 0 proves that the
  // query stored it.
  ULONG count = 1;
  ASSERT_EQ(DosQueryQueue(queue_, &count), NO_ERROR);
  EXPECT_EQ(count, 0u);
}

TEST_F(SessionTest, TheSessionsEndIsInTheTranscript) {
  std::filesystem::path transcript = root() / "transcript.jsonl";
  os2::emu::SetTranscriptFile(transcript);
  EnterDirectory("C:\\");
  STARTDATA sd = Record("/c missing.cmd");
  ULONG session = 0;
  PID pid = 0;
  ASSERT_EQ(DosStartSession(&sd, &session, &pid), NO_ERROR);
  // The transcript entry includes the result, so the session has to end before the file is
  // compared.
  ASSERT_EQ(WaitForEnd().rc, NO_ERROR);
  // The transcript path is not part of the fixture, so it is reset here instead of in TearDown.
  os2::emu::SetTranscriptFile({});
  EXPECT_EQ(ReadHostFile(transcript),
            "{\"event\":\"session\",\"id\":" + std::to_string(session) +
                ",\"program\":\"CMD.EXE\",\"inputs\":\"/c missing.cmd\",\"directory\":\"C:\\\\\","
                "\"result\":1}\n");
}

}  // namespace
