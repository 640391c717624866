// How a thread of the window system waits for another and is woken by it, at the cost the
// hardware needs: a counter that moves on at every ring, and a flag that says whether its
// thread sleeps. A ring is an atomic increment, and a system call (futex wake) only when the
// thread sleeps. A waiting thread first spins (pause instruction) while the thread expected to
// ring runs (or has been rung and is waking up), and only then sleeps (futex wait).
//
// The spin is bounded: about twice as long as this thread's recent waits took, from
// MinSpinMicros to MaxSpinMicros, and only MinSpinMicros once waits take longer than that (the
// other side then is slower than a sleep and a wake-up cost). Nothing spins on a machine with
// one processor, nor while the other thread sleeps itself, e.g. in a dialog that waits for the
// user.
//
// The counter says only that something may have changed: the waiter looks again at what it
// waits for (under the window system's lock) after every return.
//
// The futex wait is no ordering edge for the thread checker, and none is needed: what a woken
// thread reads was published under the window system's lock, or (a sent message's reply) with
// release order on an atomic it reads with acquire order.
//
// Each thread owns one doorbell and alone waits on it; any thread may ring it. It is shared
// (std::shared_ptr) so that a thread can watch another's doorbell without the other's record
// having to outlive it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace os2::pm {

inline constexpr long MinSpinMicros = 10;
inline constexpr long MaxSpinMicros = 100;

class Doorbell {
 public:
  // The count of rings so far. Read it, under the lock, before the look that found nothing to
  // do: a ring after that look then makes Spin and Sleep return.
  uint32_t Look() const { return rings_.load(std::memory_order_acquire); }

  // Moves the count on and wakes the owning thread if it sleeps.
  void Ring();

  // The owner begins a wait: spins while the count is `seen` and `other` runs (see above).
  // True when the count has moved on.
  bool Spin(uint32_t seen, const Doorbell* other);

  // The owner goes on waiting after Spin: sleeps until the count moves on from `seen` (or a
  // spurious wake-up).
  void Sleep(uint32_t seen);

  // Spin, then Sleep if nothing came.
  void Await(uint32_t seen, const Doorbell* other) {
    if (!Spin(seen, other)) Sleep(seen);
  }

  // Whether the owning thread runs or is about to: it does not sleep here, or it has been rung
  // since it fell asleep. A hint (the answer may be out of date when it arrives); false once the
  // thread has ended.
  bool Running() const;

  // The owning thread has ended: nobody needs to spin for it any more.
  void Retire() { ended_.store(true, std::memory_order_relaxed); }

 private:
  using Clock = std::chrono::steady_clock;

  std::chrono::nanoseconds SpinBudget() const;
  void Learn(Clock::time_point end);  // a wait begun at waitStarted_ has ended

  std::atomic<uint32_t> rings_{0};
  std::atomic<bool> asleep_{false};
  std::atomic<uint32_t> sleepsOn_{0};  // the count the owner last went to sleep on
  std::atomic<bool> ended_{false};
  // The owner's alone.
  Clock::time_point waitStarted_{};
  std::chrono::nanoseconds typicalWait_{std::chrono::microseconds(MaxSpinMicros) * 4};
};

}  // namespace os2::pm
