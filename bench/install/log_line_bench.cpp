// What writing each install-log line through to the system costs: the engine's LogFileInst on
// the emulated boot drive, against the same lines left in the stream's buffer (how the log was
// written before each line went out on its own), and against a write with fsync per line on
// the host file system that holds the system.
//
//   log_line_bench [LINES] [ROUNDS]          (default 5000 lines, 7 rounds)
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/install_log.h"
#include "os2/crt.h"
#include "os2/emu/system.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string Line(int i) { return "C:\\GWQ\\USERDIR\\folder12\\file" + std::to_string(i) + ".txt"; }

// Mean cost since start. The count must be above zero, which main ensures by raising its argument
// to at least 1. For example, 10 ms over 5000 lines comes to 2 us.
double MicrosecondsPerLine(Clock::time_point start, int lines) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / lines;
}

// Opening and closing the log stay outside the timed span, so only the LogFileInst calls and the
// building of their text count. Returns -1 if the log does not open.
double ThroughTheEngine(int lines) {
  crt::remove(InstallLog);
  if (OpenInstallLog("Benchmark Product", "1.0") != 0) return -1;
  const auto start = Clock::now();
  for (int i = 0; i < lines; ++i) LogFileInst(Line(i).c_str());
  const double cost = MicrosecondsPerLine(start, lines);
  std::fclose(LogStream);
  // LogStream outlives this call, so it must not keep pointing at the closed stream.
  LogStream = nullptr;
  return cost;
}

// Writes to the same file as ThroughTheEngine, removed first so that no round appends to the lines
// of the one before.
double Buffered(int lines) {
  crt::remove(InstallLog);
  FILE* log = crt::fopen(InstallLog, "ab");
  if (log == nullptr) return -1;
  const auto start = Clock::now();
  for (int i = 0; i < lines; ++i) std::fprintf(log, "<FileInst>,%s\r\n", Line(i).c_str());
  // Flushed inside the timed span: lines still in the buffer would otherwise go out in fclose,
  // unmeasured.
  std::fflush(log);
  const double cost = MicrosecondsPerLine(start, lines);
  std::fclose(log);
  return cost;
}

double WithFsync(const fs::path& file, int lines) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  if (fd < 0) return -1;
  const auto start = Clock::now();
  for (int i = 0; i < lines; ++i) {
    const std::string text = "<FileInst>," + Line(i) + "\r\n";
    if (::write(fd, text.data(), text.size()) < 0 || ::fsync(fd) != 0) break;
  }
  const double cost = MicrosecondsPerLine(start, lines);
  ::close(fd);
  return cost;
}

// Sorts its own copy, so the caller's order of rounds stays. The list must not be empty. Seven
// rounds give index 3, the middle; an even count gives the upper of the two middle values.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string Load() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %.1f %.1f", load[0], load[1], load[2]);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  char pattern[] = "/tmp/gwq-log-line-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = pattern;
  fs::create_directories(root / "drives" / "C" / "OS2" / "INSTALL");
  // The temporary stream closes at the end of this statement, so the file is written out before
  // OpenSystem runs.
  std::ofstream(root / "system.ini") << "[system]\nboot = C\n[drives]\nC = 500\n";
  if (!os2::emu::OpenSystem(root)) return 1;

  std::printf("load average at the start: %s\n", Load().c_str());
  std::vector<double> engine, buffered, fsynced;
  // The three ways take turns within a round, so a slow change in the machine's load touches them
  // all alike.
  for (int r = 0; r < rounds; ++r) {
    engine.push_back(ThroughTheEngine(lines));
    buffered.push_back(Buffered(lines));
    // At most 300 lines, since an fsync for each is slow; the result is per line and still
    // compares with the others.
    fsynced.push_back(WithFsync(root / "fsync.log", std::min(lines, 300)));
  }
  // In microseconds per line: 0.5 over 5000 lines is printed below as 2.5 ms.
  const double added = Median(engine) - Median(buffered);
  std::printf(
      "%d lines, medians of %d rounds, microseconds per line:\n"
      "  written through (LogFileInst)  %7.2f\n"
      "  left in the stream's buffer    %7.2f\n"
      "  write + fsync (host, %d lines) %7.2f\n"
      "added by writing through: %.2f us per line, %.1f ms for %d files\n",
      lines, rounds, Median(engine), Median(buffered), std::min(lines, 300), Median(fsynced), added,
      added * lines / 1000.0, lines);
  std::printf("load average at the end: %s\n", Load().c_str());
  os2::emu::CloseSystem();
  fs::remove_all(root);
  return 0;
}
