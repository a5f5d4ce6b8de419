#pragma once

// Optional shared handles kept behind a named lock (the debug-drawing handle
// of a player, for one): a caller takes its own counted clone for the time it
// needs it, so the slot's lock is never held across the caller's work.

#include <memory>
#include <string>

#include "lib/tarvo2-base/src/named_mutex.hpp"
#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::core::physics::collision {

struct SharedHandleError {
  enum class Kind { kEmpty, kPoisoned };
  Kind kind;
  std::string slot_name;
  std::string message() const {
    return kind == Kind::kEmpty ? slot_name + " handle absent" : slot_name + " lock poisoned";
  }
};

template <typename T>
using SharedHandleSlot = base::NamedMutex<std::shared_ptr<T>>;

template <typename T>
base::Result<std::shared_ptr<T>, SharedHandleError> lock_and_clone_shared_handle(
    SharedHandleSlot<T>& slot) {
  auto guard = slot.lock();
  if (!guard) return base::Err(SharedHandleError{SharedHandleError::Kind::kPoisoned, slot.name()});
  if (**guard == nullptr) {
    return base::Err(SharedHandleError{SharedHandleError::Kind::kEmpty, slot.name()});
  }
  return std::shared_ptr<T>(**guard);
}

// The player's debug-drawing target. What it draws is up to the debug
// display; the collision code only proves it can take the handle.
struct DebugDraw {};
using DebugDrawSlot = SharedHandleSlot<DebugDraw>;

}  // namespace tarvo2::core::physics::collision
