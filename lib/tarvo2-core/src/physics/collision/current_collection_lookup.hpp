#pragma once

// The entry of a presentation scene that belongs to the scene's current
// collection, found by reference identity (two collections with equal
// contents are still different collections).

#include <cstdint>
#include <memory>
#include <span>

namespace tarvo2::core::physics::collision {

inline constexpr uint32_t kSceneBound = 1;

// `Entry` holds a `collection` shared reference. None unless the scene is
// bound; the first matching entry otherwise.
template <typename Collection, typename Entry>
const Entry* find_current_collection_entry(uint32_t binding_state,
                                           const std::shared_ptr<Collection>& current,
                                           std::span<const Entry> entries) {
  if (binding_state != kSceneBound) return nullptr;
  for (const Entry& entry : entries) {
    if (entry.collection.get() == current.get()) return &entry;
  }
  return nullptr;
}

}  // namespace tarvo2::core::physics::collision
