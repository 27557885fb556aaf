/*
 * Checks the channel that carries values from its senders to one receiver, and the flags by which
 * one starter claims a run. When the last sender goes, queued values are still handed out before
 * the end is reported; a hangup drops them at once. Sending fails after a hangup or when the
 * receiver is gone.
 */
#include "state/channel.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "state/run_flags.h"

namespace velistra::state {
namespace {

TEST(Channel, FifoFromManySendersAndClosesWhenSendersAreGone) {
  auto [tx, rx] = make_channel<int>();
  {
    // This copy and the thread's own are gone after the block, which leaves tx as the last sender.
    Sender<int> copy = tx;
    std::thread a([copy] {
      for (int i = 0; i < 1000; ++i) ASSERT_TRUE(copy.send(i));
    });
    a.join();
  }
  EXPECT_TRUE(tx.send(1000));
  // The thread was joined before 1000 was sent, so the order is fixed.
  for (int i = 0; i <= 1000; ++i) EXPECT_EQ(rx.recv(), i);
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(0)).first, Receiver<int>::Status::Empty);
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.recv(), std::nullopt) << "closed and empty";
}

TEST(Channel, QueuedValuesOutliveTheSenders) {
  auto [tx, rx] = make_channel<int>();
  tx.send(5);
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.recv(), 5);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<int>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
}

TEST(Channel, AHangupEndsTheReceiverWhileSendersLive) {
  auto [tx, rx] = make_channel<int>();
  Receiver<int>& receiving = rx;
  // Starts with a value, so that nullopt below can only come from recv().
  std::optional<int> got = 0;
  std::thread receiver([&receiving, &got] { got = receiving.recv(); });  // no value: waits
  // hangup() returns a function; calling that one closes the channel.
  rx.hangup()();
  receiver.join();
  EXPECT_EQ(got, std::nullopt);
  EXPECT_FALSE(tx.send(1));

  auto [tx2, rx2] = make_channel<int>();
  ASSERT_TRUE(tx2.send(7));
  rx2.hangup()();  // what was queued is not handed out
  EXPECT_EQ(rx2.recv_for(std::chrono::milliseconds(0)).first, Receiver<int>::Status::Closed);
}

TEST(RunFlags, ClaimIsExclusiveAndResetsTheOtherFlags) {
  RunFlags flags;
  flags.stop_requested = true;
  flags.paused = true;
  EXPECT_TRUE(flags.try_claim());
  EXPECT_FALSE(flags.stop_requested);
  EXPECT_FALSE(flags.paused);
  flags.paused = true;
  EXPECT_FALSE(flags.try_claim()) << "a second starter loses";
  EXPECT_TRUE(flags.paused) << "the loser changes nothing";
  flags.request_stop();
  EXPECT_FALSE(flags.paused);
  EXPECT_TRUE(flags.stop_requested);

  RunFlags race;
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  // Each claim adds 0 or 1, so the sum is the number of winners.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { winners += race.try_claim(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners, 1);
}

}  // namespace
}  // namespace velistra::state
