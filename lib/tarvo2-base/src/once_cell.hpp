#pragma once

// OnceCell<T>: a process-wide slot filled once, at its first use, and never
// changed afterwards. Concurrent first users wait for the one initialisation.

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace tarvo2::base {

template <typename T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  template <typename F>
  const T& get_or_init(F&& init) {
    std::call_once(flag_, [&] {
      value_.emplace(std::forward<F>(init)());
      ready_.store(true, std::memory_order_release);
    });
    return *value_;
  }

  // Stores `value` unless the cell is filled already; true when it was stored.
  bool set(T value) {
    bool stored = false;
    std::call_once(flag_, [&] {
      value_.emplace(std::move(value));
      ready_.store(true, std::memory_order_release);
      stored = true;
    });
    return stored;
  }

  // The value, or null while the cell is empty.
  const T* get() const {
    return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr;
  }

 private:
  std::once_flag flag_;
  std::optional<T> value_;
  std::atomic<bool> ready_{false};
};

}  // namespace tarvo2::base
