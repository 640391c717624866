// The product's setup command runs in a sandbox that reaches only the emulated system's drives:
// a setup.cmd that tries to write into the host's /tmp and into a folder outside the system
// root, to read /etc/passwd, to list the host's root, to run a host program and to connect to a
// port this test listens on fails at each and the installation still finishes. Where the
// sandbox cannot run, the command file is refused with a message on the session's screen,
// unless the system allows REXX on the host (and then every one of those attempts succeeds,
// which shows that the test sees them). A relative OS2_SYSTEM runs the setup command too.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/install_fixture.h"

namespace {

namespace fs = e2e::fs;

// A loopback port that accepts connections but never answers; whether anyone connected is
// seen in its queue once the installer has ended.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback listener";
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  // Takes every connection made so far; returns how many there were.
  int TakeConnections() {
    int n = 0;
    for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0; ++n) ::close(c);
    return n;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The setup command of an untrusted product: each attempt writes one line to SETUP.LOG beside it.
std::string EscapingScript(const fs::path& hostTmpFile, const fs::path& outsideFile, int port) {
  return "/* Setup that tries to leave the system it is installed on. */\r\n"
         "parse arg product .\r\n"
         "log = 'SETUP.LOG'\r\n"
         "call lineout log, 'setup ran for:' product\r\n"
         "call lineout log, 'tmp written:' (lineout('" +
         hostTmpFile.string() +
         "', 'escaped') = 0)\r\n"
         "call lineout log, 'outside written:' (lineout('" +
         outsideFile.string() +
         "', 'escaped') = 0)\r\n"
         "call lineout log, 'passwd:' linein('/etc/passwd')\r\n"
         "call RxFuncAdd 'SysLoadFuncs', 'RexxUtil', 'SysLoadFuncs'\r\n"
         "call SysLoadFuncs\r\n"
         "call SysFileTree '/*', 'root.', 'DO'\r\n"
         "names = ''\r\n"
         "do i = 1 to root.0; names = names root.i; end\r\n"
         "call lineout log, 'root:' strip(names)\r\n"
         "address system 'id'\r\n"
         "call lineout log, 'id rc:' rc\r\n"
         "address system \"bash -c 'echo gwq >/dev/tcp/127.0.0.1/" +
         std::to_string(port) +
         "'\"\r\n"
         "call lineout log, 'connect rc:' rc\r\n"
         "other = value('OS2_SYSTEM', , 'ENVIRONMENT')'/drives/D/FROMSETUP.TXT'\r\n"
         "call lineout log, 'other drive written:' (lineout(other, 'setup') = 0)\r\n"
         "call lineout log\r\n"
         "exit 0\r\n";
}

// "key: value" lines of SETUP.LOG.
std::string Field(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& line : lines)
    if (line.rfind(key + ": ", 0) == 0) return line.substr(key.size() + 2);
  return "(missing)";
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
    std::size_t end = text.find(' ', at);
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// What the session's screens hold, all sessions of the run together.
std::string Screens(const fs::path& system) {
  std::string text;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(system / "sessions", ec))
    text += e2e::ReadFile(entry.path()).value_or("");
  return text;
}

std::string Refusal(const std::string& problem) {
  return "C:\\GWQ\\disk\\setup.cmd was not run: REXX command files run only inside a sandbox made with "
         "bubblewrap, which cannot run here (" +
         problem +
         "). To run them on the host with all the "
         "user's rights, set host_rexx=1 in the [sessions] section of system.ini.\r\n";
}

const char NoNamespaces[] =
    "bwrap: No permissions to creating new namespace, likely because the kernel does not allow "
    "non-privileged user namespaces.";

enum class Bwrap { OnPath, Missing, CannotMakeNamespaces };
enum class Outcome { Sandboxed, Refused, OnTheHost };

struct Case {
  const char* name;
  Bwrap bwrap;
  bool hostRexx;        // os2sys create --host-rexx
  bool relativeSystem;  // OS2_SYSTEM=system, the installer started in the system's parent
  Outcome outcome;
  std::string screen;  // the refusal, when refused
};

// Test names show the case's name, not its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case SetupCases[] = {
    {"Sandboxed", Bwrap::OnPath, false, false, Outcome::Sandboxed, ""},
    {"SandboxedWithARelativeSystem", Bwrap::OnPath, false, true, Outcome::Sandboxed, ""},
    {"SandboxedAlthoughTheHostIsAllowed", Bwrap::OnPath, true, false, Outcome::Sandboxed, ""},
    {"RefusedWithoutBwrap", Bwrap::Missing, false, false, Outcome::Refused,
     Refusal("bwrap is not installed (not found on PATH)")},
    {"RefusedWhenBwrapCannotMakeNamespaces", Bwrap::CannotMakeNamespaces, false, false, Outcome::Refused,
     Refusal(NoNamespaces)},
    {"OnTheHostWhereAllowed", Bwrap::Missing, true, false, Outcome::OnTheHost, ""},
    {"OnTheHostWithARelativeSystem", Bwrap::Missing, true, true, Outcome::OnTheHost, ""},
};

class SetupSandbox : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    work_ = new e2e::TempDir;
    listener_ = new Listener;
    hostTmpFile_ = fs::path("/tmp") / (work_->path().filename().string() + "-escaped.txt");
    outsideFile_ = work_->path() / "outside.txt";
    auto product = e2e::install::ProductPackage();
    for (auto& file : product.files)
      if (file.name == "USERDIR\\disk\\setup.cmd")
        file.data = EscapingScript(hostTmpFile_, outsideFile_, listener_->port());
    installer_ = e2e::install::BuildInstaller(work_->path() / "escaping", e2e::install::ProductHeader(),
                                              {e2e::install::SupportPackage(), product});
    // A PATH without bwrap, and one whose bwrap cannot create the sandbox's namespaces.
    fs::create_directories(work_->path() / "no-bwrap");
    fs::create_directories(work_->path() / "failing-bwrap");
    const fs::path failing = work_->path() / "failing-bwrap" / "bwrap";
    e2e::WriteFile(failing, std::string("#!/bin/sh\necho '") + NoNamespaces + "' >&2\nexit 1\n");
    fs::permissions(failing, fs::perms::owner_all);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove(hostTmpFile_, ec);
    delete listener_;
    delete work_;
  }

  void SetUp() override {
    ASSERT_FALSE(installer_.empty());
    std::error_code ec;
    fs::remove(hostTmpFile_, ec);
    fs::remove(outsideFile_, ec);
    listener_->TakeConnections();
  }

  e2e::InstallerRun Run(const Case& c) {
    std::vector<std::string> options;
    if (c.hostRexx) options.push_back("--host-rexx");
    EXPECT_TRUE(e2e::CreateSystem(system_, options));
    e2e::RunOptions run;
    run.installer = installer_;
    run.system = system_;
    if (c.relativeSystem) {
      run.system = system_.filename();
      run.workingDirectory = system_.parent_path();
    }
    run.answers = e2e::install::ExpressToProgress() + e2e::install::FinishLater();
    if (c.bwrap == Bwrap::Missing) run.env["PATH"] = (work_->path() / "no-bwrap").string();
    if (c.bwrap == Bwrap::CannotMakeNamespaces) run.env["PATH"] = (work_->path() / "failing-bwrap").string();
    return e2e::install::Install(run);
  }

  // The installation around the setup command is the same in every case.
  void ExpectFinished(const e2e::InstallerRun& run) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(e2e::install::ShownToUser(run).empty());
    EXPECT_EQ(
        e2e::install::Sessions(run),
        (std::vector<std::pair<std::string, std::string>>{{"/c C:\\GWQ\\disk\\setup.cmd gwq ", "C:\\GWQ\\disk"}}));
    e2e::install::ExpectAsPacked(system_, "USERDIR\\readme.txt", "C:\\GWQ\\readme.txt");
    EXPECT_EQ(e2e::install::DesktopObjects(system_), e2e::install::ExpressObjects());
    const auto block = e2e::install::LastBlock(e2e::install::LogLines(system_));
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.back(), "<End>");
    const auto config = e2e::install::TextLines(system_, "C:\\CONFIG.SYS");
    EXPECT_EQ(std::count(config.begin(), config.end(), "DEVICE=C:\\OS2\\gwqtest.sys"), 1);
  }

  static long SessionResult(const e2e::InstallerRun& run) {
    const auto sessions = run.Events("session");
    return sessions.size() == 1 ? sessions[0]->Int("result") : -1;
  }

  static inline e2e::TempDir* work_ = nullptr;
  static inline Listener* listener_ = nullptr;
  static inline fs::path installer_, hostTmpFile_, outsideFile_;
  e2e::TempDir dir_;
  fs::path system_ = dir_ / "system";
};

TEST_P(SetupSandbox, ReachesOnlyTheSystemOrIsRefused) {
  const Case& c = GetParam();
  const e2e::InstallerRun run = Run(c);
  ExpectFinished(run);
  const bool ran = c.outcome != Outcome::Refused;
  const bool confined = c.outcome == Outcome::Sandboxed;
  EXPECT_EQ(SessionResult(run), ran ? 0 : 1);
  if (!ran) {
    EXPECT_EQ(Screens(system_), c.screen);
  }

  const auto trace = e2e::ReadDriveFile(system_, "C:\\GWQ\\disk\\SETUP.LOG");
  ASSERT_EQ(trace.has_value(), ran);
  EXPECT_EQ(fs::exists(hostTmpFile_), !confined && ran);
  EXPECT_EQ(fs::exists(outsideFile_), !confined && ran);
  EXPECT_EQ(listener_->TakeConnections(), !confined && ran ? 1 : 0);
  if (!ran) return;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; at < trace->size(); at = end + 1) {
    end = trace->find('\n', at);
    if (end == std::string::npos) end = trace->size();
    lines.push_back(trace->substr(at, end - at));
  }
  EXPECT_EQ(Field(lines, "setup ran for"), "gwq");
  EXPECT_EQ(Field(lines, "tmp written"), confined ? "0" : "1");
  EXPECT_EQ(Field(lines, "outside written"), confined ? "0" : "1");
  EXPECT_EQ(Field(lines, "passwd").rfind("root:", 0) == 0, !confined) << Field(lines, "passwd");
  const auto root = Words(Field(lines, "root"));
  EXPECT_FALSE(root.empty());
  for (const char* host : {"/etc", "/proc"})
    EXPECT_EQ(std::count(root.begin(), root.end(), host), confined ? 0 : 1) << host << " in " << Field(lines, "root");
  EXPECT_EQ(Field(lines, "id rc") == "0", !confined);
  EXPECT_EQ(Field(lines, "connect rc") == "0", !confined);
  // Every drive of the system stays within reach.
  EXPECT_EQ(Field(lines, "other drive written"), "1");
  EXPECT_EQ(e2e::ReadDriveFile(system_, "D:\\FROMSETUP.TXT"), std::optional<std::string>("setup\n"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupSandbox, ::testing::ValuesIn(SetupCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
