#include "lib/tarvo2-core/src/physics/solver/contacts/simulation_contact_append.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::solver::contacts {
namespace {

using SlotKind = ContactSlotErrorKind;
using StoreKind = AssemblyContactStoreErrorKind;

constexpr uint64_t kExhausted = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kMaximumTail = 0x7FFFFFFFu;
constexpr float kOrthonormalTolerance = 1.0f / 65536.0f;

std::atomic<uint64_t> g_next_generation{1};
std::atomic<uint64_t> g_next_identity{1};

// Values start at 1 and are never 0; the last value is never handed out.
std::optional<uint64_t> draw(std::atomic<uint64_t>& counter) {
  uint64_t current = counter.load(std::memory_order_relaxed);
  do {
    if (current == kExhausted || current == 0) return std::nullopt;
  } while (!counter.compare_exchange_weak(current, current + 1, std::memory_order_relaxed));
  return current;
}

base::ErrValue<AssemblyContactStoreError> store_error(StoreKind kind, ContactSlotError slot = {}) {
  return base::Err(AssemblyContactStoreError{kind, slot});
}

base::ErrValue<ContactSlotError> slot_error(SlotKind kind, uint32_t index = 0, uint32_t count = 0) {
  return base::Err(ContactSlotError{kind, index, count});
}

bool slot_empty(const ContactContribution& c) {
  return c.pair.kind == kContactPairEmpty;
}

struct TailFlush {
  uint32_t appended = 0;
  bool full = false;
};

// Moves the reserved slots into the tail and empties every slot. Slots
// beyond the tail's room are dropped and counted.
base::Result<TailFlush, ContactSlotError> move_slots_to_tail(AssemblyContactStore& s) {
  ContactTail& tail = s.tail;
  if (tail.store != s.identity) return slot_error(SlotKind::kDestinationMismatch);
  for (uint32_t i = 0; i < s.count; ++i) {
    if (slot_empty(s.slots[i])) return slot_error(SlotKind::kUninitializedSlot, i);
  }
  const auto maximum = static_cast<int32_t>(tail.maximum);
  if (maximum < 0) return slot_error(SlotKind::kStore);
  if (tail.running > std::numeric_limits<uint32_t>::max() - s.count) {
    return slot_error(SlotKind::kStore);
  }
  const int64_t room = int64_t{maximum} - int64_t{tail.running};
  if (room < std::numeric_limits<int32_t>::min()) return slot_error(SlotKind::kStore);

  TailFlush report;
  if (room > 0) {
    report.appended = static_cast<uint32_t>(std::min<int64_t>(room, s.count));
    for (uint32_t i = 0; i < report.appended; ++i) tail.items.push_back(s.slots[i]);
    tail.stored += report.appended;
    tail.running += s.count;
  } else {
    tail.running = tail.maximum;
  }
  tail.dropped += s.count - report.appended;
  report.full = int64_t{s.count} >= room;
  for (uint32_t i = 0; i < kAssemblyContactSlots; ++i) {
    s.slots[i] = ContactContribution{};
    s.reservations[i] = 0;
  }
  s.count = 0;
  return report;
}

bool fresh_slot(const AssemblyContactStore& s, uint64_t generation, uint32_t index,
                uint64_t reservation) {
  return s.generation == generation && index < s.count && s.reservations[index] == reservation &&
         slot_empty(s.slots[index]);
}

}  // namespace

std::string ContactSlotError::message() const {
  switch (kind) {
    case SlotKind::kAuthorityExhausted:
      return "assembly contact authority exhausted";
    case SlotKind::kDestinationMismatch:
      return "assembly contact tail belongs to another store";
    case SlotKind::kUninitializedSlot:
      return fmt::format("assembly contact slot {} is reserved but empty", index);
    case SlotKind::kStaleSlot:
      return "assembly contact slot is stale";
    case SlotKind::kSlotOutOfOrder:
      return fmt::format("assembly contact slot {} is out of order with {} reserved", index, count);
    case SlotKind::kSlotAlreadyInitialized:
      return fmt::format("assembly contact slot {} is already initialized", index);
    case SlotKind::kReservationGenerationExhausted:
      return "assembly contact reservation generation exhausted";
    case SlotKind::kStore:
      return "assembly contact tail refused the slots";
  }
  return "assembly contact slot error";
}

std::string AssemblyContactStoreError::message() const {
  switch (kind) {
    case StoreKind::kInitialization:
      return "assembly contact store could not be initialized";
    case StoreKind::kStorage:
      return fmt::format("assembly contact storage failed: {}", slot.message());
    case StoreKind::kTailFlush:
      return fmt::format("assembly contact tail flush failed: {}", slot.message());
    case StoreKind::kUnflushedTail:
      return "assembly contact tail requested while slots are reserved";
    case StoreKind::kPoisoned:
      return "assembly contact store is poisoned";
    case StoreKind::kAllocation:
      return "assembly contact tail could not be allocated";
  }
  return "assembly contact store error";
}

StoreResult<AssemblyContactStore> new_assembly_contact_store(uint32_t tail_capacity,
                                                             bool overflow) {
  if (tail_capacity > kMaximumTail) return store_error(StoreKind::kInitialization);
  const std::optional<uint64_t> generation = draw(g_next_generation);
  const std::optional<uint64_t> identity = draw(g_next_identity);
  if (!generation || !identity) return store_error(StoreKind::kInitialization);
  AssemblyContactStore store;
  store.generation = *generation;
  store.identity = *identity;
  store.overflow = overflow;
  store.tail.store = *identity;
  store.tail.maximum = tail_capacity;
  try {
    store.tail.items.reserve(tail_capacity);
  } catch (const std::bad_alloc&) {
    return store_error(StoreKind::kInitialization);
  } catch (const std::length_error&) {
    return store_error(StoreKind::kInitialization);
  }
  return store;
}

StoreResult<AssemblyContactAppend> append_assembly_contact(AssemblyContactStore& s,
                                                           const AssemblyContactRequest& request) {
  if (s.busy) return store_error(StoreKind::kPoisoned);
  s.busy = true;
  if (s.count == kAssemblyContactSlots && !s.overflow) {
    s.busy = false;
    return AssemblyContactAppend::kFull;
  }
  if (s.next_reservation == kExhausted) {
    return store_error(StoreKind::kStorage,
                       ContactSlotError{SlotKind::kReservationGenerationExhausted, 0, 0});
  }
  if (s.count == kAssemblyContactSlots) {
    auto flushed = move_slots_to_tail(s);
    if (!flushed) return store_error(StoreKind::kStorage, flushed.error());
  }
  const uint32_t index = s.count;
  const uint64_t reservation = s.next_reservation;
  const uint64_t generation = s.generation;
  s.reservations[index] = reservation;
  s.next_reservation += 1;
  s.count += 1;

  const ContactSolverBlock block = build_contact_solver_block(request.contact, request.friction);
  if (check_contact_solver_block(block, kOrthonormalTolerance)) {
    if (!fresh_slot(s, generation, index, reservation)) {
      base::panic("fresh assembly contact slot");
    }
    ContactContribution& slot = s.slots[index];
    slot.pair = ContactBodyPair{kContactPairBodies, 0};
    slot.owner = request.owner;
    slot.table_a = request.table_a;
    slot.table_b = request.table_b;
    slot.solver_a = request.solver_a;
    slot.solver_b = request.solver_b;
    slot.frame = request.frame;
    slot.phase = request.phase;
    slot.block = block;
    slot.body_pool = request.body_pool;
    s.busy = false;
    return AssemblyContactAppend::kWritten;
  }
  if (index + 1 != s.count || !fresh_slot(s, generation, index, reservation)) {
    base::panic("only the freshly reserved assembly contact is discarded");
  }
  s.slots[index] = ContactContribution{};
  s.reservations[index] = 0;
  s.count -= 1;
  s.busy = false;
  return AssemblyContactAppend::kDiscarded;
}

StoreResult<void> flush_assembly_contacts(AssemblyContactStore& s) {
  if (s.busy) return store_error(StoreKind::kPoisoned);
  s.busy = true;
  if (s.count > 0) {
    auto flushed = move_slots_to_tail(s);
    if (!flushed) return store_error(StoreKind::kTailFlush, flushed.error());
  }
  s.busy = false;
  return base::Ok{};
}

StoreResult<std::vector<ContactContribution>> take_assembly_contact_tail(AssemblyContactStore&& s) {
  if (s.busy) return store_error(StoreKind::kPoisoned);
  if (s.count > 0) return store_error(StoreKind::kUnflushedTail);
  if (s.tail.items.size() < s.tail.stored) base::panic("assembly contact tail length");
  std::vector<ContactContribution> out;
  try {
    out.reserve(s.tail.stored);
  } catch (const std::bad_alloc&) {
    return store_error(StoreKind::kAllocation);
  }
  out.assign(s.tail.items.begin(), s.tail.items.begin() + s.tail.stored);
  return out;
}

}  // namespace tarvo2::core::physics::solver::contacts
