#pragma once

// One heap of interpreter objects of a kind, addressed by 32-bit handles, with
// the slot states the collector keeps.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_value.hpp"

namespace tarvo2::core::challenge::lua {

// Panics on a handle that names no live object: a collector fault, never a
// script error. Kept out of line so the checks cost only a compare and a
// branch where they are inlined.
[[noreturn, gnu::cold, gnu::noinline]] void lua_heap_bad_handle();

// Slot states, one byte per handle.
inline constexpr uint8_t kLuaUnmarked = 0;   // live
inline constexpr uint8_t kLuaMarked = 1;     // live, reached by the running collection
inline constexpr uint8_t kLuaFreeSlot = 2;   // free, its object emptied
inline constexpr uint8_t kLuaFreeHolding = 3;  // free, still holding what its object held

// Objects of one kind addressed by 32-bit handles. The objects sit in chunks
// that never move, so a reference stays valid while other objects are
// created, and a freed object stays constructed in its chunk.
//
// A collection frees a dead object without touching it (reading every dead
// object would cost a cache miss each): the slot is left holding what the
// object held, and the next object of the slot takes over its storage, so
// creating an object in a reused slot usually allocates nothing. A slot that
// is still waiting at the next collection is emptied then, so nothing a dead
// object held outlives the following collection.
template <typename T>
struct LuaHeap {
  static constexpr uint32_t kChunkBits = 8;
  static constexpr uint32_t kChunkSize = uint32_t{1} << kChunkBits;

  LuaHeap() = default;
  // Neither copied nor moved: slot_data must keep pointing at slots' storage.
  LuaHeap(const LuaHeap&) = delete;
  LuaHeap& operator=(const LuaHeap&) = delete;

  // Per handle: the object while it is live, null while the slot is free.
  std::vector<T*> slots;
  // Per handle: the slot state; the sweep reads only this.
  std::vector<uint8_t> marks;
  // Freed slots, reused last-freed first.
  std::vector<uint32_t> free_list;
  std::vector<std::unique_ptr<T[]>> chunks;
  // slots.data() and slots.size(), kept beside each other for the checks of
  // get(), which every table access runs.
  T** slot_data = nullptr;
  uint32_t slot_count = 0;

  // Takes a slot and returns its handle; the object there is either new or
  // what the slot's last object left, to be filled by the caller.
  LuaHandle claim() {
    LuaHandle h;
    if (!free_list.empty()) [[likely]] {
      h = free_list.back();
      free_list.pop_back();
    } else {
      h = grow();
    }
    slots[h] = &storage(h);
    marks[h] = kLuaUnmarked;
    return h;
  }
  // Stores an object; freed slots are reused last-freed first.
  LuaHandle alloc(T object) {
    LuaHandle h = claim();
    *slots[h] = std::move(object);
    return h;
  }
  // Marks a live slot free (`state`: kLuaFreeSlot or kLuaFreeHolding); the
  // object stays where it is for the next claim.
  void release(LuaHandle h, uint8_t state) {
    slots[h] = nullptr;
    marks[h] = state;
    free_list.push_back(h);
  }
  // Appends a free slot (and a chunk when the last one is full).
  [[gnu::noinline]] LuaHandle grow() {
    if (slots.size() >= 0xFFFFFFFFull) base::panic("script object heap exhausted");
    auto h = static_cast<LuaHandle>(slots.size());
    if ((h & (kChunkSize - 1)) == 0) chunks.push_back(std::make_unique<T[]>(kChunkSize));
    slots.push_back(nullptr);
    marks.push_back(kLuaFreeSlot);
    slot_data = slots.data();
    slot_count = h + 1;
    return h;
  }
  // The object of a slot, live or free.
  T& storage(LuaHandle h) { return chunks[h >> kChunkBits][h & (kChunkSize - 1)]; }

  T& get(LuaHandle h) {
    if (h >= slot_count || slot_data[h] == nullptr) [[unlikely]] lua_heap_bad_handle();
    return *slot_data[h];
  }
  const T& get(LuaHandle h) const {
    if (h >= slot_count || slot_data[h] == nullptr) [[unlikely]] lua_heap_bad_handle();
    return *slot_data[h];
  }
  size_t live_count() const { return slots.size() - free_list.size(); }
};

}  // namespace tarvo2::core::challenge::lua
