// A command file's sandbox ends with the process that started the session, however that process
// ends: killed, it leaves neither the sandbox nor the interpreter behind.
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

#include "system_fixture.h"

extern char** environ;

namespace {

constexpr int kWaitLimitMs = 30000;  // only a guard against a test that would hang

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
  return ::poll(&p, 1, kWaitLimitMs) == 1;
}

class SandboxTest : public EmulatedSystemTest {};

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
