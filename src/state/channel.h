#pragma once
// An unbounded first-in first-out channel with any number of senders and one
// receiver. `send` never blocks for long and fails only once the receiver is
// gone or hung up; the receiver sees the channel closed when every sender is
// gone and the queue is empty, or at once after a hang-up.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velistra::state {

namespace detail {
template <class T>
struct ChannelCore {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
    if (core_) {
      std::lock_guard lock(core_->mutex);
      ++core_->senders;
    }
  }
  Sender(const Sender& other) : Sender(other.core_) {}
  Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() { release(); }

  // False when the receiver is gone (or this sender is empty).
  bool send(T value) const {
    if (!core_) return false;
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->receiver_alive) return false;
      core_->queue.push_back(std::move(value));
    }
    core_->ready.notify_one();
    return true;
  }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  void release() {
    if (!core_) return;
    {
      std::lock_guard lock(core_->mutex);
      --core_->senders;
    }
    core_->ready.notify_all();
    core_.reset();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

// Ends the receiver's use of the channel from another thread: its wait
// returns, it sees the channel closed whatever is still queued, and sends
// fail from then on.
template <class T>
class Hangup {
 public:
  explicit Hangup(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  void operator()() const {
    if (!core_) return;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      core_->queue.clear();
    }
    core_->ready.notify_all();
  }

 private:
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  enum class Status { Value, Empty, Closed };

  // The next value, waiting at most `timeout`. Status Empty on timeout,
  // Closed once every sender is gone and nothing is queued, or hung up.
  std::pair<Status, std::optional<T>> recv_for(std::chrono::milliseconds timeout) {
    if (!core_) return {Status::Closed, std::nullopt};
    std::unique_lock lock(core_->mutex);
    core_->ready.wait_for(lock, timeout, [&] { return arrived(); });
    return take();
  }
  std::optional<T> try_recv() { return recv_for(std::chrono::milliseconds(0)).second; }
  // Blocks until a value arrives; nothing once the channel is closed and empty.
  std::optional<T> recv() {
    if (!core_) return std::nullopt;
    std::unique_lock lock(core_->mutex);
    core_->ready.wait(lock, [&] { return arrived(); });
    return take().second;
  }
  Hangup<T> hangup() const { return Hangup<T>(core_); }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  // With the lock held.
  bool arrived() const { return !core_->queue.empty() || core_->senders == 0 || !core_->receiver_alive; }
  std::pair<Status, std::optional<T>> take() {
    if (!core_->receiver_alive) return {Status::Closed, std::nullopt};
    if (!core_->queue.empty()) {
      T value = std::move(core_->queue.front());
      core_->queue.pop_front();
      return {Status::Value, std::move(value)};
    }
    return {core_->senders == 0 ? Status::Closed : Status::Empty, std::nullopt};
  }
  void close() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->receiver_alive = false;
    core_->queue.clear();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace velistra::state
