// OS/2 path resolution: case, "..", drives, relative forms, refused names.
#include <fcntl.h>
#include <sys/stat.h>

#include "os2/bsedos.h"
#include "tests/os2/system_fixture.h"

namespace os2test {
namespace {

class PathTest : public SystemFixture {
 protected:
  // The base SetUp comes first because Host and WriteHost build on the root directory it creates.
  // The mixed-case names let a test tell whether a result took its spelling from the disk or from
  // the query.
  void SetUp() override {
    SystemFixture::SetUp();
    WriteHost("C/OS2/DLL/Foo.Dll", "x");
    fs::create_directories(Host("C/Mixed Case"));
    fs::create_directories(Host("D/Data"));
  }
};

struct Case {
  const char* path;
  APIRET rc;
  const char* os2Path;  // when rc is NO_ERROR
  bool exists;
};

TEST_F(PathTest, ResolvesFromTheRootOfTheCurrentDrive) {
  const std::string longName(256, 'a');
  // Four steps up from the two levels of C:\OS2\DLL stop at the root instead of failing. Trailing
  // dots are dropped, so Foo.Dll... finds Foo.Dll, while ... alone is refused. A trailing
  // backslash is accepted behind a directory but not behind a file. A missing last name still
  // resolves, with exists false, but a missing directory before it is an error. A bad character
  // wins over a missing directory, as in A?B\C.
  const Case cases[] = {
      {"C:\\OS2\\DLL\\FOO.DLL", NO_ERROR, "C:\\OS2\\DLL\\Foo.Dll", true},
      {"c:\\os2\\dll\\foo.dll", NO_ERROR, "C:\\OS2\\DLL\\Foo.Dll", true},
      {"C:/OS2/DLL/foo.DLL", NO_ERROR, "C:\\OS2\\DLL\\Foo.Dll", true},
      {"C:\\OS2\\..\\os2\\.\\DLL\\\\FOO.DLL", NO_ERROR, "C:\\OS2\\DLL\\Foo.Dll", true},
      {"C:\\..\\..\\OS2", NO_ERROR, "C:\\OS2", true},
      {"C:\\OS2\\DLL\\..\\..\\..\\..", NO_ERROR, "C:\\", true},
      {"C:\\mixed case\\", NO_ERROR, "C:\\Mixed Case", true},
      {"C:\\OS2\\DLL\\Foo.Dll...", NO_ERROR, "C:\\OS2\\DLL\\Foo.Dll", true},
      {"C:\\os2\\NewFile.Txt", NO_ERROR, "C:\\OS2\\NewFile.Txt", false},
      {"OS2\\DLL", NO_ERROR, "C:\\OS2\\DLL", true},
      {"\\OS2", NO_ERROR, "C:\\OS2", true},
      {"d:data", NO_ERROR, "D:\\Data", true},
      {"C:\\NOPE\\X.TXT", ERROR_PATH_NOT_FOUND, nullptr, false},
      {"C:\\OS2\\DLL\\FOO.DLL\\X", ERROR_PATH_NOT_FOUND, nullptr, false},
      {"C:\\OS2\\DLL\\FOO.DLL\\", ERROR_PATH_NOT_FOUND, nullptr, false},
      {"E:\\X", ERROR_INVALID_DRIVE, nullptr, false},
      {"1:\\X", ERROR_INVALID_DRIVE, nullptr, false},
      {"C:\\A<B", ERROR_INVALID_NAME, nullptr, false},
      {"C:\\A|B", ERROR_INVALID_NAME, nullptr, false},
      {"C:\\A\"B", ERROR_INVALID_NAME, nullptr, false},
      {"C:\\A:B", ERROR_INVALID_NAME, nullptr, false},
      {"C:\\A*B", ERROR_INVALID_NAME, nullptr, false},
      {"C:\\A?B\\C", ERROR_INVALID_NAME, nullptr, false},
      {"C:\\A\tB", ERROR_INVALID_NAME, nullptr, false},
      {"C:\\...", ERROR_INVALID_NAME, nullptr, false},
      {"\\\\SERVER\\SHARE\\X", ERROR_BAD_NETPATH, nullptr, false},
      {"", ERROR_PATH_NOT_FOUND, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    os2::emu::ResolvedPath r;
    ASSERT_EQ(os2::emu::ResolveOs2Path(c.path, r), c.rc);
    // Refused cases carry a null os2Path, which must not reach the string comparison below.
    if (c.rc != NO_ERROR) continue;
    EXPECT_EQ(r.os2Path, c.os2Path);
    EXPECT_EQ(r.exists, c.exists);
    // The host path lies inside the drive's directory, whatever ".." the path held.
    std::string driveDir = Host(std::string(1, r.os2Path[0])).string();
    // With position 0, rfind tests only the start of the host path, so D:\Data must begin with the
    // host directory of D.
    EXPECT_EQ(r.host.rfind(driveDir, 0), 0u) << r.host;
  }
  os2::emu::ResolvedPath r;
  EXPECT_EQ(os2::emu::ResolveOs2Path("C:\\" + longName, r), ERROR_FILENAME_EXCED_RANGE);
  // Each turn adds 9 characters, and 2 + 29 * 9 = 263 is the first length not below 262. The
  // single names have 8 characters, so it is the total length that is refused, and this wins over
  // the directories being missing.
  std::string deep = "C:";
  while (deep.size() < 262) deep += "\\abcdefgh";
  EXPECT_EQ(os2::emu::ResolveOs2Path(deep, r), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(PathTest, RelativeFormsFollowEachDrivesCurrentDirectory) {
  // Setting the directory of D does not make D the current drive, so the cases without a drive
  // letter still resolve on C.
  ASSERT_EQ(DosSetCurrentDir("C:\\os2"), NO_ERROR);
  ASSERT_EQ(DosSetCurrentDir("D:\\DATA"), NO_ERROR);
  const Case cases[] = {
      {"DLL\\FOO.DLL", NO_ERROR, "C:\\OS2\\DLL\\Foo.Dll", true},
      {"..\\Mixed Case", NO_ERROR, "C:\\Mixed Case", true},
      {"C:..\\..\\..", NO_ERROR, "C:\\", true},
      {"\\OS2\\DLL", NO_ERROR, "C:\\OS2\\DLL", true},
      {"D:new.txt", NO_ERROR, "D:\\Data\\new.txt", false},
      {".", NO_ERROR, "C:\\OS2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    os2::emu::ResolvedPath r;
    ASSERT_EQ(os2::emu::ResolveOs2Path(c.path, r), c.rc);
    EXPECT_EQ(r.os2Path, c.os2Path);
    EXPECT_EQ(r.exists, c.exists);
  }
}

TEST_F(PathTest, NewEntriesKeepTheirCaseAndAreFoundInAnyCase) {
  HFILE h;
  ULONG action;
  ASSERT_EQ(DosOpen("C:\\os2\\NewFile.Txt", &h, &action, 0, FILE_NORMAL,
                    OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE,
                    nullptr),
            NO_ERROR);
  EXPECT_EQ(action, ULONG(FILE_CREATED));
  DosClose(h);
  EXPECT_TRUE(fs::exists(Host("C/OS2/NewFile.Txt")));
  // The same name in another case is the same file.
  EXPECT_EQ(DosOpen("C:\\OS2\\NEWFILE.TXT", &h, &action, 0, FILE_NORMAL,
                    OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE,
                    nullptr),
            ERROR_OPEN_FAILED);
  // The query differs in case from the name given at creation, and os2Path must return the
  // spelling used then.
  os2::emu::ResolvedPath r;
  ASSERT_EQ(os2::emu::ResolveOs2Path("c:\\OS2\\newfile.txt", r), NO_ERROR);
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.os2Path, "C:\\OS2\\NewFile.Txt");
}

TEST_F(PathTest, AChangeMadeOnTheHostIsSeenThroughTheDirectoryTimeStamp) {
  os2::emu::ResolvedPath r;
  // This lookup has to come before the host write. Without it no listing would be cached, and the
  // second lookup would prove nothing about refreshing one.
  ASSERT_EQ(os2::emu::ResolveOs2Path("C:\\OS2\\EXTERNAL.TXT", r), NO_ERROR);
  ASSERT_FALSE(r.exists);  // the listing of C:\OS2 is now cached
  WriteHost("C/OS2/external.txt", "x");
  // Give the directory a time stamp that surely differs from the cached one.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  // UTIME_OMIT leaves the access time alone, so only the modification time changes. Relying on the
  // write alone could fail where both fall within one tick of the file system's clock.
  ASSERT_EQ(::utimensat(AT_FDCWD, Host("C/OS2").c_str(), times, 0), 0);
  ASSERT_EQ(os2::emu::ResolveOs2Path("C:\\OS2\\EXTERNAL.TXT", r), NO_ERROR);
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.os2Path, "C:\\OS2\\external.txt");
}

}  // namespace
}  // namespace os2test
