#pragma once

// The assembly contact store: collision and the board code collect the
// contacts of assemblies here during a frame. Fifty inline slots take the
// contacts without allocating; a flush moves them into a tail of fixed
// capacity, which the contact phase takes at the end.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"
#include "lib/tarvo2-core/src/physics/solver/contacts/contact_solver_block.hpp"

namespace tarvo2::core::physics::solver::contacts {

using bodies::SimulationRigidBodyObservation;

inline constexpr uint32_t kAssemblyContactSlots = 50;
inline constexpr uint64_t kContactPairBodies = 1;  // assemblies' contacts
inline constexpr uint64_t kContactPairEmpty = 2;   // an empty store slot
// One body against the world's static body, the static body on side B or A.
inline constexpr uint64_t kContactPairStaticB = 3;
inline constexpr uint64_t kContactPairStaticA = 4;

struct ContactBodyPair {
  uint64_t kind = kContactPairEmpty;
  uint64_t payload = 0;
};

struct ContactContribution {
  ContactBodyPair pair;
  std::array<uint64_t, 2> owner{};  // opaque to the solver
  SimulationRigidBodyObservation table_a;
  SimulationRigidBodyObservation table_b;
  SimulationRigidBodyObservation solver_a;
  SimulationRigidBodyObservation solver_b;
  uint64_t frame = 0;
  uint64_t phase = 0;
  ContactSolverBlock block{};
  bodies::SimulationRigidBodyPoolAuthority body_pool = 0;
};

struct AssemblyContactRequest {
  ContactGeometry contact;
  ContactFriction friction;
  std::array<uint64_t, 2> owner{};
  SimulationRigidBodyObservation table_a;
  SimulationRigidBodyObservation table_b;
  SimulationRigidBodyObservation solver_a;
  SimulationRigidBodyObservation solver_b;
  uint64_t frame = 0;
  uint64_t phase = 0;
  bodies::SimulationRigidBodyPoolAuthority body_pool = 0;
};

// The contributions flushed out of the slots, up to `maximum`. `running`
// counts every contribution ever flushed (capped at the maximum once the
// tail is full), `stored` those kept; `dropped` those that found no room,
// so that a trace can show contacts the solver never saw.
struct ContactTail {
  std::vector<ContactContribution> items;
  uint64_t store = 0;
  uint32_t maximum = 0;
  uint32_t running = 0;
  uint32_t stored = 0;
  uint64_t dropped = 0;
};

enum class ContactSlotErrorKind : uint8_t {
  kAuthorityExhausted,
  kDestinationMismatch,
  kUninitializedSlot,
  kStaleSlot,
  kSlotOutOfOrder,
  kSlotAlreadyInitialized,
  kReservationGenerationExhausted,
  kStore,
};

struct ContactSlotError {
  ContactSlotErrorKind kind = ContactSlotErrorKind::kStore;
  uint32_t index = 0;
  uint32_t count = 0;

  std::string message() const;
  bool operator==(const ContactSlotError&) const = default;
};

enum class AssemblyContactStoreErrorKind : uint8_t {
  kInitialization,
  kStorage,
  kTailFlush,
  kUnflushedTail,
  kPoisoned,
  kAllocation,
};

struct AssemblyContactStoreError {
  AssemblyContactStoreErrorKind kind = AssemblyContactStoreErrorKind::kPoisoned;
  ContactSlotError slot;  // Storage, TailFlush

  std::string message() const;
  bool operator==(const AssemblyContactStoreError&) const = default;
};

template <typename T>
using StoreResult = base::Result<T, AssemblyContactStoreError>;

enum class AssemblyContactAppend : uint8_t { kWritten, kDiscarded, kFull };

struct AssemblyContactStore {
  std::array<ContactContribution, kAssemblyContactSlots> slots{};
  uint64_t generation = 0;
  uint64_t identity = 0;
  std::array<uint64_t, kAssemblyContactSlots> reservations{};
  uint32_t count = 0;
  uint64_t next_reservation = 1;
  bool overflow = false;
  ContactTail tail;
  bool busy = false;  // left set by an operation that failed: the store is poisoned
};

// `tail_capacity` at most 2^31 - 1.
StoreResult<AssemblyContactStore> new_assembly_contact_store(uint32_t tail_capacity, bool overflow);

StoreResult<AssemblyContactAppend> append_assembly_contact(AssemblyContactStore& store,
                                                           const AssemblyContactRequest& request);

StoreResult<void> flush_assembly_contacts(AssemblyContactStore& store);

// Consumes the store's tail.
StoreResult<std::vector<ContactContribution>> take_assembly_contact_tail(
    AssemblyContactStore&& store);

}  // namespace tarvo2::core::physics::solver::contacts
