// The look-up cache behind OS/2 path resolution: what it learned of a directory (including
// that a name is missing) must follow the emulation's own creations, moves and deletions and
// the host's changes announced by the directory's time stamp, and it keeps only a few
// directories however many are looked into.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "os2/bsedos.h"
#include "os2/emu/internal.h"
#include "tests/os2/system_fixture.h"

namespace os2test {
namespace {

class PathCacheTest : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    fs::create_directories(Host("C/GWQ"));
    // A query's resolution serves the call after it for as long as the test takes: whether it
    // does must not depend on how the machine schedules the test.
    os2::emu::internal::SetQueriedResolutionLifetime(std::chrono::hours(1));
  }
  void TearDown() override {
    os2::emu::internal::SetQueriedResolutionLifetime(os2::emu::RecentQueryLifetime);
    SystemFixture::TearDown();
  }

  // Resolves path: "" when it does not resolve, "-" when the last component is missing, or the
  // full OS/2 path in its stored case.
  static std::string Found(const std::string& path) {
    os2::emu::ResolvedPath r;
    if (os2::emu::ResolveOs2Path(path, r) != NO_ERROR) return "";
    return r.exists ? r.os2Path : "-";
  }

  static APIRET Create(const char* path) {
    HFILE h;
    ULONG action;
    APIRET rc = DosOpen(path, &h, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                        OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, nullptr);
    if (rc == NO_ERROR) DosClose(h);
    return rc;
  }

  // A time stamp for the directory that surely differs from any it had: the host's change is
  // then seen on every kernel (the promise for a change within one clock tick of ours holds
  // only with multigrain time stamps).
  void Restamp(const std::string& relative, long seconds) const {
    struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Host(relative).c_str(), times, 0), 0);
  }
};

TEST_F(PathCacheTest, AMissingNameCreatedByTheEmulationIsFoundAtOnceInAnyCase) {
  ASSERT_EQ(Found("C:\\GWQ\\README.TXT"), "-");  // the listing of C:\GWQ now says: missing
  ASSERT_EQ(Create("C:\\GWQ\\ReadMe.Txt"), NO_ERROR);
  EXPECT_EQ(Found("C:\\GWQ\\README.TXT"), "C:\\GWQ\\ReadMe.Txt");
  EXPECT_EQ(Found("C:\\GWQ\\ReadMe.Txt"), "C:\\GWQ\\ReadMe.Txt");
  EXPECT_EQ(Create("C:\\GWQ\\readme.txt"), ERROR_OPEN_FAILED);  // the same file
  ASSERT_EQ(DosCreateDir("C:\\GWQ\\Sub", nullptr), NO_ERROR);
  EXPECT_EQ(Found("C:\\GWQ\\SUB"), "C:\\GWQ\\Sub");
  EXPECT_EQ(DosCreateDir("C:\\GWQ\\sub", nullptr), ERROR_ACCESS_DENIED);
}

TEST_F(PathCacheTest, AHostChangeAfterACachedAbsenceIsSeenThroughTheTimeStamp) {
  ASSERT_EQ(Found("C:\\GWQ\\HOST.TXT"), "-");
  ASSERT_EQ(Found("C:\\GWQ\\OTHER.TXT"), "-");
  WriteHost("C/GWQ/host.txt", "x");
  Restamp("C/GWQ", 1000000000);
  EXPECT_EQ(Found("C:\\GWQ\\HOST.TXT"), "C:\\GWQ\\host.txt");
  EXPECT_EQ(Found("C:\\GWQ\\OTHER.TXT"), "-");
  // After one of ours, as an installation goes on.
  ASSERT_EQ(Create("C:\\GWQ\\OURS.TXT"), NO_ERROR);
  WriteHost("C/GWQ/Other.txt", "y");
  Restamp("C/GWQ", 1000000100);
  EXPECT_EQ(Found("C:\\GWQ\\OTHER.TXT"), "C:\\GWQ\\Other.txt");
  // A name the host took away is missing, whatever the listing last said.
  fs::remove(Host("C/GWQ/host.txt"));
  EXPECT_EQ(Found("C:\\GWQ\\HOST.TXT"), "-");
  Restamp("C/GWQ", 1000000200);
  EXPECT_EQ(Found("C:\\GWQ\\host.txt"), "-");
}

// The look-up that answers from a listing builds the host path apart from the OS/2 one: both,
// and the status handed back, must be those of the entry the host made, in its spelling.
TEST_F(PathCacheTest, ANameTheHostAddedAfterACachedAbsenceResolvesToItsOwnEntry) {
  ASSERT_EQ(DosCreateDir("C:\\GWQ\\Sub", nullptr), NO_ERROR);
  ASSERT_EQ(Found("C:\\GWQ\\SUB\\DATA.BIN"), "-");
  WriteHost("C/GWQ/Sub/Data.bin", "twelve bytes");
  Restamp("C/GWQ/Sub", 1000000000);
  os2::emu::ResolvedPath r;
  ASSERT_EQ(os2::emu::ResolveOs2Path("c:\\gwq\\sub\\data.bin", r), NO_ERROR);
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.os2Path, "C:\\GWQ\\Sub\\Data.bin");
  EXPECT_EQ(fs::path(r.host), Host("C/GWQ/Sub/Data.bin"));
  ASSERT_TRUE(r.haveStatus);
  EXPECT_EQ(r.status.st_size, 12);
  EXPECT_FALSE(r.isDirectory);
  // Still missing: another name of the same folder, with its host path as written.
  ASSERT_EQ(os2::emu::ResolveOs2Path("C:\\GWQ\\SUB\\New.Bin", r), NO_ERROR);
  EXPECT_FALSE(r.exists);
  EXPECT_EQ(r.os2Path, "C:\\GWQ\\Sub\\New.Bin");
  EXPECT_EQ(fs::path(r.host), Host("C/GWQ/Sub/New.Bin"));
}

TEST_F(PathCacheTest, DeletionsAndMovesByTheEmulationUpdateWhatIsKnown) {
  ASSERT_EQ(Create("C:\\GWQ\\A.TXT"), NO_ERROR);
  ASSERT_EQ(Found("C:\\GWQ\\a.txt"), "C:\\GWQ\\A.TXT");
  ASSERT_EQ(DosDelete("C:\\GWQ\\a.txt"), NO_ERROR);
  EXPECT_EQ(Found("C:\\GWQ\\A.TXT"), "-");
  ASSERT_EQ(Create("C:\\GWQ\\a.Txt"), NO_ERROR);  // a new entry keeps its new case
  EXPECT_EQ(Found("C:\\GWQ\\A.TXT"), "C:\\GWQ\\a.Txt");

  ASSERT_EQ(DosMove("C:\\GWQ\\A.TXT", "C:\\GWQ\\B.TXT"), NO_ERROR);
  EXPECT_EQ(Found("C:\\GWQ\\A.TXT"), "-");
  EXPECT_EQ(Found("C:\\GWQ\\b.txt"), "C:\\GWQ\\B.TXT");
  ASSERT_EQ(DosMove("C:\\GWQ\\B.TXT", "C:\\GWQ\\b.txt"), NO_ERROR);  // a change of case only
  EXPECT_EQ(Found("C:\\GWQ\\B.TXT"), "C:\\GWQ\\b.txt");
  EXPECT_TRUE(fs::exists(Host("C/GWQ/b.txt")));
  EXPECT_FALSE(fs::exists(Host("C/GWQ/B.TXT")));

  ASSERT_EQ(DosCreateDir("C:\\GWQ\\DIR", nullptr), NO_ERROR);
  ASSERT_EQ(Found("C:\\GWQ\\dir"), "C:\\GWQ\\DIR");
  ASSERT_EQ(DosDeleteDir("C:\\GWQ\\dir"), NO_ERROR);
  EXPECT_EQ(Found("C:\\GWQ\\DIR"), "-");
  EXPECT_EQ(Found("C:\\GWQ\\DIR\\X.TXT"), "");  // its folder is gone
}

TEST_F(PathCacheTest, ANameOnTheHostInTwoSpellingsStaysFoundWhenOneIsDeleted) {
  WriteHost("C/GWQ/Dup.txt", "lower");
  WriteHost("C/GWQ/DUP.TXT", "upper");
  ASSERT_EQ(Found("C:\\GWQ\\Dup.txt"), "C:\\GWQ\\Dup.txt");  // the exact spelling first
  ASSERT_EQ(Found("C:\\GWQ\\dup.TXT"), "C:\\GWQ\\DUP.TXT");  // otherwise a stable choice
  ASSERT_EQ(DosDelete("C:\\GWQ\\DUP.TXT"), NO_ERROR);
  EXPECT_EQ(Found("C:\\GWQ\\dup.TXT"), "C:\\GWQ\\Dup.txt");
  ASSERT_EQ(DosDelete("C:\\GWQ\\dup.TXT"), NO_ERROR);
  EXPECT_EQ(Found("C:\\GWQ\\DUP.TXT"), "-");
}

TEST_F(PathCacheTest, ADirectoryOfManyNamesKeepsEveryOneThroughGrowthAndDeletion) {
  constexpr int Names = 1500;
  auto name = [](int i) { return "C:\\GWQ\\File" + std::to_string(i) + ".Dat"; };
  auto upper = [](int i) { return "C:\\GWQ\\FILE" + std::to_string(i) + ".DAT"; };
  ASSERT_EQ(Found(upper(0)), "-");
  for (int i = 0; i < Names; ++i) ASSERT_EQ(Create(name(i).c_str()), NO_ERROR) << i;
  for (int i = 0; i < Names; ++i) ASSERT_EQ(Found(upper(i)), name(i)) << i;
  for (int i = 0; i < Names; i += 2) ASSERT_EQ(DosDelete(upper(i).c_str()), NO_ERROR) << i;
  for (int i = 0; i < Names; ++i) ASSERT_EQ(Found(upper(i)), i % 2 ? name(i) : "-") << i;
  EXPECT_EQ(Found("C:\\GWQ\\FILE.DAT"), "-");
}

TEST_F(PathCacheTest, DirectoriesBeyondTheCacheBoundAreAnsweredRightAndTheCacheStaysSmall) {
  constexpr int Directories = 3 * static_cast<int>(os2::emu::internal::DirectoryListingsKept) + 1;
  constexpr int Files = 40;
  auto dir = [](int d) { return "C:\\GWQ\\Dir" + std::to_string(d); };
  for (int d = 0; d < Directories; ++d) {
    ASSERT_EQ(DosCreateDir(dir(d).c_str(), nullptr), NO_ERROR);
    for (int f = 0; f < Files; f += 2) ASSERT_EQ(Create((dir(d) + "\\F" + std::to_string(f)).c_str()), NO_ERROR);
  }
  // Round after round through every directory, each look-up in another case than stored.
  for (int round = 0; round < 3; ++round) {
    for (int d = 0; d < Directories; ++d) {
      for (int f = 0; f < Files; ++f) {
        const std::string asked = "C:\\GWQ\\DIR" + std::to_string(d) + "\\f" + std::to_string(f);
        const bool there = f % 2 == 0 || (d == 0 && round > 0);
        ASSERT_EQ(Found(asked), there ? dir(d) + "\\F" + std::to_string(f) : "-") << asked;
      }
      EXPECT_LE(os2::emu::internal::CachedDirectoryListings(nullptr), os2::emu::internal::DirectoryListingsKept);
    }
    // The host adds the missing names to one directory the cache has long dropped.
    if (round == 0) {
      for (int f = 1; f < Files; f += 2) WriteHost("C/GWQ/Dir0/F" + std::to_string(f), "x");
      Restamp("C/GWQ/Dir0", 1000000000);
    }
    for (int f = 1; f < Files; f += 2)
      EXPECT_EQ(Found("C:\\GWQ\\DIR0\\f" + std::to_string(f)), "C:\\GWQ\\Dir0\\F" + std::to_string(f));
  }
}

TEST_F(PathCacheTest, ALeftDirectoryGivesBackTheMemoryOfItsNames) {
  constexpr int Names = 2000;
  ASSERT_EQ(DosCreateDir("C:\\GWQ\\BIG", nullptr), NO_ERROR);
  ASSERT_EQ(Found("C:\\GWQ\\BIG\\NONE"), "-");
  for (int i = 0; i < Names; ++i) ASSERT_EQ(Create(("C:\\GWQ\\BIG\\NAME" + std::to_string(i)).c_str()), NO_ERROR);
  std::size_t withBig = 0;
  os2::emu::internal::CachedDirectoryListings(&withBig);
  ASSERT_GE(withBig, static_cast<std::size_t>(Names) * 5);  // each name is kept
  for (std::size_t d = 0; d < os2::emu::internal::DirectoryListingsKept; ++d) {
    const std::string small = "C:\\GWQ\\SMALL" + std::to_string(d);
    ASSERT_EQ(DosCreateDir(small.c_str(), nullptr), NO_ERROR);
    ASSERT_EQ(Found(small + "\\NONE"), "-");
  }
  std::size_t after = 0;
  os2::emu::internal::CachedDirectoryListings(&after);
  EXPECT_LT(after, withBig / 10);
  EXPECT_EQ(Found("C:\\GWQ\\BIG\\name1999"), "C:\\GWQ\\BIG\\NAME1999");  // read again when asked
}

TEST_F(PathCacheTest, AModuleThatChangedADirectoryWithHostCallsIsBelievedAtOnce) {
  ASSERT_EQ(Found("C:\\GWQ\\TOOL.CFG"), "-");
  WriteHost("C/GWQ/tool.cfg", "x");  // within the same clock tick, perhaps: no new time stamp seen
  os2::emu::NoteDirectoryChanged(Host("C/GWQ"));
  EXPECT_EQ(Found("C:\\GWQ\\TOOL.CFG"), "C:\\GWQ\\tool.cfg");
}

// A query and the call on the same path that follows it: one look at the host, the call taking
// the query's resolution, while nothing has changed in between.
TEST_F(PathCacheTest, TheCallRightAfterAQueryOfTheSamePathTakesTheQuerysResolution) {
  FILESTATUS3 status{};
  const unsigned long taken = os2::emu::internal::QueriedResolutionsTaken();
  ASSERT_EQ(DosQueryPathInfo("C:\\GWQ\\New.Txt", FIL_STANDARD, &status, sizeof status), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Create("C:\\GWQ\\New.Txt"), NO_ERROR);
  EXPECT_EQ(os2::emu::internal::QueriedResolutionsTaken(), taken + 1);
  EXPECT_TRUE(fs::exists(Host("C/GWQ/New.Txt")));

  ASSERT_EQ(DosQueryPathInfo("C:\\GWQ\\New.Txt", FIL_STANDARD, &status, sizeof status), NO_ERROR);
  status.fdateLastWrite.year = 20;  // 2000
  status.fdateLastWrite.month = 6;
  status.fdateLastWrite.day = 15;
  ASSERT_EQ(DosSetPathInfo("C:\\GWQ\\New.Txt", FIL_STANDARD, &status, sizeof status, 0), NO_ERROR);
  EXPECT_EQ(os2::emu::internal::QueriedResolutionsTaken(), taken + 2);
  FILESTATUS3 after{};
  ASSERT_EQ(DosQueryPathInfo("C:\\GWQ\\NEW.TXT", FIL_STANDARD, &after, sizeof after), NO_ERROR);
  EXPECT_EQ(after.fdateLastWrite.year, 20u);
  EXPECT_EQ(after.fdateLastWrite.day, 15u);
}

// What comes between a query and the call makes the call look at the host itself: a look-up of
// another path in the same thread, or a change to the system by another thread of the process.
TEST_F(PathCacheTest, ALookUpOrAChangeBetweenAQueryAndTheCallSendsTheCallToTheHost) {
  FILESTATUS3 status{};
  const unsigned long taken = os2::emu::internal::QueriedResolutionsTaken();
  ASSERT_EQ(DosQueryPathInfo("C:\\GWQ\\A.TXT", FIL_STANDARD, &status, sizeof status), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Found("C:\\GWQ\\B.TXT"), "-");
  ASSERT_EQ(Create("C:\\GWQ\\A.TXT"), NO_ERROR);
  EXPECT_EQ(os2::emu::internal::QueriedResolutionsTaken(), taken);

  ASSERT_EQ(DosQueryPathInfo("C:\\GWQ\\C.TXT", FIL_STANDARD, &status, sizeof status), ERROR_FILE_NOT_FOUND);
  APIRET elsewhere = ERROR_INVALID_FUNCTION;
  std::thread other([&] { elsewhere = Create("C:\\GWQ\\c.txt"); });
  other.join();
  ASSERT_EQ(elsewhere, NO_ERROR);
  // The query said missing; the file the other thread made since is found, in its spelling.
  EXPECT_EQ(Create("C:\\GWQ\\C.TXT"), ERROR_OPEN_FAILED);
  EXPECT_EQ(os2::emu::internal::QueriedResolutionsTaken(), taken);
  EXPECT_FALSE(fs::exists(Host("C/GWQ/C.TXT")));
}

}  // namespace
}  // namespace os2test
