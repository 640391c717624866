// Positions of the C run-time's streams, which the stream keeps itself between transfers: every
// seek and tell must land where the host file's offset would, in reading, writing and mixed use,
// beyond the end, and for appending streams.
#include <cerrno>
#include <string>

#include "os2/crt.h"
#include "tests/os2/system_fixture.h"

namespace os2test {
namespace {

class CrtPositionTest : public SystemFixture {
 protected:
  static std::string ReadFrom(FILE* f, size_t count) {
    std::string bytes(count, '\0');
    bytes.resize(fread(bytes.data(), 1, count, f));
    return bytes;
  }
};

TEST_F(CrtPositionTest, SeeksBackAndForthWhileReadingLandOnTheRightBytes) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += static_cast<char>('A' + i % 26);
  WriteHost("C/DATA.BIN", content);
  FILE* f = crt::fopen("C:\\DATA.BIN", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadFrom(f, 10), content.substr(0, 10));
  EXPECT_EQ(ftell(f), 10);
  // Back into the part the stream has buffered, forward past it, as the archive reader does.
  const long steps[][2] = {{-7, SEEK_CUR}, {9000, SEEK_CUR}, {15, SEEK_SET}, {-100, SEEK_END}, {8190, SEEK_SET}};
  long expected = 10;
  for (const auto& [offset, whence] : steps) {
    ASSERT_EQ(fseek(f, offset, static_cast<int>(whence)), 0);
    expected = whence == SEEK_SET   ? offset
               : whence == SEEK_CUR ? expected + offset
                                    : static_cast<long>(content.size()) + offset;
    EXPECT_EQ(ftell(f), expected);
    const std::string got = ReadFrom(f, 50);
    EXPECT_EQ(got, content.substr(static_cast<size_t>(expected), 50)) << offset;
    expected += static_cast<long>(got.size());
    EXPECT_EQ(ftell(f), expected);
  }
  // Beyond the end: allowed, and nothing to read; before the start: refused, position kept.
  ASSERT_EQ(fseek(f, 30000, SEEK_SET), 0);
  EXPECT_EQ(ftell(f), 30000);
  EXPECT_EQ(ReadFrom(f, 10), "");
  EXPECT_TRUE(feof(f));
  errno = 0;
  EXPECT_NE(fseek(f, -40000, SEEK_CUR), 0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(ftell(f), 30000);
  rewind(f);
  EXPECT_EQ(ReadFrom(f, 3), "ABC");
  fclose(f);
}

TEST_F(CrtPositionTest, MixedWritingAndReadingKeepOneOffset) {
  FILE* f = crt::fopen("C:\\MIX.BIN", "w+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fputs("0123456789", f), 1);
  ASSERT_EQ(fseek(f, 2, SEEK_SET), 0);
  ASSERT_EQ(fputs("ab", f), 1);
  EXPECT_EQ(ftell(f), 4);
  EXPECT_EQ(ReadFrom(f, 3), "456");
  ASSERT_EQ(fseek(f, 0, SEEK_CUR), 0);  // a switch from reading to writing
  ASSERT_EQ(fputs("X", f), 1);
  ASSERT_EQ(fseek(f, 12, SEEK_SET), 0);  // writing past the end leaves a gap of zeros
  ASSERT_EQ(fputs("Z", f), 1);
  ASSERT_EQ(fseek(f, 0, SEEK_END), 0);
  EXPECT_EQ(ftell(f), 13);
  fclose(f);
  EXPECT_EQ(ReadHost("C/MIX.BIN"), std::string("01ab456X89\0\0Z", 13));
}

TEST_F(CrtPositionTest, AnAppendingStreamWritesAtTheEndWhateverItWasTold) {
  WriteHost("C/LOG.TXT", "12345");
  FILE* f = crt::fopen("C:\\LOG.TXT", "ab");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fputs("ab", f), 1);
  fflush(f);
  ASSERT_EQ(fseek(f, 0, SEEK_SET), 0);
  ASSERT_EQ(fputs("cd", f), 1);
  fflush(f);
  EXPECT_EQ(ftell(f), 9);
  fclose(f);
  EXPECT_EQ(ReadHost("C/LOG.TXT"), "12345abcd");
}

}  // namespace
}  // namespace os2test
