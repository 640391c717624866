/*
 * Runs a program as a child process and reports its exit code, wall time, processor time and peak
 * memory. The environment and argument lists are built before the clock starts; the child is then
 * spawned with its output sent to a log, and wait4 collects its status and resource usage
 * together.
 */
#include "bench/install/measured_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace install_bench {

namespace {

// A name in env replaces the inherited entry, and an empty value removes it: {"OS2_SHOTS", ""}
// leaves the child without that variable.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (env.count(name) == 0) merged.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (!value.empty()) merged.push_back(name + "=" + value);
  }
  return merged;
}

// The pointers refer into strings, which must stay alive and unchanged until the spawn; the
// closing null ends the list, as exec requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProcessOutcome RunMeasured(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::filesystem::path& cwd, const std::filesystem::path& log) {
  std::vector<std::string> args = argv, environment = MergedEnvironment(env);
  std::vector<char*> argp = Pointers(args), envp = Pointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order added: a relative log path is therefore resolved in cwd, and
  // descriptor 2 is duplicated only once 1 is the log.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

  ProcessOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return outcome;
  int status = 0;
  struct rusage usage {};
  // A signal can interrupt the wait, which is then repeated; any other error returns the outcome
  // as it was initialised.
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return outcome;
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A child ended by a signal gets 128 plus its number, as in a shell: signal 9 gives 137.
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.peakKib = usage.ru_maxrss;
  outcome.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return outcome;
}

// Reads the kernel's high-water mark of this process's resident set, in KiB; 0 if the entry cannot
// be read.
long PeakResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

}  // namespace install_bench
