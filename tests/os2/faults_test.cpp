// Fault injection: a drive that fills up, files that cannot be read, deleted or created.
#include <cerrno>
#include <cstring>
#include <vector>

#include "os2/bsedos.h"
#include "os2/crt.h"
#include "tests/os2/system_fixture.h"

namespace os2test {
namespace {

// Runs the same drives with failure rules added and checks that the Dos calls, the streams and the
// low-level files all report them in their own way. The limit on D counts bytes for the whole
// drive, so files open at the same time use up one allowance. Each test also looks at the host
// folder afterwards, because a refused call must leave the right bytes, or nothing, behind.
class FaultTest : public SystemFixture {
 protected:
  // The base class prepares the system first; Open then replaces its configuration with the
  // default one plus the rules. This runs before each test, so each begins with the full 1000
  // bytes on D.
  void SetUp() override {
    SystemFixture::SetUp();
    Open(std::string(DefaultIni) +
         "[faults]\nfill_after.D = 1000\nnoread = C:\\SECRET\\*\nnodelete = c:\\keep.txt\nnocreate = C:\\LOCKED\\*\n");
  }
};

TEST_F(FaultTest, UnbufferedStreamWriteStopsAtTheFullDrive) {
  FILE* f = crt::fopen("D:\\BIG.BIN", "wb");
  ASSERT_NE(f, nullptr);
  // Without a buffer the data goes to the drive inside fwrite, so fwrite itself can return the
  // exact count: 1000 of the 1500 bytes fit.
  setvbuf(f, nullptr, _IONBF, 0);
  std::vector<char> data(1500, 'x');
  errno = 0;
  EXPECT_EQ(fwrite(data.data(), 1, data.size(), f), 1000u);
  EXPECT_TRUE(ferror(f));
  EXPECT_EQ(errno, ENOSPC);
  fclose(f);
  EXPECT_EQ(fs::file_size(Host("D/BIG.BIN")), 1000u);
}

TEST_F(FaultTest, BufferedStreamReportsTheFullDriveByFlushTime) {
  FILE* f = crt::fopen("D:\\LOG.TXT", "ab");
  ASSERT_NE(f, nullptr);
  std::string line(99, 'l');
  line += '\n';
  size_t accepted = 0;
  // 200 lines of 100 bytes make 20000, far above the limit. A buffered stream may accept lines
  // that the drive later refuses, so the sum alone proves nothing.
  for (int i = 0; i < 200; ++i) accepted += fwrite(line.data(), 1, line.size(), f);
  bool failed = fflush(f) != 0 || ferror(f) || accepted < 20000;
  EXPECT_TRUE(failed);
  // The error flag stays set after the failing flush, so a program that checks ferror once at the
  // end still finds out.
  EXPECT_TRUE(ferror(f));
  fclose(f);
  EXPECT_EQ(fs::file_size(Host("D/LOG.TXT")), 1000u);
  // Drive C has no rule.
  f = crt::fopen("C:\\LOG.TXT", "wb");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(fwrite(line.data(), 1, line.size(), f), line.size());
  // The last buffered bytes are written by fclose, so its result counts as much as that of the
  // writes.
  EXPECT_EQ(fclose(f), 0);
  EXPECT_EQ(fs::file_size(Host("C/LOG.TXT")), 20000u);
}

TEST_F(FaultTest, DosWriteAndLowLevelWriteReportDiskFull) {
  HFILE h;
  ULONG action, n;
  ASSERT_EQ(DosOpen("D:\\A.BIN", &h, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW,
                    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, nullptr),
            NO_ERROR);
  char data[600];
  std::memset(data, 'a', sizeof data);
  // The two writes take 600 and 300 bytes, leaving 100 of the allowance for the second file.
  EXPECT_EQ(DosWrite(h, data, 600, &n), NO_ERROR);
  EXPECT_EQ(n, 600u);
  EXPECT_EQ(DosWrite(h, data, 300, &n), NO_ERROR);
  EXPECT_EQ(n, 300u);
  int fd = crt::open("D:\\B.BIN", O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
  ASSERT_GE(fd, 0);
  // A write that fits in part returns the short count, 100 of 250, without an error. Only the next
  // one, with no room at all, returns -1 and sets errno.
  EXPECT_EQ(crt::write(fd, data, 250), 100);
  errno = 0;
  EXPECT_EQ(crt::write(fd, data, 10), -1);
  EXPECT_EQ(errno, ENOSPC);
  // This handle wrote just 900 bytes itself, but the other file took the rest, so not even one
  // more byte fits.
  EXPECT_EQ(DosWrite(h, data, 1, &n), ERROR_DISK_FULL);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(crt::close(fd), 0);
  DosClose(h);
  EXPECT_EQ(fs::file_size(Host("D/A.BIN")), 900u);
  EXPECT_EQ(fs::file_size(Host("D/B.BIN")), 100u);
  // DosCopy onto the full drive fails and leaves no partial copy.
  WriteHost("C/SRC.BIN", "0123456789");
  EXPECT_EQ(DosCopy("C:\\SRC.BIN", "D:\\COPY.BIN", 0), ERROR_DISK_FULL);
  EXPECT_FALSE(fs::exists(Host("D/COPY.BIN")));
}

TEST_F(FaultTest, FilesThatCannotBeReadDeletedOrCreated) {
  WriteHost("C/SECRET/DATA.TXT", "s");
  WriteHost("C/KEEP.TXT", "k");
  fs::create_directories(Host("C/LOCKED"));
  HFILE h;
  ULONG action;
  EXPECT_EQ(DosOpen("C:\\SECRET\\DATA.TXT", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr),
            ERROR_ACCESS_DENIED);
  errno = 0;
  // The rule is written in capitals and the path in small letters: rules match without regard to
  // case, as file names do.
  EXPECT_EQ(crt::fopen("C:\\secret\\data.txt", "rb"), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(crt::access("C:\\SECRET\\DATA.TXT", 0), 0) << "it exists";
  // Mode 4 asks for permission to read, which the rule denies, while mode 0 above only asks
  // whether the file is there.
  EXPECT_EQ(crt::access("C:\\SECRET\\DATA.TXT", 4), -1);

  EXPECT_EQ(DosDelete("C:\\KEEP.TXT"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(crt::remove("C:\\Keep.txt"), -1);
  EXPECT_TRUE(fs::exists(Host("C/KEEP.TXT")));

  EXPECT_EQ(DosOpen("C:\\LOCKED\\NEW.TXT", &h, &action, 0, 0, OPEN_ACTION_CREATE_IF_NEW,
                    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(crt::fopen("C:\\LOCKED\\NEW.TXT", "w"), nullptr);
  EXPECT_EQ(crt::open("C:\\LOCKED\\NEW.TXT", O_WRONLY | O_CREAT, S_IREAD | S_IWRITE), -1);
  EXPECT_EQ(DosCreateDir("C:\\LOCKED\\SUB", nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(crt::mkdir("C:\\LOCKED\\SUB"), -1);
  // None of the five refused calls may leave an empty file or directory behind.
  EXPECT_TRUE(fs::is_empty(Host("C/LOCKED")));
}

}  // namespace
}  // namespace os2test
