#pragma once

// The memory budget of an interpreter state. Everything a script makes the
// interpreter allocate (string bodies, tables' array, node and index parts,
// object heap chunks, stack growth) is charged to the budget of the state
// that is running; past the limit, the instruction loop fails with "not
// enough memory", which pcall catches like any error.
//
// Table parts and heap chunks are charged and refunded through the budget of
// the running state (set by LuaBudgetScope for each host call): a table is
// only ever grown and freed by its own state. String bodies may outlive their
// state and be dropped on another thread, so each charged body keeps a
// reference to its budget and refunds it when the last owner drops it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "lib/tarvo2-core/src/challenge/lua/lua_value.hpp"

namespace tarvo2::core::challenge::lua {

// Generous against what challenge scripts use (a few MiB), small enough
// that a hostile script cannot take the process down.
inline constexpr int64_t kLuaDefaultMemoryLimit = int64_t{256} << 20;

class LuaMemoryBudget {
 public:
  // Made with one reference, the state's.
  static LuaMemoryBudget* create() { return new LuaMemoryBudget(); }
  void retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  void charge(size_t bytes) { used_.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed); }
  void refund(size_t bytes) { used_.fetch_sub(static_cast<int64_t>(bytes), std::memory_order_relaxed); }
  int64_t used() const { return used_.load(std::memory_order_relaxed); }
  int64_t limit() const { return limit_; }
  void set_limit(int64_t limit) { limit_ = limit; }
  bool exceeded() const { return used() > limit_; }
  // Whether `bytes` more would stay within the limit: asked before building
  // a large string, so the refusal costs nothing.
  bool allows(size_t bytes) const {
    return bytes <= static_cast<uint64_t>(INT64_MAX) &&
           used() <= limit_ - static_cast<int64_t>(bytes);
  }
  // Set when a check found the budget exceeded or refused a request: the
  // state then collects at its next chance, since what pushed it over is
  // mostly garbage by then.
  bool was_exceeded = false;

 private:
  LuaMemoryBudget() = default;
  std::atomic<int64_t> used_{0};
  int64_t limit_ = kLuaDefaultMemoryLimit;
  std::atomic<uint32_t> refs_{1};
};

// The budget of the state running on this thread; null outside host calls,
// where nothing is charged.
LuaMemoryBudget* lua_current_budget();
// Whether `bytes` more fit the running state's budget (always outside
// calls); a refusal counts as going past it.
bool lua_memory_allows(size_t bytes);
// Whether a string of `bytes` may not be built: past the largest string
// or past the running budget.
inline bool lua_string_too_large(size_t bytes) {
  return bytes > kLuaMaxStringSize || !lua_memory_allows(bytes);
}
void lua_memory_charge(size_t bytes);
void lua_memory_refund(size_t bytes);

// Makes a state's budget the running one for its lifetime; scopes nest.
class LuaBudgetScope {
 public:
  explicit LuaBudgetScope(LuaMemoryBudget* budget);
  ~LuaBudgetScope();
  LuaBudgetScope(const LuaBudgetScope&) = delete;
  LuaBudgetScope& operator=(const LuaBudgetScope&) = delete;

 private:
  LuaMemoryBudget* saved_;
};

// The allocator of table array parts: charges the running budget.
template <typename T>
struct LuaBudgetAllocator {
  using value_type = T;
  LuaBudgetAllocator() = default;
  template <typename U>
  LuaBudgetAllocator(const LuaBudgetAllocator<U>&) {}
  T* allocate(size_t n) {
    lua_memory_charge(n * sizeof(T));
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) {
    lua_memory_refund(n * sizeof(T));
    ::operator delete(p);
  }
  template <typename U>
  friend bool operator==(const LuaBudgetAllocator&, const LuaBudgetAllocator<U>&) {
    return true;
  }
};

}  // namespace tarvo2::core::challenge::lua
