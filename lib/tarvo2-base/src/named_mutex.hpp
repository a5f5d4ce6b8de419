#pragma once

// NamedMutex<T>: a value behind a lock that the system names. Locking returns
// a Result whose failure prints "<name> lock poisoned"; the lock becomes
// poisoned when a panic unwinds through a guard that holds it, so later users
// learn that the value may be half-updated.

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::base {

struct PoisonError {
  std::string lock_name;
  std::string message() const { return lock_name + " lock poisoned"; }
};

template <typename T>
class NamedMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          exceptions_at_lock_(other.exceptions_at_lock_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_at_lock_) {
        owner_->poisoned_.store(true, std::memory_order_release);
      }
      owner_->mutex_.unlock();
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class NamedMutex;
    explicit Guard(NamedMutex* owner)
        : owner_(owner), exceptions_at_lock_(std::uncaught_exceptions()) {}
    NamedMutex* owner_;
    int exceptions_at_lock_;
  };

  explicit NamedMutex(std::string name, T value = T())
      : name_(std::move(name)), value_(std::move(value)) {}
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  Result<Guard, PoisonError> lock() {
    mutex_.lock();
    if (poisoned_.load(std::memory_order_acquire)) {
      mutex_.unlock();
      return Err(PoisonError{name_});
    }
    return Guard(this);
  }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace tarvo2::base
