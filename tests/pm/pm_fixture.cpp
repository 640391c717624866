#include "tests/pm/pm_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "os2/emu/transcript.h"

namespace pmtest {

MessageLog& Log() {
  static MessageLog log;
  return log;
}

// Messages without a case here come out as hex with at least four digits, so WM_USER + 1 reads
// "0x1001"; tests compare these strings literally.
std::string MessageName(ULONG msg) {
  switch (msg) {
    case WM_CREATE: return "WM_CREATE";
    case WM_DESTROY: return "WM_DESTROY";
    case WM_ENABLE: return "WM_ENABLE";
    case WM_SHOW: return "WM_SHOW";
    case WM_SIZE: return "WM_SIZE";
    case WM_SETWINDOWPARAMS: return "WM_SETWINDOWPARAMS";
    case WM_ACTIVATE: return "WM_ACTIVATE";
    case WM_COMMAND: return "WM_COMMAND";
    case WM_SYSCOMMAND: return "WM_SYSCOMMAND";
    case WM_CLOSE: return "WM_CLOSE";
    case WM_QUIT: return "WM_QUIT";
    case WM_CONTROL: return "WM_CONTROL";
    case WM_INITDLG: return "WM_INITDLG";
    case WM_SETICON: return "WM_SETICON";
    case WM_NULL: return "WM_NULL";
    default: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(msg));
      return buf;
    }
  }
}

void PmTest::SetUp() {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : name)
    if (c == '/') c = '_';
  // In the working directory (the build's), without the process id: a death test's child
  // process runs this set-up again and must write where the parent reads.
  transcript_ = std::filesystem::current_path() / ("pm-test-" + name + ".jsonl");
  std::filesystem::remove(transcript_);
  os2::emu::SetTranscriptFile(transcript_);
  // The tests choose their drivers themselves: the first WinInitialize must not take the host's
  // display or terminal, as it would by default when the tests run in a desktop session.
  ::setenv("OS2_DISPLAY", "none", 1);
  hab_ = WinInitialize(0);
  ASSERT_NE(hab_, 0u);
  hmq_ = WinCreateMsgQueue(hab_, 0);
  ASSERT_NE(hmq_, 0u);
  Log().take();
}

void PmTest::TearDown() {
  // Hooks go first: a test's hook may hold references to its locals, which no longer exist here.
  os2::pm::SetIdleHookForTesting({});
  os2::pm::SetMessageTraceForTesting({});
  WinDestroyMsgQueue(hmq_);
  WinTerminate(hab_);
  os2::emu::SetTranscriptFile({});
  std::filesystem::remove(transcript_);
}

// Reads the file anew on each call; a missing file gives an empty string.
std::string PmTest::ReadTranscript() const {
  std::ifstream in(transcript_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> PmTest::TranscriptLines() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadTranscript());
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::string& needle) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.find(needle) != std::string::npos) out.push_back(l);
  return out;
}

}  // namespace pmtest
