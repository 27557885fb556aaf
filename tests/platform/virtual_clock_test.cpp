/*
 * Checks a simulated clock whose sleepers are woken by moving time forward rather than by waiting
 * for it. In the default mode a sleep itself makes time pass; in manual mode time stands still
 * until advance() is called. Threads that sleep on one clock share its timeline, so the tests with
 * several threads settle who is taking part, or already asleep, before they let time move.
 */
#include "platform/sim/virtual_clock.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using velistra::platform::sim::VirtualClock;

TEST(VirtualClock, LongSleepTakesNoRealTimeAndMovesAllReadings) {
  VirtualClock clock;
  clock.set_utc(std::chrono::sys_days{std::chrono::year{2026} / 1 / 1});
  const auto mono0 = clock.monotonic();
  const auto utc0 = clock.utc();
  const auto real0 = std::chrono::steady_clock::now();
  clock.sleep_for(2h);
  EXPECT_LT(std::chrono::steady_clock::now() - real0, 1s);
  EXPECT_EQ(clock.monotonic() - mono0, 2h);
  EXPECT_EQ(clock.utc() - utc0, 2h);
  // Zero and negative sleeps return without moving time, so the total stays at 2h.
  clock.sleep_for(0ms);
  clock.sleep_for(-5ms);
  EXPECT_EQ(clock.elapsed(), 2h);
}

// Two threads sleeping in slices: each wake-up happens at its own deadline and
// the wake-ups of both interleave in time order.
TEST(VirtualClock, SleepsOfSeveralThreadsEndInDeadlineOrder) {
  VirtualClock clock;
  std::mutex m;
  std::vector<std::pair<char, std::chrono::nanoseconds>> wakes;
  // Not std::latch: the Windows build's libstdc++ can miss its wake-up and
  // leave a thread waiting for ever.
  std::condition_variable all_attached;
  int attached = 0;
  auto worker = [&](char name, std::chrono::milliseconds step, int count) {
    clock.attach_current_thread();
    {
      std::unique_lock lock(m);
      // Neither thread may sleep before both are attached, or the first could run through its
      // deadlines alone. The predicate covers the second arriver, which finds the count at 2 and
      // doesn't wait.
      if (++attached == 2) all_attached.notify_all();
      all_attached.wait(lock, [&] { return attached == 2; });
    }
    for (int i = 0; i < count; ++i) {
      clock.sleep_for(step);
      std::lock_guard lock(m);
      wakes.emplace_back(name, clock.elapsed());
    }
  };
  std::thread a(worker, 'a', 30ms, 10);
  std::thread b(worker, 'b', 70ms, 4);
  a.join();
  b.join();
  ASSERT_EQ(wakes.size(), 14u);
  // Equal times are allowed: a's seventh wake-up (7 x 30) and b's third (3 x 70) both fall at
  // 210ms.
  for (std::size_t i = 1; i < wakes.size(); ++i) EXPECT_LE(wakes[i - 1].second, wakes[i].second) << "wake " << i;
  std::vector<std::chrono::nanoseconds> a_times, b_times;
  for (auto& [n, t] : wakes) (n == 'a' ? a_times : b_times).push_back(t);
  for (std::size_t i = 0; i < a_times.size(); ++i) EXPECT_EQ(a_times[i], 30ms * (i + 1));
  for (std::size_t i = 0; i < b_times.size(); ++i) EXPECT_EQ(b_times[i], 70ms * (i + 1));
}

TEST(VirtualClock, ManualModeSleepsUntilAdvanced) {
  VirtualClock clock(VirtualClock::Mode::Manual);
  std::atomic<bool> woke{false};
  std::thread t([&] {
    clock.sleep_for(100ms);
    woke = true;
  });
  // Advancing before the thread sleeps would put its deadline at 160ms, and the 100ms given in all
  // would not wake it.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(60ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(woke);
  clock.advance(40ms);
  t.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(clock.elapsed(), 100ms);
}

// A thread that slept once and then blocks elsewhere must not hold time up.
TEST(VirtualClock, IdleParticipantDoesNotStallOtherSleepers) {
  VirtualClock clock;
  std::atomic<bool> release{false};
  std::thread idle([&] {
    clock.sleep_for(1ms);
    while (!release) std::this_thread::sleep_for(1ms);
  });
  while (clock.elapsed() < 1ms) std::this_thread::yield();
  std::thread sleeper([&] {
    for (int i = 0; i < 5; ++i) clock.sleep_for(50ms);
  });
  sleeper.join();
  release = true;
  idle.join();
  // 1ms from the idle thread plus 5 x 50ms.
  EXPECT_EQ(clock.elapsed(), 251ms);
}
