// The process's count of file-system writes and the faults placed at one of them.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "os2/bsedos.h"
#include "os2/emu/ini.h"
#include "os2/emu/internal.h"
#include "os2/emu/system.h"

namespace os2::emu {

namespace {

// The rules are atomics, so the count of a write takes no lock unless a trace is written: the
// install thread and the wizard's thread write at the same time, and the attribute table counts
// its saves while it holds its own lock.
struct CountedWrites {
  std::atomic<uint64_t> count{0};
  std::atomic<uint64_t> crashAt{0};  // 0: no rule
  std::atomic<uint64_t> failAt{0};
  // With a path, the rules count the writes to it alone; set while the system is opened, before
  // the program's threads write, and read-only after.
  std::string rulesPath;
  std::atomic<uint64_t> pathCount{0};
  std::atomic<bool> tracing{false};
  std::mutex traceMutex;  // a leaf: nothing else is taken while it is held
  std::string traceFile;
  int traceFd = -1;
};

CountedWrites& Writes() {
  static CountedWrites* w = new CountedWrites;  // never destroyed: writes happen in atexit handlers
  return *w;
}

// One line a write, in one write(2) to a file opened for appending, so the lines of threads and
// processes never interleave and a process killed right after still leaves its line.
void Trace(CountedWrites& w, uint64_t number, std::string_view kind, std::string_view what, const char* outcome) {
  std::string line = std::to_string(::getpid()) + " " + std::to_string(number) + " " + std::string(kind) + " " +
                     std::string(what) + (outcome ? std::string(" ") + outcome : std::string()) + "\n";
  std::lock_guard lock(w.traceMutex);
  if (w.traceFd < 0 && !w.traceFile.empty())
    w.traceFd = ::open(w.traceFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (w.traceFd >= 0) {
    ssize_t ignored = ::write(w.traceFd, line.data(), line.size());
    (void)ignored;
  }
}

// As kill -9 ends a process: no exit handlers, no destructors, no stream flushed.
[[noreturn]] void EndAtOnce() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(128 + SIGKILL);  // not reached
}

}  // namespace

namespace internal {

void ConfigureCountedWrites(const Machine* machine, bool restartCount) {
  CountedWrites& w = Writes();
  if (restartCount) w.count = 0;
  if (restartCount) w.pathCount = 0;
  w.rulesPath = machine ? machine->writesTo : std::string();
  w.crashAt = machine ? machine->crashAtWrite : 0;
  w.failAt = machine ? machine->failAtWrite : 0;
  std::lock_guard lock(w.traceMutex);
  const std::string file = machine ? machine->countWritesFile : std::string();
  if (file != w.traceFile) {
    if (w.traceFd >= 0) ::close(w.traceFd);
    w.traceFd = -1;
    w.traceFile = file;
  }
  w.tracing = !file.empty();
}

}  // namespace internal

APIRET CountWrite(std::string_view kind, std::string_view what) {
  CountedWrites& w = Writes();
  const uint64_t number = ++w.count;
  uint64_t ruled = number;  // the number the rules compare
  if (!w.rulesPath.empty()) ruled = EqualNoCase(what, w.rulesPath) ? ++w.pathCount : 0;
  const bool crash = ruled != 0 && ruled == w.crashAt.load(std::memory_order_relaxed);
  const bool fail = !crash && ruled != 0 && ruled == w.failAt.load(std::memory_order_relaxed);
  if (w.tracing.load(std::memory_order_relaxed))
    Trace(w, number, kind, what, crash ? "crash" : fail ? "fail" : nullptr);
  if (crash) EndAtOnce();
  return fail ? ERROR_DISK_FULL : NO_ERROR;
}

uint64_t CountedWriteNumber() { return Writes().count.load(); }

}  // namespace os2::emu
