// Counted writes: what one write is, the write that fails with a full disk, the write at which
// the process ends as kill -9 would end it, and the record of every write.
#include <signal.h>

#include <cstring>

#include "os2/bsedos.h"
#include "os2/crt.h"
#include "tests/os2/system_fixture.h"

namespace os2test {
namespace {

class CountedWrites : public SystemFixture {
 protected:
  void OpenWith(const std::string& faults) { Open(std::string(DefaultIni) + "[faults]\n" + faults); }

  HFILE Create(const char* path) {
    HFILE h = 0;
    ULONG action = 0;
    EXPECT_EQ(DosOpen(path, &h, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr),
              NO_ERROR);
    return h;
  }
  APIRET Write(HFILE h, const char* text) {
    ULONG written = 0;
    return DosWrite(h, text, static_cast<ULONG>(std::strlen(text)), &written);
  }
};

struct Operation {
  const char* name;
  void (*run)();
  uint64_t writes;
};

void SetHidden() {
  FILESTATUS3 change{};
  change.attrFile = FILE_HIDDEN | FILE_ARCHIVED;
  DosSetPathInfo("C:\\OLD.TXT", FIL_STANDARD, &change, sizeof change, 0);
}

void SetTime() {
  FILESTATUS3 status{};
  DosQueryPathInfo("C:\\OLD.TXT", FIL_STANDARD, &status, sizeof status);
  status.fdateLastWrite.year = 20;
  DosSetPathInfo("C:\\OLD.TXT", FIL_STANDARD, &status, sizeof status, 0);
}

void ReadOnly() {
  HFILE h = 0;
  ULONG action = 0, got = 0;
  char buffer[16];
  DosOpen("C:\\OLD.TXT", &h, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
          OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr);
  DosRead(h, buffer, sizeof buffer, &got);
  DosClose(h);
  FILESTATUS3 status{};
  DosQueryPathInfo("C:\\OLD.TXT", FIL_STANDARD, &status, sizeof status);
}

void TruncateAndWrite() {
  FILE* f = crt::fopen("C:\\OLD.TXT", "wb");
  std::fputs("new", f);
  std::fclose(f);
}

// What each call counts on a system with C:\OLD.TXT: one a host step that changes something.
const Operation Operations[] = {
    {"reading", ReadOnly, 0},
    {"DosCreateDir", [] { DosCreateDir("C:\\NEW", nullptr); }, 1},
    {"DosDeleteDir",
     [] {
       DosCreateDir("C:\\GONE", nullptr);
       DosDeleteDir("C:\\GONE");
     },
     2},
    {"DosDelete", [] { DosDelete("C:\\OLD.TXT"); }, 1},
    {"DosMove", [] { DosMove("C:\\OLD.TXT", "C:\\MOVED.TXT"); }, 1},
    {"fopen wb, a write, fclose: truncation and the write", TruncateAndWrite, 2},
    // Work file, its data, the rename over the target, the times.
    {"DosCopy", [] { DosCopy("C:\\OLD.TXT", "C:\\COPY.TXT", 0); }, 4},
    // The times, and the table that now keeps the creation time apart from the last write.
    {"DosSetPathInfo with times", SetTime, 2},
    // Hidden is kept in the attribute table, which is saved.
    {"DosSetPathInfo hidden", SetHidden, 1},
};

TEST_F(CountedWrites, EachStepThatChangesTheFileSystemCountsOnce) {
  for (const Operation& op : Operations) {
    SCOPED_TRACE(op.name);
    OpenWith("");
    WriteHost("C/OLD.TXT", "old content\r\n");
    const uint64_t before = os2::emu::CountedWriteNumber();
    op.run();
    EXPECT_EQ(os2::emu::CountedWriteNumber() - before, op.writes);
  }
}

TEST_F(CountedWrites, TheChosenWriteFailsWithAFullDiskAndLaterOnesGoOn) {
  OpenWith("fail_at_write = 2\n");
  HFILE h = Create("C:\\A.TXT");  // write 1
  EXPECT_EQ(Write(h, "lost"), static_cast<APIRET>(ERROR_DISK_FULL));
  EXPECT_EQ(Write(h, "kept"), static_cast<APIRET>(NO_ERROR));
  DosClose(h);
  EXPECT_EQ(ReadHost("C/A.TXT"), "kept");
  EXPECT_EQ(os2::emu::CountedWriteNumber(), 3u);

  // The C run-time sees ENOSPC, a rename or a deletion the same code.
  OpenWith("fail_at_write = 1\n");
  errno = 0;
  EXPECT_EQ(crt::fopen("C:\\B.TXT", "wb"), nullptr);
  EXPECT_EQ(errno, ENOSPC);
  OpenWith("fail_at_write = 1\n");
  WriteHost("C/C.TXT", "c");
  EXPECT_EQ(DosDelete("C:\\C.TXT"), static_cast<APIRET>(ERROR_DISK_FULL));
  EXPECT_TRUE(fs::exists(Host("C/C.TXT")));
}

TEST_F(CountedWrites, TheProcessEndsAtTheChosenWriteAsIfKilled) {
  OpenWith("crash_at_write = 3\ncount_writes = writes.txt\n");
  EXPECT_EXIT(
      {
        HFILE h = Create("C:\\A.TXT");
        Write(h, "first");
        FILE* buffered = crt::fopen("C:\\B.TXT", "ab");  // write 3: the creation
        std::fputs("never", buffered);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(ReadHost("C/A.TXT"), "first");
  EXPECT_FALSE(fs::exists(Host("C/B.TXT")));
  std::ifstream trace(Root() / "writes.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(trace, line);) lines.push_back(line.substr(line.find(' ') + 1));
  EXPECT_EQ(lines, (std::vector<std::string>{"1 create C:\\A.TXT", "2 write C:\\A.TXT", "3 create C:\\B.TXT crash"}));
}

}  // namespace
}  // namespace os2test
