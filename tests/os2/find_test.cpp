// DosFindFirst / DosFindNext / DosFindClose: attribute rules, patterns, "." and "..", buffers.
#include <cstring>
#include <vector>

#include "os2/bsedos.h"
#include "tests/os2/system_fixture.h"

namespace os2test {
namespace {

// Lays out a small drive tree on the host, stamps OS/2 attributes on parts of it and searches it
// through the Dos calls. Names runs one search from DosFindFirst until it ends and returns the
// names in the order found, so the table cases compare whole lists, order included. The tests of
// packed buffers and of two searches at once call the API directly, because Names asks for a
// single entry per call.
class FindTest : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    fs::create_directories(Host("C/DIR/sub1"));
    fs::create_directories(Host("C/DIR/Sub2"));
    fs::create_directories(Host("C/DIR/sys3"));
    WriteHost("C/DIR/file.txt", "12345");
    WriteHost("C/DIR/hid.txt", "h");
    WriteHost("C/DIR/ro.txt", "r");
    WriteHost("C/ROOTFILE.TXT", "x");
    // Attributes are set after the creations because DosSetPathInfo works on an existing path.
    // file.txt and sub1 get none here, so they can turn up in searches that ask for neither hidden
    // nor system entries.
    Set("C:\\DIR\\Sub2", FILE_HIDDEN);
    Set("C:\\DIR\\sys3", FILE_SYSTEM);
    Set("C:\\DIR\\hid.txt", FILE_HIDDEN | FILE_ARCHIVED);
    Set("C:\\DIR\\ro.txt", FILE_READONLY | FILE_ARCHIVED);
  }
  void Set(const char* path, ULONG attributes) {
    FILESTATUS3 s{};
    s.attrFile = attributes;
    // A failed assertion leaves Set alone and SetUp goes on to the next path, so the message names
    // the path concerned.
    ASSERT_EQ(DosSetPathInfo(path, FIL_STANDARD, &s, sizeof s, 0), NO_ERROR) << path;
  }
  // Every name the search yields, one entry per call as the destination browser asks.
  std::vector<std::string> Names(const char* pattern, ULONG attributes, APIRET* first = nullptr) {
    std::vector<std::string> names;
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 buffer;
    ULONG count = 1;
    APIRET rc = DosFindFirst(pattern, &h, attributes, &buffer, sizeof buffer, &count, FIL_STANDARD);
    if (first) *first = rc;
    while (rc == NO_ERROR) {
      EXPECT_EQ(count, 1u);
      names.emplace_back(buffer.achName, buffer.cchName);
      EXPECT_EQ(std::strlen(buffer.achName), buffer.cchName);
      // count goes in as the number wanted and comes out as the number returned, so it is set
      // again before the next call.
      count = 1;
      rc = DosFindNext(h, &buffer, sizeof buffer, &count);
    }
    // A search that failed at DosFindFirst has no handle to close; one that started must end with
    // ERROR_NO_MORE_FILES.
    if (first && *first == NO_ERROR) {
      EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
      EXPECT_EQ(DosFindClose(h), NO_ERROR);
    }
    return names;
  }
};

using NameList = std::vector<std::string>;

// A plain FILE_ bit lets entries with that attribute in beside the normal ones, while a MUST_HAVE_
// bit drops entries without it. FILE_HIDDEN thus adds hid.txt to file.txt and ro.txt, whereas the
// row with MUST_HAVE_HIDDEN and MUST_HAVE_DIRECTORY leaves Sub2 alone. Read-only files need no bit
// to appear. Names sort without regard to case: sub1, Sub2, sys3.
TEST_F(FindTest, AttributeRulesAndPatterns) {
  struct Case {
    const char* pattern;
    ULONG attributes;
    NameList expected;
  } cases[] = {
      {"C:\\DIR\\*", MUST_HAVE_DIRECTORY | FILE_DIRECTORY, {".", "..", "sub1"}},
      {"C:\\DIR\\*", FILE_NORMAL, {"file.txt", "ro.txt"}},
      {"C:\\DIR\\*", FILE_HIDDEN, {"file.txt", "hid.txt", "ro.txt"}},
      {"C:\\DIR\\*", FILE_DIRECTORY, {".", "..", "file.txt", "ro.txt", "sub1"}},
      {"C:\\DIR\\*.*",
       FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM,
       {".", "..", "file.txt", "hid.txt", "ro.txt", "sub1", "Sub2", "sys3"}},
      {"C:\\DIR\\*", MUST_HAVE_DIRECTORY | MUST_HAVE_HIDDEN | FILE_DIRECTORY | FILE_HIDDEN, {"Sub2"}},
      {"C:\\DIR\\*", MUST_HAVE_READONLY, {"ro.txt"}},
      {"c:\\dir\\*.TXT", FILE_NORMAL, {"file.txt", "ro.txt"}},
      {"C:\\DIR\\SUB?", FILE_DIRECTORY | FILE_HIDDEN, {"sub1", "Sub2"}},
      {"C:\\DIR\\FILE.TXT", FILE_NORMAL, {"file.txt"}},
      {"C:\\DIR\\sub1.*", FILE_DIRECTORY, {"sub1"}},
      // Only below a drive's root do "." and ".." appear.
      {"C:\\*", MUST_HAVE_DIRECTORY | FILE_DIRECTORY, {"DIR"}},
      {"C:\\DIR\\SUB1\\*", MUST_HAVE_DIRECTORY | FILE_DIRECTORY, {".", ".."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " 0x" << std::hex << c.attributes);
    APIRET first;
    // Names fills first, so the return code can be checked only after this line.
    EXPECT_EQ(Names(c.pattern, c.attributes, &first), c.expected);
    EXPECT_EQ(first, NO_ERROR);
  }
}

// Tells apart a pattern without matches in an existing directory, a missing directory and an
// unknown drive, which give three different return codes.
TEST_F(FindTest, NothingFoundAndMissingDirectories) {
  APIRET first;
  EXPECT_TRUE(Names("C:\\DIR\\*.XYZ", FILE_NORMAL, &first).empty());
  EXPECT_EQ(first, ERROR_NO_MORE_FILES);
  EXPECT_TRUE(Names("C:\\NODIR\\*", FILE_DIRECTORY, &first).empty());
  EXPECT_EQ(first, ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(Names("Q:\\*", FILE_DIRECTORY, &first).empty());
  EXPECT_EQ(first, ERROR_INVALID_DRIVE);
  // A root that holds only files yields no directory at all.
  EXPECT_TRUE(Names("D:\\*", MUST_HAVE_DIRECTORY | FILE_DIRECTORY, &first).empty());
  EXPECT_EQ(first, ERROR_NO_MORE_FILES);
}

TEST_F(FindTest, SeveralEntriesPerCallArePackedAndLinked) {
  alignas(4) char buffer[2048];
  HDIR h = HDIR_CREATE;
  // Far more than the five matches, so the count returned is set by the directory and not by the
  // request.
  ULONG count = 100;
  ASSERT_EQ(DosFindFirst("C:\\DIR\\*", &h, FILE_NORMAL | FILE_DIRECTORY, buffer, sizeof buffer, &count, FIL_STANDARD),
            NO_ERROR);
  ASSERT_EQ(count, 5u);
  NameList names;
  size_t at = 0;
  for (ULONG i = 0; i < count; ++i) {
    FILEFINDBUF3 entry;
    // A record with a short name takes less room than a whole FILEFINDBUF3. Copying at most what
    // is left of the buffer keeps the read inside its 2048 bytes.
    std::memcpy(&entry, buffer + at, std::min(sizeof entry, sizeof buffer - at));
    names.emplace_back(entry.achName, entry.cchName);
    if (names.back() == "file.txt") {
      EXPECT_EQ(entry.cbFile, 5u);
    }
    if (i + 1 < count) {
      EXPECT_NE(entry.oNextEntryOffset, 0u);
      EXPECT_EQ((at + entry.oNextEntryOffset) % 4, 0u);
      // The next record may start only after this name and its closing zero: for ro.txt at least 7
      // bytes past the start of achName.
      EXPECT_GE(entry.oNextEntryOffset, offsetof(FILEFINDBUF3, achName) + entry.cchName + 1);
      at += entry.oNextEntryOffset;
    } else {
      EXPECT_EQ(entry.oNextEntryOffset, 0u);
    }
  }
  EXPECT_EQ(names, (NameList{".", "..", "file.txt", "ro.txt", "sub1"}));
  count = 100;
  // Running out of entries does not end the handle: it closes normally once, and only then counts
  // as invalid.
  EXPECT_EQ(DosFindNext(h, buffer, sizeof buffer, &count), ERROR_NO_MORE_FILES);
  EXPECT_EQ(DosFindClose(h), NO_ERROR);
  EXPECT_EQ(DosFindClose(h), ERROR_INVALID_HANDLE);
  count = 1;
  EXPECT_EQ(DosFindNext(h, buffer, sizeof buffer, &count), ERROR_INVALID_HANDLE);

  // A buffer too small for the first entry.
  h = HDIR_CREATE;
  count = 1;
  // The size passed is 30 although the array is larger, so the call has to go by its argument.
  EXPECT_EQ(DosFindFirst("C:\\DIR\\file.txt", &h, FILE_NORMAL, buffer, 30, &count, FIL_STANDARD),
            ERROR_BUFFER_OVERFLOW);
  // Two searches at once keep their own places.
  HDIR a = HDIR_CREATE, b = HDIR_CREATE;
  FILEFINDBUF3 fa, fb;
  ULONG ca = 1, cb = 1;
  ASSERT_EQ(DosFindFirst("C:\\DIR\\*", &a, FILE_NORMAL, &fa, sizeof fa, &ca, FIL_STANDARD), NO_ERROR);
  ASSERT_EQ(DosFindFirst("C:\\DIR\\*", &b, FILE_NORMAL, &fb, sizeof fb, &cb, FIL_STANDARD), NO_ERROR);
  EXPECT_NE(a, b);
  ca = 1;
  // Advances the first search only; fb still holds the first match of the second.
  ASSERT_EQ(DosFindNext(a, &fa, sizeof fa, &ca), NO_ERROR);
  EXPECT_STREQ(fa.achName, "ro.txt");
  EXPECT_STREQ(fb.achName, "file.txt");
  DosFindClose(a);
  DosFindClose(b);
}

}  // namespace
}  // namespace os2test
