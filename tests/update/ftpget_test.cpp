// ftpget of the emulated FTP client library against real loopback servers, friendly and not.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "os2/bsedos.h"
#include "os2/ftpapi.h"
#include "tests/devices/test_system.h"
#include "tests/update/ftp_server.h"

namespace {

namespace fs = std::filesystem;
using ftptest::FtpServer;
using ftptest::FtpSettings;
using testsys::TestSystem;

// Transfers files from loopback FTP server processes with ftpget and checks both the code it
// returns and what is left on the emulated drive. The suite shares one server in serve mode; a
// test that needs a refusing, silent or endless server starts its own. A test first builds a
// TestSystem from FtpSettings, because the hosts table in those settings leads Host to the
// loopback port. Get then supplies the usual arguments, so a test spells out just what it varies.
constexpr const char Host[] = "ftp.korvath.example";

std::string ReadHostFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FtpGet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps the directories of test programs running at the same time apart.
    served_ = new fs::path(fs::path(::testing::TempDir()) / ("gwq_ftp_" + std::to_string(getpid())));
    fs::create_directories(*served_ / "update");
    // CR LF pairs and the bytes 1A and FF reveal a transfer that converts line ends or stops at an
    // end-of-file character. The temporary stream closes at the end of the statement, so the file
    // is complete before the server starts.
    std::ofstream(*served_ / "update" / "gwqos2.ini", std::ios::binary)
        << "version=7.1.0\r\ndate=1 May 2025\r\n\x1A\xFF";
    server_ = new FtpServer("serve", served_->string());
  }
  static void TearDownTestSuite() {
    // The destructor kills the server process and waits for it, so nothing is serving the
    // directory when it is removed.
    delete server_;
    fs::remove_all(*served_);
    delete served_;
  }
  // port() is 0 when the server printed no port. A fatal failure here makes gtest skip the test
  // body.
  void SetUp() override { ASSERT_NE(server_->port(), 0) << "the loopback FTP server did not start"; }

  int Get(const char* local, const char* remote, const char* mode = "w", int type = T_BINARY,
          const char* user = "anonymous") {
    return ftpget(Host, user, "gwq@korvath.example", nullptr, local, remote, mode, type);
  }

  static fs::path* served_;
  static FtpServer* server_;
};
fs::path* FtpGet::served_ = nullptr;
FtpServer* FtpGet::server_ = nullptr;

TEST_F(FtpGet, BinaryTransferLandsInTheEmulatedDriveByteForByte) {
  TestSystem system(FtpSettings(Host, server_->port()));
  // The local name in the next call has no drive or directory, so the root must be current for the
  // file to land where the comparison looks.
  ASSERT_EQ(DosSetCurrentDir("\\"), NO_ERROR);
  EXPECT_EQ(Get("gwqos2.ini", "/update/gwqos2.ini"), 0);
  EXPECT_EQ(ReadHostFile(system.boot() / "gwqos2.ini"), ReadHostFile(*served_ / "update/gwqos2.ini"));
}

TEST_F(FtpGet, ModeWReplacesAndModeAAppends) {
  TestSystem system(FtpSettings(Host, server_->port()));
  // These 39 bytes replace nothing by accident: the served file has 34, so writing over them
  // without cutting the file would leave 5 old bytes at the end.
  system.writeBootFile("local.ini", "older and longer content than the file\n");
  std::string remote = ReadHostFile(*served_ / "update/gwqos2.ini");
  EXPECT_EQ(Get("C:\\local.ini", "/update/gwqos2.ini", "w"), 0);
  EXPECT_EQ(ReadHostFile(system.boot() / "local.ini"), remote);
  // Builds on the result of the previous transfer, so the file must now hold the 34 bytes twice.
  EXPECT_EQ(Get("C:\\local.ini", "/update/gwqos2.ini", "a"), 0);
  EXPECT_EQ(ReadHostFile(system.boot() / "local.ini"), remote + remote);
}

TEST_F(FtpGet, FailuresNameTheirCauseAndLeaveTheLocalFileAlone) {
  // The second host leads to a port that was just closed. The connection is refused at once, which
  // sets FTP_ERR_CONNECT apart from a time-out.
  TestSystem system(FtpSettings(Host, server_->port(), 1000, 3000,
                                "down.example = 127.0.0.1:" + std::to_string(ftptest::UnusedPort()) + "\n"));
  system.writeBootFile("keep.ini", "kept");
  EXPECT_EQ(Get("C:\\keep.ini", "/update/missing.ini"), FTP_ERR_REMOTE);
  EXPECT_EQ(Get("C:\\keep.ini", "/nodir/gwqos2.ini"), FTP_ERR_REMOTE);
  EXPECT_EQ(ftpget("down.example", "anonymous", "x@y", nullptr, "C:\\keep.ini", "/update/gwqos2.ini", "w", T_BINARY),
            FTP_ERR_CONNECT);
  // Wrong arguments share one code: a mode other than w or a, the EBCDIC type, a remote name that
  // ends in a slash, a host name with a space and a null host.
  EXPECT_EQ(Get("C:\\keep.ini", "/update/gwqos2.ini", "r"), FTP_ERR_ARGUMENT);
  EXPECT_EQ(Get("C:\\keep.ini", "/update/gwqos2.ini", "w", T_EBCDIC), FTP_ERR_ARGUMENT);
  EXPECT_EQ(Get("C:\\keep.ini", "/update/"), FTP_ERR_ARGUMENT);
  EXPECT_EQ(ftpget("bad host", "anonymous", "x", nullptr, "C:\\keep.ini", "/a", "w", T_BINARY), FTP_ERR_ARGUMENT);
  EXPECT_EQ(ftpget(nullptr, "anonymous", "x", nullptr, "C:\\keep.ini", "/a", "w", T_BINARY), FTP_ERR_ARGUMENT);
  // The remote file exists, so the missing drive Q: is what fails here.
  EXPECT_EQ(Get("Q:\\nodrive.ini", "/update/gwqos2.ini"), FTP_ERR_LOCAL);
  // One look at the end covers the calls above that name keep.ini: opening it for writing before
  // the transfer was certain would have emptied it.
  EXPECT_EQ(ReadHostFile(system.boot() / "keep.ini"), "kept");
}

TEST_F(FtpGet, LoginRefusedBySomeoneWhoOnlyKnowsNamedUsers) {
  FtpServer named("noanon", served_->string());
  ASSERT_NE(named.port(), 0);
  TestSystem system(FtpSettings(Host, named.port()));
  EXPECT_EQ(Get("C:\\x.ini", "/update/gwqos2.ini"), FTP_ERR_LOGIN);
  EXPECT_FALSE(fs::exists(system.boot() / "x.ini"));
  // Get passes its own password, which does not belong to this user. The next call, with the right
  // one, succeeds and so shows that the server works and the refusals were about the login.
  EXPECT_EQ(Get("C:\\x.ini", "/update/gwqos2.ini", "w", T_BINARY, "gwq"), FTP_ERR_LOGIN);
  EXPECT_EQ(ftpget(Host, "gwq", "secret", nullptr, "C:\\x.ini", "/update/gwqos2.ini", "w", T_BINARY), 0);
}

TEST_F(FtpGet, HostMissingFromTheTableIsResolvedNormally) {
  TestSystem system(FtpSettings(Host, server_->port()));
  // The top-level domain invalid is reserved and never resolves, so the result does not depend on
  // the network.
  EXPECT_EQ(ftpget("gwq-no-such-host.invalid", "anonymous", "x@y", nullptr, "C:\\x.ini", "/a.ini", "w", T_BINARY),
            FTP_ERR_HOST);
}

TEST_F(FtpGet, TheModuleLoadsOnlyOnASystemThatHasIt) {
  HMODULE module = 0;
  PFN entry = nullptr;
  {
    TestSystem system(FtpSettings(Host, server_->port()));
    ASSERT_EQ(DosLoadModule(nullptr, 0, "FTPAPI", &module), NO_ERROR);
    ASSERT_EQ(DosQueryProcAddr(module, 0, "ftpget", &entry), NO_ERROR);
    // The entry is the same function that the other tests call directly, so their results hold for
    // a program that loads the module at run time.
    EXPECT_EQ(reinterpret_cast<void*>(entry), reinterpret_cast<void*>(&ftpget));
  }
  {
    TestSystem system("[modules]\navailable = PMMERGE\n");
    EXPECT_NE(DosLoadModule(nullptr, 0, "FTPAPI", &module), NO_ERROR);
  }
}

// --- hostile servers ---------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST_F(FtpGet, ServerThatAcceptsAndNeverAnswersTimesOut) {
  FtpServer silent("silent", served_->string());
  ASSERT_NE(silent.port(), 0);
  TestSystem system(FtpSettings(Host, silent.port(), 1000, 3000));
  auto start = Clock::now();
  EXPECT_EQ(Get("C:\\x.ini", "/update/gwqos2.ini"), FTP_ERR_TIMEOUT);
  double seconds = SecondsSince(start);
  // The bound is the sum of both limits: 1000 ms to connect and 3000 ms to transfer.
  EXPECT_LT(seconds, 4.0);
  RecordProperty("silent_server_seconds", std::to_string(seconds));
  EXPECT_FALSE(fs::exists(system.boot() / "x.ini"));
}

TEST_F(FtpGet, EndlessFileIsCutAtTheSizeCap) {
  FtpServer endless("endless", served_->string());
  ASSERT_NE(endless.port(), 0);
  // FtpSettings ends inside the [ftp] section, so a line appended to it belongs there. The
  // transfer limit of 20 s lies above the 10 s checked below, so a time-out cannot pass for the
  // size cap.
  TestSystem system(FtpSettings(Host, endless.port(), 1000, 20000) + "max_bytes = 262144\n");
  auto start = Clock::now();
  EXPECT_EQ(Get("C:\\x.ini", "/update/endless.ini"), FTP_ERR_TOO_LARGE);
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_FALSE(fs::exists(system.boot() / "x.ini"));
}

TEST_F(FtpGet, HundredMegabyteFileIsRefused) {
  fs::path big = *served_ / "update" / "big.ini";
  { std::ofstream(big, std::ios::binary); }
  // resize_file needs an existing file, hence the empty one above. It sets the length to 104857600
  // bytes without the test writing them.
  fs::resize_file(big, 100u << 20);
  TestSystem system(FtpSettings(Host, server_->port(), 1000, 20000));
  auto start = Clock::now();
  EXPECT_EQ(Get("C:\\x.ini", "/update/big.ini"), FTP_ERR_TOO_LARGE);
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_FALSE(fs::exists(system.boot() / "x.ini"));
  // The served directory is shared by the suite, so the file must not stay behind.
  fs::remove(big);
}

TEST_F(FtpGet, TransferTimeOutEndsASlowButEndlessDownload) {
  FtpServer endless("endless", served_->string());
  ASSERT_NE(endless.port(), 0);
  // The limit of 1.5 s covers the transfer as a whole; one that started anew with each arriving
  // block might never end it.
  TestSystem system(FtpSettings(Host, endless.port(), 1000, 1500));
  auto start = Clock::now();
  EXPECT_EQ(Get("C:\\x.ini", "/update/slow.ini"), FTP_ERR_TIMEOUT);
  EXPECT_LT(SecondsSince(start), 3.0);
}

}  // namespace
