// Files: DosOpen and friends, attributes and times, read-only files, DosCopy, DosDelete.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "os2/bsedos.h"
#include "os2/crt.h"
#include "tests/os2/system_fixture.h"

namespace os2test {
namespace {

// Checks the emulated OS/2 file calls, and the C run-time calls beside them, against real files on
// the host. A test usually places files with WriteHost, acts on them through OS/2 paths in varying
// case, then compares the return code, the queried status and the bytes left on the host. Query
// and SetAttributes carry the status record between steps, while Date, Time and Same build and
// compare its stamps. Several tests close and reopen the system to see what was saved, and the
// last one creates files from many threads at once.
constexpr ULONG OpenForReading = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE;
constexpr ULONG OpenForWriting = OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE;
constexpr ULONG ReadWrite = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE;

// The year is stored as an offset from 1980, so 2001 becomes 21. A year before 1980 has no
// representation here.
FDATE Date(int year, int month, int day) {
  FDATE d{};
  d.year = static_cast<USHORT>(year - 1980);
  d.month = static_cast<USHORT>(month);
  d.day = static_cast<USHORT>(day);
  return d;
}
// Seconds are stored in steps of two: 58 becomes 29, and an odd second would be rounded down. The
// tests use even seconds so that a stamp compares equal after the round trip.
FTIME Time(int hours, int minutes, int seconds) {
  FTIME t{};
  t.hours = static_cast<USHORT>(hours);
  t.minutes = static_cast<USHORT>(minutes);
  t.twosecs = static_cast<USHORT>(seconds / 2);
  return t;
}
bool Same(FDATE a, FDATE b) { return a.year == b.year && a.month == b.month && a.day == b.day; }
bool Same(FTIME a, FTIME b) { return a.hours == b.hours && a.minutes == b.minutes && a.twosecs == b.twosecs; }

class FileTest : public SystemFixture {
 protected:
  // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. After
  // a failed query the test goes on with whatever the record then holds, and the path in the
  // message tells which call it was.
  FILESTATUS3 Query(const char* path) {
    FILESTATUS3 s{};
    EXPECT_EQ(DosQueryPathInfo(path, FIL_STANDARD, &s, sizeof s), NO_ERROR) << path;
    return s;
  }
  // Reads the whole record first and changes only the attributes, so the dates and times are
  // written back as they were. A failed ASSERT leaves only this helper; the calling test goes on.
  void SetAttributes(const char* path, ULONG attributes) {
    FILESTATUS3 s = Query(path);
    s.attrFile = attributes;
    ASSERT_EQ(DosSetPathInfo(path, FIL_STANDARD, &s, sizeof s, 0), NO_ERROR);
  }
};

TEST_F(FileTest, OpenActionsAndTheirResults) {
  WriteHost("C/EXISTS.TXT", "old");
  // The rows run in order on one system, so a row sees what earlier ones left. EXISTS.TXT must be
  // opened and refused before the row that truncates it, and NEW.TXT is created by its own row.
  struct Case {
    const char* path;
    ULONG flags;
    APIRET rc;
    ULONG action;
  } cases[] = {
      {"C:\\EXISTS.TXT", OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, NO_ERROR, FILE_EXISTED},
      {"C:\\EXISTS.TXT", OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, ERROR_OPEN_FAILED, 0},
      {"C:\\MISSING.TXT", OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, ERROR_OPEN_FAILED, 0},
      {"C:\\NODIR\\MISSING.TXT", OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, ERROR_PATH_NOT_FOUND, 0},
      {"C:\\NEW.TXT", OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, NO_ERROR, FILE_CREATED},
      {"C:\\EXISTS.TXT", OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, NO_ERROR, FILE_TRUNCATED},
      {"C:\\", OPEN_ACTION_OPEN_IF_EXISTS, ERROR_ACCESS_DENIED, 0},
      {"Q:\\X", OPEN_ACTION_OPEN_IF_EXISTS, ERROR_INVALID_DRIVE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HFILE h = 0;
    ULONG action = 0;
    // Fatal on a mismatch, because the handle and the action are only used below when the open
    // succeeded as expected.
    ASSERT_EQ(DosOpen(c.path, &h, &action, 0, FILE_NORMAL, c.flags, ReadWrite, nullptr), c.rc);
    if (c.rc == NO_ERROR) {
      EXPECT_EQ(action, c.action);
      EXPECT_EQ(DosClose(h), NO_ERROR);
    }
  }
  EXPECT_EQ(ReadHost("C/EXISTS.TXT"), "");  // replaced
  HFILE h;
  ULONG action;
  EXPECT_EQ(DosOpen("C:\\EXISTS.TXT", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY, nullptr),
            ERROR_INVALID_PARAMETER)
      << "a sharing mode is required";
}

TEST_F(FileTest, WriteSeekAndReadBack) {
  HFILE h;
  ULONG action, n, position;
  ASSERT_EQ(DosOpen("C:\\DATA.BIN", &h, &action, 0, FILE_NORMAL,
                    OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS, ReadWrite, nullptr),
            NO_ERROR);
  ASSERT_EQ(DosWrite(h, "0123456789", 10, &n), NO_ERROR);
  EXPECT_EQ(n, 10u);
  // Moving past the end is allowed and does not lengthen the file: the next seek, 4 back from the
  // end, lands on 10 - 4 = 6 and not on 29.
  ASSERT_EQ(DosSetFilePtr(h, 33, FILE_BEGIN, &position), NO_ERROR);
  EXPECT_EQ(position, 33u);
  ASSERT_EQ(DosSetFilePtr(h, -4, FILE_END, &position), NO_ERROR);
  EXPECT_EQ(position, 6u);
  char buffer[16] = {};
  // Sixteen bytes are asked for and four are left, so the read succeeds with n = 4 and the
  // position moves to 10.
  ASSERT_EQ(DosRead(h, buffer, sizeof buffer, &n), NO_ERROR);
  EXPECT_EQ(std::string(buffer, n), "6789");
  ASSERT_EQ(DosSetFilePtr(h, -2, FILE_CURRENT, &position), NO_ERROR);
  EXPECT_EQ(position, 8u);
  // From position 8 this would land on -1, which is refused. The read that follows must still
  // start at 8.
  EXPECT_EQ(DosSetFilePtr(h, -9, FILE_CURRENT, &position), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(DosRead(h, buffer, sizeof buffer, &n), NO_ERROR);
  EXPECT_EQ(std::string(buffer, n), "89") << "a failed seek leaves the position alone";
  // Reading at the end of the file is a success with a count of zero, not an error.
  EXPECT_EQ(DosRead(h, buffer, sizeof buffer, &n), NO_ERROR);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(DosClose(h), NO_ERROR);
  EXPECT_EQ(DosClose(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosRead(h, buffer, 1, &n), ERROR_INVALID_HANDLE);
}

TEST_F(FileTest, AttributesAndTimesRoundTripAndPersist) {
  WriteHost("C/FILE.TXT", "data");
  fs::create_directories(Host("C/DIR"));
  FILESTATUS3 s = Query("C:\\FILE.TXT");
  EXPECT_EQ(s.attrFile, ULONG(FILE_ARCHIVED));
  EXPECT_EQ(s.cbFile, 4u);
  EXPECT_EQ(Query("C:\\DIR").attrFile, ULONG(FILE_DIRECTORY));

  // The three stamps all differ, so a mix-up of creation, last access and last write would show.
  s.fdateCreation = Date(2001, 2, 3);
  s.ftimeCreation = Time(4, 5, 6);
  s.fdateLastAccess = Date(2002, 3, 4);
  s.ftimeLastAccess = Time(5, 6, 8);
  s.fdateLastWrite = Date(2003, 12, 31);
  s.ftimeLastWrite = Time(23, 59, 58);
  s.attrFile = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM;
  ASSERT_EQ(DosSetPathInfo("c:\\file.txt", FIL_STANDARD, &s, sizeof s, 0), NO_ERROR);
  SetAttributes("C:\\DIR", FILE_HIDDEN);

  // The first pass sees the values as they were set. The system is closed and opened at the end of
  // each pass, so the second sees only what was saved, and the checks after the loop again have an
  // open system.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "as set" : "after the system was opened again");
    FILESTATUS3 q = Query("C:\\FILE.TXT");
    EXPECT_TRUE(Same(q.fdateCreation, Date(2001, 2, 3)) && Same(q.ftimeCreation, Time(4, 5, 6)));
    EXPECT_TRUE(Same(q.fdateLastAccess, Date(2002, 3, 4)) && Same(q.ftimeLastAccess, Time(5, 6, 8)));
    EXPECT_TRUE(Same(q.fdateLastWrite, Date(2003, 12, 31)) && Same(q.ftimeLastWrite, Time(23, 59, 58)));
    EXPECT_EQ(q.attrFile, ULONG(FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM));
    // Only the hidden attribute was given to the directory; the directory bit is reported in
    // addition.
    EXPECT_EQ(Query("C:\\DIR").attrFile, ULONG(FILE_DIRECTORY | FILE_HIDDEN));
    os2::emu::CloseSystem();
    ASSERT_TRUE(os2::emu::OpenSystem(Root()));
  }

  // Zero dates and times leave the stamps alone; attribute 0 clears even the archive bit.
  FILESTATUS3 change{};
  ASSERT_EQ(DosSetPathInfo("C:\\FILE.TXT", FIL_STANDARD, &change, sizeof change, 0), NO_ERROR);
  FILESTATUS3 q = Query("C:\\FILE.TXT");
  EXPECT_EQ(q.attrFile, 0u);
  EXPECT_TRUE(Same(q.fdateLastWrite, Date(2003, 12, 31)));
  EXPECT_TRUE(Same(q.fdateCreation, Date(2001, 2, 3)));
}

// The attributes the host cannot keep are filed under the upper-case path, whatever case the
// file is stored in, and found again from any spelling of it; clearing them takes the line out.
TEST_F(FileTest, KeptAttributesOfAMixedCaseFileAreFiledUpperCaseAndFoundFromAnySpelling) {
  WriteHost("C/Mixed.Txt", "data");
  SetAttributes("c:\\MIXED.txt", FILE_HIDDEN | FILE_ARCHIVED);
  // 0x22 is archived (0x20) plus hidden (0x02). The table lies beside the directory that holds the
  // drives, hence the step up with \"..\".
  EXPECT_NE(ReadHost("../attributes").find("C:\\MIXED.TXT = 0x22"), std::string::npos);
  // Reopening makes the next query depend on the saved table and not on anything held in memory.
  os2::emu::CloseSystem();
  ASSERT_TRUE(os2::emu::OpenSystem(Root()));
  EXPECT_EQ(Query("C:\\mixed.TXT").attrFile, ULONG(FILE_HIDDEN | FILE_ARCHIVED));
  SetAttributes("C:\\Mixed.Txt", FILE_ARCHIVED);  // what the host keeps by itself: no line
  EXPECT_EQ(ReadHost("../attributes").find("MIXED"), std::string::npos);
  EXPECT_EQ(Query("C:\\MIXED.TXT").attrFile, ULONG(FILE_ARCHIVED));
}

TEST_F(FileTest, InformationLevelsAndBufferSizes) {
  WriteHost("C/OS2/Some File.txt", "x");
  FILESTATUS3 s;
  // One byte less than the record is already too small.
  EXPECT_EQ(DosQueryPathInfo("C:\\OS2\\SOME FILE.TXT", FIL_STANDARD, &s, sizeof s - 1), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQueryPathInfo("C:\\OS2\\SOME FILE.TXT", 7, &s, sizeof s), ERROR_INVALID_LEVEL);
  // A missing last component and a missing directory on the way give different codes; the next
  // line has the second case.
  EXPECT_EQ(DosQueryPathInfo("C:\\OS2\\NONE.TXT", FIL_STANDARD, &s, sizeof s), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosQueryPathInfo("C:\\NONE\\NONE.TXT", FIL_STANDARD, &s, sizeof s), ERROR_PATH_NOT_FOUND);
  char full[CCHMAXPATH];
  ASSERT_EQ(DosQueryPathInfo("c:\\os2\\..\\os2\\some file.txt", FIL_QUERYFULLNAME, full, sizeof full), NO_ERROR);
  // The full name has the \"..\" folded away, the drive letter in upper case and the file name
  // spelled as the host stores it, not as the caller typed it.
  EXPECT_STREQ(full, "C:\\OS2\\Some File.txt");
  EXPECT_EQ(DosQueryPathInfo("C:\\OS2\\SOME FILE.TXT", FIL_QUERYFULLNAME, full, 5), ERROR_BUFFER_OVERFLOW);
}

TEST_F(FileTest, ReadOnlyFilesAreRefusedForWritingAndDeletingButRead) {
  WriteHost("C/RO.TXT", "keep");
  SetAttributes("C:\\RO.TXT", FILE_READONLY | FILE_ARCHIVED);
  HFILE h;
  ULONG action;
  EXPECT_EQ(DosOpen("C:\\RO.TXT", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, OpenForWriting, nullptr),
            ERROR_ACCESS_DENIED);
  // Replacing would truncate the file, so the refusal has to come before its content is touched;
  // the final read of \"keep\" checks that.
  EXPECT_EQ(DosOpen("C:\\RO.TXT", &h, &action, 0, 0, OPEN_ACTION_REPLACE_IF_EXISTS, ReadWrite, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosDelete("C:\\RO.TXT"), ERROR_ACCESS_DENIED);
  errno = 0;
  EXPECT_EQ(crt::fopen("C:\\RO.TXT", "wb"), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(crt::fopen("C:\\RO.TXT", "a"), nullptr);
  EXPECT_EQ(crt::fopen("C:\\RO.TXT", "r+b"), nullptr);
  EXPECT_EQ(crt::open("C:\\RO.TXT", O_WRONLY | O_TRUNC | O_BINARY), -1);
  EXPECT_EQ(crt::remove("C:\\RO.TXT"), -1);
  EXPECT_EQ(errno, EACCES);
  // Mode 2 asks for write permission and mode 4 for read permission, so only the second succeeds.
  EXPECT_EQ(crt::access("C:\\RO.TXT", 2), -1);
  EXPECT_EQ(crt::access("C:\\RO.TXT", 4), 0);
  ASSERT_EQ(DosOpen("C:\\RO.TXT", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, OpenForReading, nullptr), NO_ERROR);
  DosClose(h);
  EXPECT_EQ(ReadHost("C/RO.TXT"), "keep");

  // Clearing the attribute, as the extraction does, makes the file replaceable.
  SetAttributes("C:\\RO.TXT", FILE_NORMAL);
  EXPECT_EQ(crt::remove("C:\\RO.TXT"), 0);
  EXPECT_FALSE(fs::exists(Host("C/RO.TXT")));

  // A file created read-only can be written through the handle that created it.
  ULONG n;
  // The read-only attribute governs later opens and deletions, not the handle that made the file.
  // The archive bit is added on creation, as the query below shows.
  ASSERT_EQ(DosOpen("C:\\NEWRO.TXT", &h, &action, 0, FILE_READONLY, OPEN_ACTION_CREATE_IF_NEW, OpenForWriting, nullptr),
            NO_ERROR);
  EXPECT_EQ(DosWrite(h, "abc", 3, &n), NO_ERROR);
  DosClose(h);
  EXPECT_EQ(Query("C:\\NEWRO.TXT").attrFile, ULONG(FILE_READONLY | FILE_ARCHIVED));
  EXPECT_EQ(DosDelete("C:\\NEWRO.TXT"), ERROR_ACCESS_DENIED);
}

TEST_F(FileTest, DeleteRefusesDirectoriesMissingFilesAndFilesOpenInTheProcess) {
  WriteHost("C/OPEN.TXT", "x");
  fs::create_directories(Host("C/SUB"));
  HFILE h;
  ULONG action;
  ASSERT_EQ(DosOpen("C:\\OPEN.TXT", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, OpenForReading, nullptr), NO_ERROR);
  // The handle is read-only and denies nothing to others, yet an open file can be neither deleted
  // nor have its status set.
  EXPECT_EQ(DosDelete("C:\\OPEN.TXT"), ERROR_SHARING_VIOLATION);
  FILESTATUS3 s{};
  EXPECT_EQ(DosSetPathInfo("C:\\OPEN.TXT", FIL_STANDARD, &s, sizeof s, 0), ERROR_SHARING_VIOLATION);
  DosClose(h);
  EXPECT_EQ(DosDelete("C:\\OPEN.TXT"), NO_ERROR);
  // The same call again now finds the directory but no file, unlike the next line, where the
  // directory is missing too.
  EXPECT_EQ(DosDelete("C:\\OPEN.TXT"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosDelete("C:\\NODIR\\OPEN.TXT"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosDelete("C:\\SUB"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(crt::remove("C:\\SUB"), -1);
  EXPECT_TRUE(fs::is_directory(Host("C/SUB")));
}

// The process's open files are known by path as long as one of their handles is open, and a
// handle number given out again names only its new file.
TEST_F(FileTest, AFileCountsAsOpenWhileAnyHandleIsOpenAndAReusedHandleNamesItsNewFile) {
  WriteHost("C/FIRST.TXT", "1");
  WriteHost("C/SECOND.TXT", "2");
  HFILE one, two, other;
  ULONG action;
  ASSERT_EQ(DosOpen("C:\\FIRST.TXT", &one, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, OpenForReading, nullptr),
            NO_ERROR);
  // Opened under another spelling, this must still count as a second handle to the same file.
  ASSERT_EQ(DosOpen("c:\\first.txt", &two, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, OpenForReading, nullptr),
            NO_ERROR);
  DosClose(one);
  EXPECT_EQ(DosDelete("C:\\FIRST.TXT"), ERROR_SHARING_VIOLATION);
  DosClose(two);
  ASSERT_EQ(DosOpen("C:\\SECOND.TXT", &other, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, OpenForReading, nullptr),
            NO_ERROR);
  EXPECT_EQ(other, one);  // the host hands out the lowest free descriptor again
  FILESTATUS3 s{};
  // Fetches the real status to write back, so the set call below changes nothing. Its success
  // shows that FIRST.TXT no longer counts as open, although its old handle number is in use again
  // for SECOND.TXT.
  ASSERT_EQ(DosQueryPathInfo("C:\\FIRST.TXT", FIL_STANDARD, &s, sizeof s), NO_ERROR);
  EXPECT_EQ(DosSetPathInfo("C:\\FIRST.TXT", FIL_STANDARD, &s, sizeof s, 0), NO_ERROR);
  EXPECT_EQ(DosDelete("C:\\FIRST.TXT"), NO_ERROR);
  EXPECT_EQ(DosDelete("C:\\SECOND.TXT"), ERROR_SHARING_VIOLATION);
  DosClose(other);
  EXPECT_EQ(DosDelete("C:\\SECOND.TXT"), NO_ERROR);
}

TEST_F(FileTest, CopyReplacesOnlyWithExistingOption) {
  struct Case {
    const char* name;
    const char* targetBefore;  // null: no target
    bool targetReadOnly;
    ULONG option;
    APIRET rc;
    const char* targetAfter;
  } cases[] = {
      {"new target", nullptr, false, 0, NO_ERROR, "source"},
      {"existing target", "old", false, 0, ERROR_ACCESS_DENIED, "old"},
      {"existing target replaced", "old", false, DCPY_EXISTING, NO_ERROR, "source"},
      {"read-only target", "old", true, DCPY_EXISTING, ERROR_ACCESS_DENIED, "old"},
      {"appended", "old", false, DCPY_APPEND, NO_ERROR, "oldsource"},
  };
  WriteHost("C/CONFIG.SYS", "source");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FILESTATUS3 existing;
    // Calls the API directly because a missing target is normal here, and Query would report it as
    // a failure. Removing the leftover makes each row start from its own target state.
    if (DosQueryPathInfo("C:\\CONFIG.GWQ", FIL_STANDARD, &existing, sizeof existing) == NO_ERROR) {
      // The read-only row leaves a target that DosDelete would refuse, so its attributes are
      // cleared first.
      SetAttributes("C:\\CONFIG.GWQ", FILE_NORMAL);
      ASSERT_EQ(DosDelete("C:\\CONFIG.GWQ"), NO_ERROR);
    }
    // The target is stored in lower case while the copy names it in upper case, so the existing
    // file has to be found regardless of case.
    if (c.targetBefore) WriteHost("C/config.gwq", c.targetBefore);
    if (c.targetReadOnly) SetAttributes("C:\\CONFIG.GWQ", FILE_READONLY);
    EXPECT_EQ(DosCopy("C:\\CONFIG.SYS", "C:\\CONFIG.GWQ", c.option), c.rc);
    // The host name may be spelled config.gwq or CONFIG.GWQ depending on the row, so the emulation
    // is asked where the file is.
    os2::emu::ResolvedPath r;
    ASSERT_EQ(os2::emu::ResolveOs2Path("C:\\CONFIG.GWQ", r), NO_ERROR);
    std::ifstream in(r.host, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, c.targetAfter);
  }
  EXPECT_EQ(DosCopy("C:\\NONE.SYS", "C:\\X.SYS", 0), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosCopy("C:\\CONFIG.SYS", "C:\\NODIR\\X.SYS", 0), ERROR_PATH_NOT_FOUND);
}

TEST_F(FileTest, MoveRenamesAFileWithinItsDriveOnly) {
  WriteHost("C/CONFIG.SYS", "config");
  WriteHost("C/OTHER.SYS", "other");
  WriteHost("C/DIR/X.TXT", "x");
  // Every row must fail and leave CONFIG.SYS in place, since the next rows and the successful move
  // below use it. The existing target is given in lower case and must still be matched to
  // OTHER.SYS.
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    APIRET rc;
  } cases[] = {
      {"missing source", "C:\\NONE.SYS", "C:\\X.SYS", ERROR_FILE_NOT_FOUND},
      {"existing target", "C:\\CONFIG.SYS", "C:\\other.sys", ERROR_ACCESS_DENIED},
      {"other drive", "C:\\CONFIG.SYS", "D:\\CONFIG.SYS", ERROR_NOT_SAME_DEVICE},
      {"missing target directory", "C:\\CONFIG.SYS", "C:\\NODIR\\X.SYS", ERROR_PATH_NOT_FOUND},
      {"directory", "C:\\DIR", "C:\\DIR2", ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosMove(c.from, c.to), c.rc);
  }
  EXPECT_EQ(ReadHost("C/CONFIG.SYS"), "config");

  SetAttributes("C:\\CONFIG.SYS", FILE_HIDDEN | FILE_ARCHIVED);
  ASSERT_EQ(DosMove("C:\\config.sys", "C:\\CONFIG.$$O"), NO_ERROR);
  EXPECT_EQ(ReadHost("C/CONFIG.$$O"), "config");
  FILESTATUS3 s{};
  EXPECT_EQ(DosQueryPathInfo("C:\\CONFIG.SYS", FIL_STANDARD, &s, sizeof s), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Query("C:\\CONFIG.$$O").attrFile, ULONG(FILE_HIDDEN | FILE_ARCHIVED));
  // A change of case only is a rename of the entry itself.
  ASSERT_EQ(DosMove("C:\\CONFIG.$$O", "C:\\config.$$o"), NO_ERROR);
  // Read by its exact new spelling. The target name already matched the source itself, which must
  // not be refused as an existing target.
  EXPECT_EQ(ReadHost("C/config.$$o"), "config");

  HFILE h = 0;
  ULONG action = 0;
  ASSERT_EQ(DosOpen("C:\\OTHER.SYS", &h, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS, OpenForReading, nullptr),
            NO_ERROR);
  EXPECT_EQ(DosMove("C:\\OTHER.SYS", "C:\\MOVED.SYS"), ERROR_SHARING_VIOLATION);
  DosClose(h);
}

TEST_F(FileTest, CopyKeepsTimesAndAttributesAndCopiesTrees) {
  WriteHost("C/SRC/A.TXT", "a");
  WriteHost("C/SRC/SUB/B.TXT", "bb");
  FILESTATUS3 s = Query("C:\\SRC\\A.TXT");
  // A date long past, so a copy stamped with the current time would not pass.
  s.fdateLastWrite = Date(1999, 9, 9);
  s.ftimeLastWrite = Time(9, 9, 8);
  s.attrFile = FILE_HIDDEN | FILE_ARCHIVED;
  ASSERT_EQ(DosSetPathInfo("C:\\SRC\\A.TXT", FIL_STANDARD, &s, sizeof s, 0), NO_ERROR);
  // Unlike DosMove, a copy may cross drives and take a directory. DEST does not exist beforehand
  // and is made along with SUB.
  ASSERT_EQ(DosCopy("C:\\SRC", "D:\\DEST", 0), NO_ERROR);
  EXPECT_EQ(ReadHost("D/DEST/SUB/B.TXT"), "bb");
  FILESTATUS3 q = Query("D:\\DEST\\A.TXT");
  EXPECT_TRUE(Same(q.fdateLastWrite, Date(1999, 9, 9)) && Same(q.ftimeLastWrite, Time(9, 9, 8)));
  EXPECT_EQ(q.attrFile, ULONG(FILE_HIDDEN | FILE_ARCHIVED));
}

}  // namespace
}  // namespace os2test

namespace os2test {
namespace {

TEST_F(FileTest, ThreadsCreatingInOneDirectoryAllFindTheirFiles) {
  ASSERT_EQ(DosCreateDir("C:\\SHARED", nullptr), NO_ERROR);
  std::vector<std::thread> threads;
  // Shared by all the threads, hence atomic. They only count here, and the total is checked once
  // they have been joined.
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 100; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "C:\\Shared\\File%d_%03d.Txt", t, i);
        FILE* f = crt::fopen(name, "wb");
        if (!f) {
          ++failures;
          continue;
        }
        // The file's own name serves as content, so its size cannot be zero. The stream is closed
        // before the check because buffered bytes might not have reached the file yet.
        std::fputs(name, f);
        std::fclose(f);
        // Looks the new file up under a different case while other threads are still adding
        // entries to the same directory. A file that is not found, or found empty, counts as a
        // failure.
        std::snprintf(name, sizeof name, "c:\\SHARED\\FILE%d_%03d.TXT", t, i);
        crt::StatInfo s;
        if (crt::stat(name, &s) != 0 || s.size == 0) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  HDIR h = HDIR_CREATE;
  std::vector<char> buffer(64 * 1024);
  // On input count is the most entries wanted, on return the number delivered, so it is set to
  // 10000 again before each further call.
  ULONG count = 10000, total = 0;
  APIRET rc = DosFindFirst("C:\\SHARED\\*.TXT", &h, FILE_NORMAL, buffer.data(), buffer.size(), &count, FIL_STANDARD);
  while (rc == NO_ERROR) {
    total += count;
    count = 10000;
    rc = DosFindNext(h, buffer.data(), buffer.size(), &count);
  }
  DosFindClose(h);
  // 8 threads with 100 files each; the thread and loop numbers in the names keep them distinct.
  EXPECT_EQ(total, 800u);
}

}  // namespace
}  // namespace os2test
