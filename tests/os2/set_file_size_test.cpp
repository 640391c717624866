// DosSetFileSize: cuts and extends an open file; extending takes room on the drive.
#include "os2/bsedos.h"
#include "tests/os2/system_fixture.h"

namespace os2test {
namespace {

class SetFileSizeTest : public SystemFixture {
 protected:
  // The file must exist already, since OPEN_ACTION_FAIL_IF_NEW refuses to create it. A failed open
  // is recorded but does not end the test.
  HFILE OpenFile(const char* path, ULONG access) {
    HFILE file = 0;
    ULONG action = 0;
    EXPECT_EQ(DosOpen(path, &file, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                      access | OPEN_SHARE_DENYNONE, nullptr),
              static_cast<APIRET>(NO_ERROR));
    return file;
  }
};

TEST_F(SetFileSizeTest, CutsAndExtendsWithZeros) {
  WriteHost("D/a.txt", "0123456789");
  HFILE file = OpenFile("D:\\a.txt", OPEN_ACCESS_WRITEONLY);
  EXPECT_EQ(DosSetFileSize(file, 4), static_cast<APIRET>(NO_ERROR));
  // The host file is read while the handle is still open, so the new size must be there without a
  // close.
  EXPECT_EQ(ReadHost("D/a.txt"), "0123");
  EXPECT_EQ(DosSetFileSize(file, 6), static_cast<APIRET>(NO_ERROR));
  // The explicit length 6 keeps the two zero bytes, as a plain literal would end at the first one.
  EXPECT_EQ(ReadHost("D/a.txt"), std::string("0123\0\0", 6));
  EXPECT_EQ(DosClose(file), static_cast<APIRET>(NO_ERROR));
}

TEST_F(SetFileSizeTest, NeedsAWritableHandleAndRoomToGrow) {
  // Opens the system again with a fault entry for D, replacing the default set-up before any file
  // is written.
  Open("[system]\nboot = C\n[drives]\nC = host\nD = 100\n[faults]\nfill_after.D = 5\n");
  WriteHost("D/a.txt", "0123456789");
  HFILE reading = OpenFile("D:\\a.txt", OPEN_ACCESS_READONLY);
  EXPECT_EQ(DosSetFileSize(reading, 2), static_cast<APIRET>(ERROR_ACCESS_DENIED));
  DosClose(reading);
  HFILE writing = OpenFile("D:\\a.txt", OPEN_ACCESS_WRITEONLY);
  EXPECT_EQ(DosSetFileSize(writing, 2), static_cast<APIRET>(NO_ERROR));  // cutting takes no room
  EXPECT_EQ(DosSetFileSize(writing, 20), static_cast<APIRET>(ERROR_DISK_FULL));
  // The refused growth from 2 to 20 must leave no partly extended file behind.
  EXPECT_EQ(ReadHost("D/a.txt"), "01");
  DosClose(writing);
  EXPECT_EQ(DosSetFileSize(writing, 2), static_cast<APIRET>(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace os2test
