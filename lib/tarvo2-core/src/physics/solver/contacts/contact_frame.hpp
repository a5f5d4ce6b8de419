#pragma once

// The contact list of one simulation world's frame and the checked
// appending of contribution lists to it. A list is checked whole before any
// of it is appended, so a refused list leaves the frame's contacts as they
// were.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_activation.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"
#include "lib/tarvo2-core/src/physics/solver/contacts/simulation_contact_append.hpp"

namespace tarvo2::core::physics::solver::contacts {

using SimulationManagerContactAuthority = uint64_t;

struct ContactRecord {
  ContactContribution contribution;
  uint32_t dense_ordinal = 0;  // always its position in the contact list
};

struct ContactFrame {
  std::vector<ContactRecord> contacts;
  SimulationManagerContactAuthority manager = 0;
  SimulationRigidBodyObservation static_body;
  bodies::SimulationRigidBodyPoolAuthority body_pool = 0;
  bodies::SimulationRigidBodyFrameIdentity frame = 0;  // last frame begun, 0 before any
  uint32_t maximum = 0;
};

// The identities a contact phase began with; every append re-checks them.
struct ContactPhaseIdentities {
  SimulationManagerContactAuthority manager = 0;
  bodies::SimulationRigidBodyPoolAuthority body_pool = 0;
  bodies::SimulationRigidBodyFrameIdentity frame = 0;
  uint64_t phase = 0;
  SimulationRigidBodyObservation static_body;
};

enum class ContactBinding : uint8_t { kTableBodyA, kTableBodyB, kSolverSide0, kSolverSide1 };

const char* contact_binding_name(ContactBinding binding);

enum class ContactAppendErrorKind : uint8_t {
  kDestinationManagerMismatch,
  kDestinationBodyPoolMismatch,
  kDestinationFrameMismatch,
  kDestinationPhaseMismatch,
  kDestinationStaticBodyMismatch,
  kContributionManagerMismatch,
  kContributionBodyPoolMismatch,
  kContributionFrameMismatch,
  kContributionPhaseMismatch,
  kContributionStaticBodyMismatch,
  kCapacityExceeded,
  kQueueOrdinalMismatch,
  kRoleMismatch,
  kBindingTokenMismatch,
  kBindingTokenOverflow,
  kBody,
};

struct ContactAppendError {
  ContactAppendErrorKind kind = ContactAppendErrorKind::kDestinationManagerMismatch;
  uint64_t current = 0;   // CapacityExceeded
  uint64_t incoming = 0;  // CapacityExceeded
  uint32_t maximum = 0;   // CapacityExceeded
  uint64_t contribution_ordinal = 0;
  ContactBinding binding = ContactBinding::kTableBodyA;
  uint32_t expected = 0;              // BindingTokenMismatch
  uint32_t actual = 0;                // BindingTokenMismatch, QueueOrdinalMismatch
  uint32_t slot = 0;                  // BindingTokenOverflow
  bodies::RigidBodyPoolError source;  // Body

  std::string message() const;
  bool operator==(const ContactAppendError&) const = default;
};

using ContactAppendResult = base::Result<void, ContactAppendError>;

// Contacts between two bodies.
ContactAppendResult append_pair_contributions(ContactFrame& frame,
                                              const ContactPhaseIdentities& phase,
                                              std::span<const ContactContribution> contributions,
                                              const bodies::DynamicUpdatePlan& plan);

// Contacts of one body against the static body, which is body B.
ContactAppendResult append_static_contributions(ContactFrame& frame,
                                                const ContactPhaseIdentities& phase,
                                                std::span<const ContactContribution> contributions,
                                                const bodies::DynamicUpdatePlan& plan);

}  // namespace tarvo2::core::physics::solver::contacts
