// Runs a program to its end and measures it: wall time from the start to the exit, and the
// peak resident set that the kernel kept for it (wait4's ru_maxrss), and the processor time it
// took.
//
// The child is started with posix_spawn, which shares this process's memory until the exec;
// the kernel then counts this process's peak into the child's ru_maxrss. A measured peak is
// therefore never below PeakResidentKib() of this process: keep this process small.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace install_bench {

struct ProcessOutcome {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time, of its waited-for children too
  int exitCode = -1;      // the exit code, 128 + signal number, or -1 when it did not start
  long peakKib = 0;
};

// argv[0] is a path or a name looked up in PATH. env entries are set on top of this process's
// environment (an empty value removes the variable). Standard output and error go to `log`.
ProcessOutcome RunMeasured(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::filesystem::path& cwd, const std::filesystem::path& log);

// This process's own peak resident set (VmHWM).
long PeakResidentKib();

}  // namespace install_bench
