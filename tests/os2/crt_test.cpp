// The C run-time taking OS/2 paths: text translation, positions, stat, access, mkdir/rmdir,
// low-level files, mktime, the program's own executable.
#include <cerrno>
#include <cstring>
#include <fstream>

#include "os2/bsedos.h"
#include "os2/crt.h"
#include "tests/os2/system_fixture.h"

namespace os2test {
namespace {

// Most tests here put a file in place on one side and look at it from the other: crt:: calls with
// OS/2 paths against WriteHost and ReadHost on the host folder. This keeps the bytes stored on
// disk apart from the bytes a program sees through a stream. Streams from crt::fopen are ordinary
// FILE pointers, used with the standard stdio functions, while descriptors from crt::open go back
// through crt::read, crt::write and crt::close. The mktime test needs no drives and so does
// without the fixture.
class CrtTest : public SystemFixture {};

TEST_F(CrtTest, TextModeTranslatesLineEndsAndStopsAtCtrlZ) {
  FILE* f = crt::fopen("C:\\TEXT.TXT", "w");
  ASSERT_NE(f, nullptr);
  fprintf(f, "first=%d\nsecond\n", 1);
  fclose(f);
  EXPECT_EQ(ReadHost("C/TEXT.TXT"), "first=1\r\nsecond\r\n");

  // The literal is split because a hex escape takes every hex digit after it: written in one
  // piece, the "af" of "after" would become part of \x1A.
  WriteHost("C/IN.TXT", std::string("a\r\nb\rc\r\n\x1A"
                                    "after"));
  f = crt::fopen("C:\\IN.TXT", "r");
  ASSERT_NE(f, nullptr);
  char line[64];
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "a\n");
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "b\rc\n") << "a lone CR stays";
  // The Ctrl-Z ends the text, so the stream reports end of file although five more bytes follow
  // it.
  EXPECT_EQ(fgets(line, sizeof line, f), nullptr);
  EXPECT_TRUE(feof(f));
  fclose(f);

  f = crt::fopen("C:\\IN.TXT", "rb");
  ASSERT_NE(f, nullptr);
  char all[64];
  // 3 bytes for the first line, 5 for the second, the Ctrl-Z and the 5 of "after" make 14.
  EXPECT_EQ(fread(all, 1, sizeof all, f), 14u) << "binary mode reads every byte";
  fclose(f);
}

TEST_F(CrtTest, TextModeJoinsCrLfSplitAcrossReads) {
  // Lines of every length around the stream's buffer size, so some CR LF pairs straddle reads.
  std::string raw, expected;
  // Bodies run from 0 to 36 characters, so the line ends drift against any fixed block size. The
  // file comes to 59949 bytes, and 3000 fewer after translation.
  for (int i = 0; i < 3000; ++i) {
    std::string body(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26));
    raw += body + "\r\n";
    expected += body + "\n";
  }
  WriteHost("C/LONG.TXT", raw);
  FILE* f = crt::fopen("C:\\LONG.TXT", "rt");
  ASSERT_NE(f, nullptr);
  std::string got;
  char buffer[777];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) got.append(buffer, n);
  fclose(f);
  EXPECT_EQ(got.size(), expected.size());
  // Compared through a bool, so that a mismatch does not print two strings of some 57 KB.
  EXPECT_TRUE(got == expected);
}

TEST_F(CrtTest, BinaryPositionsAndModes) {
  FILE* f = crt::fopen("C:\\POS.BIN", "w+b");
  ASSERT_NE(f, nullptr);
  fputs("0123456789", f);
  EXPECT_EQ(ftell(f), 10);
  // C requires a seek or a flush between writing and reading on an update stream. The seek also
  // brings the buffered digits within reach of fgetc.
  ASSERT_EQ(fseek(f, 3, SEEK_SET), 0);
  EXPECT_EQ(fgetc(f), '3');
  ASSERT_EQ(fseek(f, -1, SEEK_END), 0);
  EXPECT_EQ(fgetc(f), '9');
  // Reading the '9' moved to position 10 without touching the end; only this further read sets the
  // end-of-file flag.
  EXPECT_EQ(fgetc(f), EOF);
  EXPECT_TRUE(feof(f));
  fclose(f);
  f = crt::fopen("C:\\POS.BIN", "ab");
  fputs("AB", f);
  fclose(f);
  EXPECT_EQ(ReadHost("C/POS.BIN"), "0123456789AB");
  // Cleared first, so that ENOENT can only come from the failed open.
  errno = 0;
  EXPECT_EQ(crt::fopen("C:\\MISSING.BIN", "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(crt::fopen("C:\\NODIR\\X.BIN", "wb"), nullptr);
  EXPECT_EQ(crt::fopen("C:\\", "rb"), nullptr);
  EXPECT_EQ(crt::fopen("C:\\POS.BIN", "x"), nullptr);
}

TEST_F(CrtTest, StatAccessMkdirRmdir) {
  WriteHost("C/GWQ/FILE.DAT", "12345");
  crt::StatInfo s;
  ASSERT_EQ(crt::stat("c:\\gwq\\file.dat", &s), 0);
  EXPECT_EQ(s.size, 5);
  EXPECT_TRUE(s.mode & S_IFREG);
  EXPECT_TRUE(s.mode & S_IWRITE);
  EXPECT_EQ(s.attributes, ULONG(FILE_ARCHIVED));
  // Counted from 0 here, so C is 2; DosQueryCurrentDisk calls the same drive 3.
  EXPECT_EQ(s.drive, 2);
  ASSERT_EQ(crt::stat("C:\\GWQ", &s), 0);
  EXPECT_TRUE(s.mode & S_IFDIR);
  EXPECT_EQ(crt::stat("C:\\GWQ\\NONE", &s), -1);
  EXPECT_EQ(errno, ENOENT);

  EXPECT_EQ(crt::access("C:\\GWQ", 0), 0);
  EXPECT_EQ(crt::access("C:\\GWQ\\NONE", 0), -1);
  EXPECT_EQ(crt::mkdir("C:\\GWQ\\SUB"), 0);
  // Names match without regard to case, so this is the SUB made one line above.
  EXPECT_EQ(crt::mkdir("C:\\gwq\\sub"), -1);
  EXPECT_EQ(errno, EEXIST);
  // Only the last part of a path is created, and the parent A does not exist.
  EXPECT_EQ(crt::mkdir("C:\\GWQ\\A\\B"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(crt::rmdir("C:\\GWQ"), -1) << "not empty";
  EXPECT_EQ(crt::rmdir("C:\\GWQ\\FILE.DAT"), -1) << "a file";
  EXPECT_EQ(crt::rmdir("C:\\GWQ\\SUB"), 0);
  EXPECT_FALSE(fs::exists(Host("C/GWQ/SUB")));
}

TEST_F(CrtTest, LowLevelFiles) {
  int fd = crt::open("C:\\LOW.BIN", O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(crt::write(fd, "abc", 3), 3);
  EXPECT_EQ(crt::close(fd), 0);
  EXPECT_EQ(crt::close(fd), -1);
  EXPECT_EQ(ReadHost("C/LOW.BIN"), "abc");
  EXPECT_EQ(crt::open("C:\\LOW.BIN", O_WRONLY | O_CREAT | O_EXCL, S_IREAD | S_IWRITE), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(crt::open("C:\\NONE.BIN", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  fd = crt::open("C:\\LOW.BIN", O_RDONLY | O_BINARY);
  ASSERT_GE(fd, 0);
  char buffer[8];
  // Eight bytes are asked for and three exist: a short count, not an error.
  EXPECT_EQ(crt::read(fd, buffer, sizeof buffer), 3);
  crt::close(fd);
  // Without S_IWRITE the new file is read-only.
  fd = crt::open("C:\\RO.BIN", O_WRONLY | O_CREAT, S_IREAD);
  ASSERT_GE(fd, 0);
  crt::close(fd);
  EXPECT_EQ(crt::access("C:\\RO.BIN", 2), -1);
}

TEST(CrtMktime, AcceptsOnlyTheYears1970To2037) {
  struct Case {
    int year, month, day;
    bool accepted;
  } cases[] = {{1969, 12, 31, false}, {1970, 1, 2, true},  {1999, 6, 15, true},
               {2037, 12, 31, true},  {2038, 1, 1, false}, {2107, 1, 1, false}};
  // The limit goes by the year, not by what fits: 1 January 2038 is still within a signed 32-bit
  // time_t, which lasts until 19 January, and is refused all the same.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    struct tm tm {};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    // Noon keeps the date well away from midnight, where a daylight saving shift could move it to
    // the neighbouring day. The -1 below leaves it to the library to find out whether such a shift
    // applies.
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    time_t t = crt::mktime(&tm);
    EXPECT_EQ(t != static_cast<time_t>(-1), c.accepted);
    if (c.accepted) {
      struct tm check {};
      localtime_r(&t, &check);
      EXPECT_EQ(check.tm_year, c.year - 1900);
      EXPECT_EQ(check.tm_mday, c.day);
    }
  }
}

TEST_F(CrtTest, TheProgramsOwnExecutableOpensFromTheFirstArgument) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string first;
  // The kernel separates the arguments with null bytes, so reading up to the first one gives the
  // program name as it was started, a host path and not an OS/2 one.
  std::getline(in, first, '\0');
  ASSERT_FALSE(first.empty());
  FILE* f = crt::fopen(first.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char magic[4];
  ASSERT_EQ(fread(magic, 1, 4, f), 4u);
  EXPECT_EQ(std::memcmp(magic,
                        "\x7f"
                        "ELF",
                        4),
            0);
  ASSERT_EQ(fseek(f, 0, SEEK_END), 0);
  EXPECT_GT(ftell(f), 4096);
  fclose(f);
  // Only for reading, and only that one name.
  EXPECT_EQ(crt::fopen(first.c_str(), "r+b"), nullptr);
  EXPECT_EQ(crt::fopen((first + "x").c_str(), "rb"), nullptr);
}

}  // namespace
}  // namespace os2test
