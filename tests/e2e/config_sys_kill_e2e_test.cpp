// The installer killed (SIGKILL) at random moments while it writes CONFIG.SYS back: after each
// kill CONFIG.SYS holds its old content or the complete new one, with its attributes, and the next
// run of the installer works. The property holds at every moment, so where the kill lands
// decides only which of the two contents is found.
//
// The moments are counted from the creation of the new CONFIG.$$N, the first step of the
// write-back, and drawn from a seeded generator; the seed is printed, and GWQ_CONFIG_KILL_SEED
// repeats a series. GWQ_CONFIG_KILL_RUNS sets the number of runs (3 by default).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "os2/bsedos.h"
#include "tests/e2e/config_sys_fixture.h"

extern char** environ;

namespace {

namespace fs = e2e::fs;
namespace config = e2e::config_sys;

constexpr unsigned DefaultRuns = 3;
// The latest kill, in microseconds after CONFIG.$$N appears: past the end of the write-back.
constexpr unsigned LatestKillMicroseconds = 8000;
// How long a run may take before the test gives up on it (a hung installer, not a timing).
constexpr int GiveUpMilliseconds = 120000;
constexpr int PollMilliseconds = 100;

unsigned EnvNumber(const char* name, unsigned otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : otherwise;
}

std::vector<std::string> InstallerEnvironment(const fs::path& system, const fs::path& script,
                                              const fs::path& transcript) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (text.rfind("OS2_", 0) != 0) env.push_back(text);
  }
  env.push_back("OS2_SYSTEM=" + system.string());
  env.push_back("OS2_DISPLAY=script:" + script.string());
  env.push_back("OS2_TRANSCRIPT=" + transcript.string());
  return env;
}

pid_t StartInstaller(const fs::path& installer, const std::vector<std::string>& env) {
  std::vector<char*> argv{const_cast<char*>(installer.c_str()), nullptr};
  std::vector<char*> envp;
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  std::fflush(nullptr);  // the child must not write out what this process has buffered
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execve(installer.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// Whether the inotify events in buffer name `name` being created.
bool NamesCreation(const char* buffer, ssize_t size, const std::string& name) {
  for (ssize_t at = 0; at < size;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    if ((event->mask & IN_CREATE) != 0 && event->len > 0 && name == event->name) return true;
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  return false;
}

// Runs the installer and kills it `delay` microseconds after CONFIG.$$N appears in drive C's
// root. Returns whether the kill was sent before the installer ended by itself.
bool RunAndKill(const fs::path& system, unsigned delay) {
  e2e::TempDir work;
  const fs::path script = work / "answers";
  EXPECT_TRUE(e2e::WriteFile(script, e2e::install::CustomToProgress("D:\\GWQ", false) + e2e::install::FinishLater()));
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  EXPECT_GE(watch, 0);
  EXPECT_GE(::inotify_add_watch(watch, e2e::DrivePath(system, "C:\\").c_str(), IN_CREATE), 0);
  const pid_t pid = StartInstaller(config::Installer(), InstallerEnvironment(system, script, work / "transcript"));
  EXPECT_GT(pid, 0);
  bool killed = false;
  int status = 0;
  for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; waited += PollMilliseconds) {
    if (waited > GiveUpMilliseconds) {
      ADD_FAILURE() << "the installer did not reach the write-back";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, PollMilliseconds) <= 0) continue;
    alignas(inotify_event) char buffer[4096];
    const ssize_t got = ::read(watch, buffer, sizeof buffer);
    if (got > 0 && NamesCreation(buffer, got, "CONFIG.$$N")) {
      ::usleep(delay);
      killed = ::kill(pid, SIGKILL) == 0;
      ::waitpid(pid, &status, 0);
      killed = killed && WIFSIGNALED(status);
      break;
    }
  }
  ::close(watch);
  // A run that ended before its kill went to its end, the leak check at its exit included.
  if (!killed) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  }
  return killed;
}

TEST(ConfigWriteBackKilled, LeavesTheOldOrTheWholeNewFileAndTheNextRunWorks) {
  ASSERT_FALSE(config::Installer().empty());
  const unsigned runs = EnvNumber("GWQ_CONFIG_KILL_RUNS", DefaultRuns);
  const unsigned seed = EnvNumber("GWQ_CONFIG_KILL_SEED", std::random_device{}());
  std::printf("kill test: seed %u (GWQ_CONFIG_KILL_SEED), %u runs (GWQ_CONFIG_KILL_RUNS)\n", seed, runs);
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<unsigned> moment(0, LatestKillMicroseconds);
  unsigned foundOld = 0, foundNew = 0;

  for (unsigned run = 0; run < runs; ++run) {
    const unsigned delay = moment(random);
    SCOPED_TRACE("run " + std::to_string(run) + ", killed " + std::to_string(delay) + " us after CONFIG.$$N appeared");
    e2e::TempDir dir;
    const fs::path system = dir / "system";
    ASSERT_TRUE(e2e::CreateSystem(system, {"--attrib", "C:\\CONFIG.SYS=HSA"}));
    const std::string before = e2e::ReadDriveFile(system, "C:\\CONFIG.SYS").value_or("");
    const ULONG attributes = config::AttributesOf(system, "C:\\CONFIG.SYS");
    ASSERT_EQ(attributes, ULONG(FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED));
    const std::string edited = config::Edited(before, false);

    RunAndKill(system, delay);

    const auto found = e2e::ReadDriveFile(system, "C:\\CONFIG.SYS");
    ASSERT_TRUE(found.has_value()) << "CONFIG.SYS is gone";
    ASSERT_TRUE(*found == before || *found == edited) << "CONFIG.SYS is neither the old nor the new file:\n" << *found;
    EXPECT_EQ(config::AttributesOf(system, "C:\\CONFIG.SYS"), attributes);
    const bool changed = *found == edited;
    (changed ? foundNew : foundOld) += 1;

    const auto next = config::Install(system);
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_TRUE(e2e::install::ShownToUser(next).empty());
    EXPECT_EQ(e2e::ReadDriveFile(system, "C:\\CONFIG.SYS"), config::Edited(*found, changed));
    EXPECT_EQ(config::AttributesOf(system, "C:\\CONFIG.SYS"), attributes);
    EXPECT_EQ(e2e::ReadDriveFile(system, "C:\\CONFIG.GWQ"), *found);
    EXPECT_FALSE(e2e::DriveFileExists(system, "C:\\CONFIG.$$N"));
    EXPECT_FALSE(e2e::DriveFileExists(system, "C:\\CONFIG.$$O"));
    const auto log = config::LogLines(system);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "<End>");
  }
  std::printf("kill test: %u runs found the old CONFIG.SYS, %u the new one\n", foundOld, foundNew);
}

}  // namespace
