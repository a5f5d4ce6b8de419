#pragma once

// A queue between two threads with one sending and one receiving end. Each
// end learns when the other has gone: a send to a channel without receiver
// fails, and a receiver whose sender has gone sees the queue run dry and
// then the disconnection.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tarvo2::base {

namespace channel_detail {

template <typename T>
struct Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  bool sender_alive = true;
  bool receiver_alive = true;
};

}  // namespace channel_detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // False, with the value dropped, when the receiving end has gone.
  bool send(T value) {
    if (!shared_) return false;
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->receiver_alive) return false;
      shared_->queue.push_back(std::move(value));
    }
    shared_->ready.notify_one();
    return true;
  }

  // How many values wait; only the receiver makes it smaller meanwhile.
  std::size_t queued() const {
    if (!shared_) return 0;
    std::lock_guard lock(shared_->mutex);
    return shared_->queue.size();
  }

 private:
  void release() {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->sender_alive = false;
    }
    shared_->ready.notify_all();
    shared_.reset();
  }
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

enum class ReceiveStatus { kReceived, kEmpty, kDisconnected };

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared)
      : shared_(std::move(shared)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Receiver() { release(); }

  // Takes the oldest value without waiting. kDisconnected only once the
  // queue is empty and the sender has gone.
  ReceiveStatus try_receive(std::optional<T>& out) {
    if (!shared_) return ReceiveStatus::kDisconnected;
    std::lock_guard lock(shared_->mutex);
    return take(out);
  }

  // Waits for a value; none once the sender has gone and the queue is empty.
  std::optional<T> receive() {
    std::optional<T> out;
    if (!shared_) return out;
    std::unique_lock lock(shared_->mutex);
    shared_->ready.wait(lock, [&] { return !shared_->queue.empty() || !shared_->sender_alive; });
    take(out);
    return out;
  }

 private:
  ReceiveStatus take(std::optional<T>& out) {
    if (shared_->queue.empty()) {
      return shared_->sender_alive ? ReceiveStatus::kEmpty : ReceiveStatus::kDisconnected;
    }
    out.emplace(std::move(shared_->queue.front()));
    shared_->queue.pop_front();
    return ReceiveStatus::kReceived;
  }
  void release() {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->receiver_alive = false;
      // Values nobody will take go now, not when the sender goes.
      shared_->queue.clear();
    }
    shared_.reset();
  }
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto shared = std::make_shared<channel_detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace tarvo2::base
