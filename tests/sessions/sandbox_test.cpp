// The sandbox of command files: what a program inside it can reach (a shell, so that every
// attempt can be made; each one succeeds on the host, which shows the attempt is real), and
// that it ends with the process that started the session, however that process ends: killed,
// it leaves neither the sandbox nor the interpreter behind.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

#include "os2/sessions/sandbox.h"
#include "os2/sessions/spawn.h"
#include "system_fixture.h"

extern char** environ;

namespace {

constexpr int WaitLimitMs = 30000;  // only a guard against a test that would hang

// Host processes whose command line names path.
std::vector<pid_t> ProcessesNaming(const std::string& path) {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream file("/proc/" + std::string(entry->d_name) + "/cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (char& c : cmdline) {
      if (c == '\0') c = ' ';
    }
    if (cmdline.find(path) != std::string::npos) pids.push_back(pid);
  }
  closedir(proc);
  return pids;
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, WaitLimitMs) == 1;
}

class SandboxTest : public EmulatedSystemTest {};

constexpr char Shell[] = "/bin/bash";

// A loopback port that is listened on and never answers; returns its descriptor and port.
int ListenOnLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return -1;
  *port = ntohs(address.sin_port);
  return fd;
}

int Connections(int listener) {
  int n = 0;
  for (int c; (c = ::accept(listener, nullptr, nullptr)) >= 0; ++n) ::close(c);
  return n;
}

// The exit code of a shell command, in the sandbox (with the system's drives and drive C as
// the current directory) or on the host.
int ShellResult(const os2::sessions::Sandbox& sandbox, const std::string& command, bool sandboxed,
                const std::vector<std::string>& drives) {
  std::vector<std::string> argv{Shell, "-c", command};
  if (sandboxed) argv = os2::sessions::SandboxedCommand(sandbox, argv, drives, drives.front());
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const os2::sessions::Spawned run = os2::sessions::SpawnAndWait(
      argv, {"PATH=/usr/bin:/bin"}, quiet, sandboxed ? std::nullopt : std::optional<std::string>(drives.front()));
  ::close(quiet);
  return run.started && WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
}

TEST_F(SandboxTest, AProgramInsideReachesTheDrivesAndNothingElse) {
  const os2::sessions::Sandbox sandbox = os2::sessions::MakeSandbox(Shell, {Shell, "-c", "exit 0"});
  ASSERT_FALSE(sandbox.program.empty()) << sandbox.problem;
  int port = 0;
  const int listener = ListenOnLoopback(&port);
  ASSERT_GE(listener, 0);
  const std::vector<std::string> drives{drive('C').string(), drive('E').string()};
  const std::string outside = (root() / "outside.txt").string();
  const std::string hostTmp = "/tmp/" + root().filename().string() + "-escaped.txt";
  struct Case {
    const char* what;
    std::string command;  // ends with 0 when it reached what it tried
    bool inside;          // reachable from the sandbox too
    int connections;      // what the listener saw of the attempt on the host
  } cases[] = {
      {"a drive", "echo x > " + drives[0] + "/inside.txt && echo y > " + drives[1] + "/inside.txt", true, 0},
      {"the current directory", "[ \"$PWD\" = " + drives[0] + " ]", true, 0},
      {"the system root beside the drives", "[ -e " + (root() / "system.ini").string() + " ]", false, 0},
      {"a file outside the system", "echo x > " + outside, false, 0},
      {"the host's /tmp", "echo x > " + hostTmp, false, 0},
      {"/etc/passwd", "read -r line < /etc/passwd", false, 0},
      {"the host's root", "[ -d /etc ] && [ -d /proc ]", false, 0},
      {"a host process", "kill -0 " + std::to_string(::getpid()), false, 0},
      {"the network", "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port), false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ShellResult(sandbox, c.command, false, drives), 0) << "on the host";
    EXPECT_EQ(Connections(listener), c.connections);
    std::error_code ec;
    std::filesystem::remove(outside, ec);
    std::filesystem::remove(hostTmp, ec);
    EXPECT_EQ(ShellResult(sandbox, c.command, true, drives) == 0, c.inside) << "in the sandbox";
    EXPECT_EQ(Connections(listener), 0);
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(hostTmp));
  }
  // The sandbox's own root cannot be written either.
  EXPECT_NE(ShellResult(sandbox, "echo x > /made-inside", true, drives), 0);
  ::close(listener);
}

TEST_F(SandboxTest, ACommandFileEndsWithTheProcessThatStartedItsSession) {
  // The command file says on one FIFO that it runs and then waits for ever on another.
  WriteDriveFile('C', "wait.cmd",
                 "/* started, then waits */\n"
                 "call lineout 'ready.fifo', 'started'\n"
                 "call stream 'ready.fifo', 'c', 'close'\n"
                 "call linein 'hold.fifo'\n");
  const std::string ready = (drive('C') / "ready.fifo").string();
  ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((drive('C') / "hold.fifo").c_str(), 0600), 0);
  const int readyFd = ::open(ready.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(readyFd, 0);

  std::string program = GWQ_SESSION_STARTER, system = root().string(), inputs = "/c C:\\wait.cmd";
  char* argv[] = {program.data(), system.data(), inputs.data(), nullptr};
  pid_t starter = -1;
  ASSERT_EQ(posix_spawn(&starter, program.c_str(), nullptr, nullptr, argv, environ), 0);
  ASSERT_TRUE(Readable(readyFd)) << "the command file did not start";
  char said[16] = {};
  EXPECT_GT(::read(readyFd, said, sizeof said - 1), 0);
  EXPECT_STREQ(said, "started\n");
  ::close(readyFd);

  // The sandbox and the interpreter in it, as host processes.
  const std::vector<pid_t> running = ProcessesNaming((drive('C') / "wait.cmd").string());
  EXPECT_GE(running.size(), 2u) << "bwrap and the interpreter";
  std::vector<int> handles;
  for (pid_t pid : running) handles.push_back(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  ASSERT_EQ(::kill(starter, SIGKILL), 0);
  ASSERT_EQ(::waitpid(starter, nullptr, 0), starter);
  for (std::size_t i = 0; i < running.size(); ++i) {
    ASSERT_GE(handles[i], 0) << running[i];
    const bool ended = Readable(handles[i]);
    EXPECT_TRUE(ended) << "process " << running[i] << " outlived the session's starter";
    if (!ended) ::kill(running[i], SIGKILL);
    ::close(handles[i]);
  }
}

}  // namespace
