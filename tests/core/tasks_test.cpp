/*
 * Checks that a pool keeps to its thread limit and ends its queue as its mode says, and that a
 * stop signal cuts waits short. Jobs block inside a gate, and the test waits until a known number
 * are there before releasing it, so no sleep is needed. Once released, the gate stays open and
 * later jobs pass straight through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "core/stop_signal.h"
#include "core/task_pool.h"

namespace velistra::core {
namespace {

using namespace std::chrono_literals;

// A gate the test opens; work waits at it.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int inside = 0;
  int peak = 0;
  // Counts the caller in before it blocks. Jobs and wait_inside share one condition variable, so
  // notify_all is needed to reach both kinds of waiter.
  void pass() {
    std::unique_lock lock(m);
    peak = std::max(peak, ++inside);
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    --inside;
  }
  void wait_inside(int n) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return inside >= n; });
  }
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
};

TEST(TaskPool, RunsUpToItsLimitAtOnceOnNoMoreThreads) {
  Gate gate;
  std::mutex m;
  std::set<std::thread::id> threads;
  int done = 0;
  {
    TaskPool pool(3);
    for (int i = 0; i < 30; ++i) {
      ASSERT_TRUE(pool.submit([&] {
        gate.pass();
        std::lock_guard lock(m);
        threads.insert(std::this_thread::get_id());
        ++done;
      }));
    }
    gate.wait_inside(3);  // three at once, or this never returns
    gate.release();
  }  // the end lets every queued call finish
  // Plain reads are enough here, since the pool's end has already waited for the jobs.
  EXPECT_EQ(gate.peak, 3);
  EXPECT_EQ(done, 30);
  EXPECT_LE(threads.size(), 3u);
}

TEST(TaskPool, TheEndFinishesOrDropsWhatIsQueued) {
  const struct {
    TaskPool::AtEnd at_end;
    int runs;
  } cases[] = {{TaskPool::AtEnd::Finish, 5}, {TaskPool::AtEnd::Drop, 1}};
  for (const auto& c : cases) {
    Gate gate;
    std::atomic<int> runs{0};
    TaskPool pool(1, c.at_end);
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(pool.submit([&] {
        ++runs;
        gate.pass();
      }));
    }
    // The first job now holds the only thread and the other four are queued, so Finish must give 5
    // runs and Drop 1.
    gate.wait_inside(1);
    std::thread ending([&] { pool.join(); });
    // The pool takes nothing once its end has begun.
    while (pool.submit([] {})) std::this_thread::yield();
    gate.release();  // the running call always finishes
    ending.join();
    EXPECT_EQ(runs.load(), c.runs);
    EXPECT_FALSE(pool.submit([&] { ++runs; }));
    EXPECT_EQ(runs.load(), c.runs);
  }
}

TEST(StopSignal, ARequestEndsWaitsAtOnceAndCallsTheWakers) {
  StopSignal stop;
  EXPECT_TRUE(stop.wait_for(1ms));  // no stop: the whole wait
  int woken = 0, gone = 0;
  StopSignal::Waker waker(stop, [&] { ++woken; });
  {
    StopSignal::Waker removed(stop, [&] { ++gone; });
  }
  bool waited = true;
  // The outcome is the same whether the request comes before or during the wait, so no handshake
  // is needed.
  std::thread waiter([&] { waited = stop.wait_for(24h); });
  stop.request();
  waiter.join();
  EXPECT_FALSE(waited);
  stop.request();  // once only
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(gone, 0);
  EXPECT_TRUE(stop.requested());
  EXPECT_FALSE(stop.wait_for(24h));
}

}  // namespace
}  // namespace velistra::core
