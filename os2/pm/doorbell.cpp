// The doorbell's sleep and wake-up are Linux futex calls on the ring counter itself: the
// kernel compares the counter with the value the sleeper last saw, so a ring between the
// sleeper's last look and its sleep is never lost. The sleeper announces its sleep before that
// last comparison and the ringer looks for it after its increment (both sequentially
// consistent), so at least one of them sees the other.
#include "os2/pm/doorbell.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace os2::pm {

namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

// How many spins pass between two looks at the clock.
constexpr unsigned SpinsPerClockLook = 32;
// A wait counts at most this long in the typical wait, so that a few short waits after a long
// one (the user reading a page) bring the spin back.
constexpr nanoseconds LongestCountedWait = microseconds(MaxSpinMicros) * 4;
// The typical wait moves by this fraction of the difference at each wait.
constexpr int LearningDivisor = 4;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

// Spinning only pays when the thread that will ring can run at the same time.
bool SeveralProcessors() {
  static const bool several = [] {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) > 1;
    return sysconf(_SC_NPROCESSORS_ONLN) > 1;
  }();
  return several;
}

void FutexWait(std::atomic<uint32_t>* word, uint32_t expected) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the futex word is the atomic's own storage");

void Doorbell::Ring() {
  rings_.fetch_add(1, std::memory_order_seq_cst);
  if (asleep_.load(std::memory_order_seq_cst)) FutexWakeOne(&rings_);
}

bool Doorbell::Running() const {
  if (ended_.load(std::memory_order_relaxed)) return false;
  if (!asleep_.load(std::memory_order_relaxed)) return true;
  return rings_.load(std::memory_order_relaxed) != sleepsOn_.load(std::memory_order_relaxed);
}

nanoseconds Doorbell::SpinBudget() const {
  if (typicalWait_ > microseconds(MaxSpinMicros)) return microseconds(MinSpinMicros);
  return std::clamp(typicalWait_ * 2, nanoseconds(microseconds(MinSpinMicros)),
                    nanoseconds(microseconds(MaxSpinMicros)));
}

void Doorbell::Learn(Clock::time_point end) {
  const nanoseconds took = std::min<nanoseconds>(end - waitStarted_, LongestCountedWait);
  typicalWait_ += (took - typicalWait_) / LearningDivisor;
}

bool Doorbell::Spin(uint32_t seen, const Doorbell* other) {
  waitStarted_ = Clock::now();
  if (Look() != seen) return true;
  if (!other || !SeveralProcessors()) return false;
  const Clock::time_point until = waitStarted_ + SpinBudget();
  for (unsigned spins = 1;; ++spins) {
    CpuRelax();
    if (Look() != seen) {
      Learn(Clock::now());
      return true;
    }
    if (!other->Running()) return false;
    if (spins % SpinsPerClockLook == 0 && Clock::now() >= until) return false;
  }
}

void Doorbell::Sleep(uint32_t seen) {
  sleepsOn_.store(seen, std::memory_order_relaxed);
  asleep_.store(true, std::memory_order_seq_cst);
  if (rings_.load(std::memory_order_seq_cst) == seen) FutexWait(&rings_, seen);
  asleep_.store(false, std::memory_order_relaxed);
  Learn(Clock::now());
}

}  // namespace os2::pm
