#pragma once

// The design the solver pools (bodies, joints, drives) share: fixed slot
// arrays whose slots are threaded into intrusive circular doubly linked
// rings, one per state, with the rings' anchors in the pool. A link is one
// word naming a slot or an anchor. The ring check walks every ring and fails
// on any broken link, foreign slot or count mismatch; nothing is repaired.
//
// A slot type provides `next`, `previous` (SlotLink), `list` (uint8_t) and
// `id` (its own index).

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::solver::bodies {

// Kind 1 (bits 0-7) names a slot, its index in bits 32-63; kind 0 names an
// anchor, its list in bits 8-15. Kind 2 in a slot's next link: no links.
struct SlotLink {
  uint64_t word = 2;

  static SlotLink slot(uint32_t index) { return {(uint64_t{index} << 32) | 1}; }
  static SlotLink anchor(uint32_t list) { return {(uint64_t{list & 0xff} << 8)}; }
  bool names_slot() const { return (word & 0xff) == 1; }
  bool names_anchor() const { return (word & 0xff) == 0; }
  bool absent() const { return (word & 0xff) == 2; }
  uint32_t slot_index() const { return static_cast<uint32_t>(word >> 32); }
  uint32_t anchor_list() const { return static_cast<uint32_t>((word >> 8) & 0xff); }
  bool operator==(const SlotLink&) const = default;
};

struct RingAnchor {
  SlotLink head;
  SlotLink tail;
};

// Takes the next identity from a process-wide counter that starts at 1;
// none once it has reached the largest value.
inline std::optional<uint64_t> take_pool_identity(std::atomic<uint64_t>& counter) {
  uint64_t current = counter.load(std::memory_order_relaxed);
  do {
    if (current == UINT64_MAX) return std::nullopt;
  } while (!counter.compare_exchange_weak(current, current + 1, std::memory_order_relaxed));
  return current;
}

template <typename Slot, std::size_t N>
class SlotRings {
 public:
  SlotRings(std::array<RingAnchor, N>& anchors, std::vector<Slot>& slots)
      : anchors_(anchors), slots_(slots) {}

  // Every slot on ring 0 in index order, the other rings empty.
  void link_all_free() {
    const auto count = static_cast<uint32_t>(slots_.size());
    for (uint32_t list = 0; list < N; ++list) {
      anchors_[list] = {SlotLink::anchor(list), SlotLink::anchor(list)};
    }
    for (uint32_t i = 0; i < count; ++i) {
      Slot& slot = slots_[i];
      slot.id = i;
      slot.list = 0;
      slot.previous = i == 0 ? SlotLink::anchor(0) : SlotLink::slot(i - 1);
      slot.next = i + 1 == count ? SlotLink::anchor(0) : SlotLink::slot(i + 1);
    }
    if (count > 0) anchors_[0] = {SlotLink::slot(0), SlotLink::slot(count - 1)};
  }

  // Appends slot `index` to the tail of ring `list`.
  void append(uint32_t index, uint32_t list) {
    RingAnchor& anchor = anchor_of(list);
    Slot& slot = slot_of(index);
    const SlotLink node = SlotLink::slot(index);
    slot.next = SlotLink::anchor(list);
    slot.previous = anchor.tail;
    next_of(anchor.tail) = node;
    anchor.tail = node;
    slot.list = static_cast<uint8_t>(list);
  }

  // Takes slot `index` out of its ring; its own links are left as they were.
  void unlink(uint32_t index) {
    const Slot& slot = slot_of(index);
    if (slot.next.absent()) base::panic("validated node has links");
    const SlotLink next = slot.next;
    const SlotLink previous = slot.previous;
    next_of(previous) = next;
    previous_of(next) = previous;
  }

  void move(uint32_t index, uint32_t list) {
    unlink(index);
    append(index, list);
  }

 private:
  RingAnchor& anchor_of(uint32_t list) {
    if (list >= N) base::panic("ring anchor exists");
    return anchors_[list];
  }
  Slot& slot_of(uint32_t index) {
    if (index >= slots_.size()) base::panic("validated node");
    return slots_[index];
  }
  SlotLink& next_of(SlotLink node) {
    return node.names_anchor() ? anchor_of(node.anchor_list()).head
                               : slot_of(node.slot_index()).next;
  }
  SlotLink& previous_of(SlotLink node) {
    return node.names_anchor() ? anchor_of(node.anchor_list()).tail
                               : slot_of(node.slot_index()).previous;
  }
  std::array<RingAnchor, N>& anchors_;
  std::vector<Slot>& slots_;
};

// The slot `link` names, when in range and carrying links.
template <typename Slot>
const Slot* linked_slot(const std::vector<Slot>& slots, SlotLink link) {
  if (!link.names_slot() || link.slot_index() >= slots.size()) return nullptr;
  const Slot& slot = slots[link.slot_index()];
  return slot.next.absent() ? nullptr : &slot;
}

// Walks ring `list`: every slot in range, met once (marked in `visited`),
// its own index right, on this list, accepted by `slot_ok`, with both
// neighbours naming it; the walk ends at the ring's own anchor after exactly
// `count` slots.
template <typename Slot, std::size_t N, typename SlotOk>
bool check_ring(const std::array<RingAnchor, N>& anchors, const std::vector<Slot>& slots,
                uint32_t list, uint32_t count, std::span<uint8_t> visited, SlotOk slot_ok) {
  const SlotLink self = SlotLink::anchor(list);
  const RingAnchor& anchor = anchors[list];
  const auto end_ok = [&](SlotLink end, bool head) {
    if (end.names_anchor()) {
      if (end.anchor_list() >= N) return false;
      const RingAnchor& other = anchors[end.anchor_list()];
      return (head ? other.tail : other.head) == self;
    }
    const Slot* slot = linked_slot(slots, end);
    return slot != nullptr && (head ? slot->previous : slot->next) == self;
  };
  if (!end_ok(anchor.head, true) || !end_ok(anchor.tail, false)) return false;

  SlotLink previous = self;
  SlotLink link = anchor.head;
  uint64_t walked = 0;
  while (link.names_slot()) {
    if (++walked > slots.size()) return false;
    const uint32_t index = link.slot_index();
    if (index >= slots.size() || visited[index] != 0) return false;
    const Slot& slot = slots[index];
    if (slot.id != index || slot.list != list || !slot_ok(slot)) return false;
    if (!(slot.previous == previous)) return false;
    const SlotLink next = slot.next;
    if (next.names_slot()) {
      const Slot* following = linked_slot(slots, next);
      if (following == nullptr || !(following->previous == link)) return false;
    } else if (!(next == self) || !(anchor.tail == link)) {
      return false;
    }
    visited[index] = 1;
    previous = link;
    link = next;
  }
  if (!(link == self)) return false;
  if (walked == 0 && !(anchor.tail == self)) return false;
  return walked == count;
}

// Every ring checked in order, then every slot must have been met once.
// `visited` is zero-filled scratch of one byte per slot; `slot_ok(slot,
// list)` adds the pool's own tests of a slot.
template <typename Slot, std::size_t N, typename SlotOk>
bool check_all_rings(const std::array<RingAnchor, N>& anchors, const std::vector<Slot>& slots,
                     const std::array<uint32_t, N>& counts, std::span<uint8_t> visited,
                     SlotOk slot_ok) {
  if (visited.size() != slots.size()) return false;
  for (uint32_t list = 0; list < N; ++list) {
    const auto ok = [&](const Slot& s) { return slot_ok(s, list); };
    if (!check_ring(anchors, slots, list, counts[list], visited, ok)) return false;
  }
  for (uint8_t v : visited) {
    if (v == 0) return false;
  }
  return true;
}

}  // namespace tarvo2::core::physics::solver::bodies
