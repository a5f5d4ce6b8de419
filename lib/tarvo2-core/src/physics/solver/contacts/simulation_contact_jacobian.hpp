#pragma once

// The contact island phase: once per frame the contributions collected by
// collision and the board code become the frame's contact list, each contact
// is placed in the island of its bodies, and one solver row is built per
// contact. Every record names the manager, frame and phase it belongs to and
// every body is a checked handle; the first mismatch ends the phase, nothing
// is repaired. The phase reads the pool and never changes it.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/math/native_vector.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_activation.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_island_state.hpp"
#include "lib/tarvo2-core/src/physics/solver/contacts/contact_frame.hpp"

namespace tarvo2::core::physics::solver::contacts {

struct SimulationContactIdentity {
  SimulationManagerContactAuthority manager = 0;
  bodies::SimulationRigidBodyFrameIdentity frame = 0;
  uint32_t dense_ordinal = 0;
  bool operator==(const SimulationContactIdentity&) const = default;
};

struct ContactIslandEntry {
  SimulationContactIdentity contact;
  SimulationRigidBodyObservation body_a;
  SimulationRigidBodyObservation body_b;
};

// The solver row of one contact: sixteen four-float vectors.
struct ContactRow {
  math::Vector4 arm_a;              // w: solver side 0 token
  math::Vector4 arm_b;              // w: solver side 1 token
  math::Vector4 scaled_x;           // x of n*k(n), t1*k(t1), t2*k(t2); w: row flag bits
  math::Vector4 scaled_y;           // w: static friction
  math::Vector4 scaled_z;           // w: sliding friction
  math::Vector4 impulse;            // normal, tangent 1, tangent 2, separation
  math::Vector4 bias;               // same lanes
  math::Vector4 normal;             // w: table body A token
  math::Vector4 normal_response_a;  // w: inverse mass of A
  math::Vector4 normal_response_b;  // w: inverse mass of B
  math::Vector4 tangent_1;          // w: table body B token
  math::Vector4 tangent_1_response_a;
  math::Vector4 tangent_1_response_b;
  math::Vector4 tangent_2;  // w: tag word bits
  math::Vector4 tangent_2_response_a;
  math::Vector4 tangent_2_response_b;
};
static_assert(sizeof(ContactRow) == 256);

// Four handles in binding order: TableBodyA, TableBodyB, SolverSide0,
// SolverSide1.
using ContactBodies = std::array<SimulationRigidBodyObservation, 4>;

struct PreparedContactRow {
  ContactRow row;
  SimulationContactIdentity contact;
  ContactBodies bodies;
};

struct ContactPhaseToken {};

struct PreparedContactPhase {
  std::array<std::vector<ContactIslandEntry>, bodies::kIslandCount> islands;
  std::vector<PreparedContactRow> rows;  // row i is the contact of dense ordinal i
  std::shared_ptr<const ContactPhaseToken> token;
  const ContactFrame* frame = nullptr;
  SimulationManagerContactAuthority manager = 0;
  bodies::SimulationRigidBodyFrameIdentity frame_identity = 0;
  uint64_t phase = 0;
  SimulationRigidBodyObservation static_body;
  bodies::SimulationRigidBodyPoolAuthority body_pool = 0;
  // Contacts whose row has no finite effective mass or bias (two bodies
  // without mass, or values out of float range): they are left out of the
  // island lists so the solve never applies their infinities, and listed
  // here by dense ordinal so the frame's trace can show them.
  std::vector<uint32_t> skipped_rows;
};

enum class ContactBeginError : uint8_t { kBodyPoolMismatch, kFrameAlreadyStarted, kStaticBody };

enum class ContactSealError : uint8_t { kManager, kBodyPool, kFrame, kPhase, kStaticBody };

enum class ContactEndpoint : uint8_t { kBodyA, kBodyB };

enum class IslandMapErrorKind : uint8_t {
  kSourceManagerMismatch,
  kSourceBodyPoolMismatch,
  kSourceFrameMismatch,
  kSourcePhaseMismatch,
  kSourceStaticBodyMismatch,
  kSourceStaticBody,
  kIslandMapBodyPoolMismatch,
  kIslandMapFrameMismatch,
  kDenseOrdinalMismatch,
  kDenseOrdinalOverflow,
  kRoleMismatch,
  kBody,
  kBindingTokenOverflow,
  kBindingTokenMismatch,
  kMissingIslandLabel,
  kIslandLabelOccurrenceMismatch,
  kInvalidSelectedIsland,
  kIslandCountOverflow,
  kRecordAllocationFailed,
  kIslandAllocationFailed,
};

struct IslandMapError {
  IslandMapErrorKind kind = IslandMapErrorKind::kSourceManagerMismatch;
  uint64_t dense = 0;   // dense_index or dense_ordinal
  uint64_t actual = 0;  // DenseOrdinalMismatch: the stored ordinal
  ContactBinding binding = ContactBinding::kTableBodyA;
  ContactEndpoint endpoint = ContactEndpoint::kBodyA;
  bodies::RigidBodyPoolError source;  // Body, SourceStaticBody
  uint32_t slot = 0;                  // BindingTokenOverflow
  uint32_t expected_token = 0;
  uint32_t actual_token = 0;
  SimulationRigidBodyObservation expected_body;  // also the body of MissingIslandLabel
  SimulationRigidBodyObservation mapped_body;
  uint8_t raw_body_a = 0;
  uint8_t raw_body_b = 0;
  uint8_t selected = 0;
  uint8_t island = 0;
  uint64_t count = 0;

  std::string message() const;
  bool operator==(const IslandMapError&) const = default;
};

struct ContactFrameError {
  enum class Stage : uint8_t { kBegin, kSeal, kBuild };
  Stage stage = Stage::kBegin;
  ContactBeginError begin = ContactBeginError::kBodyPoolMismatch;
  bodies::RigidBodyPoolError static_body;  // Begin(StaticBody)
  ContactSealError seal = ContactSealError::kManager;
  IslandMapError build;

  std::string message() const;
  bool operator==(const ContactFrameError&) const = default;
};

struct ContactPhaseError {
  enum class Kind : uint8_t { kFrame, kAppend };
  Kind kind = Kind::kFrame;
  ContactFrameError frame;
  ContactAppendError append;

  std::string message() const;
  bool operator==(const ContactPhaseError&) const = default;
};

struct ContactContributionLists {
  std::span<const ContactContribution> static_1;
  std::span<const ContactContribution> pair_1;
  std::span<const ContactContribution> static_2;
  std::span<const ContactContribution> pair_2;
};

base::Result<PreparedContactPhase, ContactPhaseError> run_contact_island_phase(
    ContactFrame& frame, const ContactContributionLists& contributions,
    const bodies::DynamicUpdatePlan& plan, const bodies::IslandLabels& labels);

// Pure; dt is the frame's time step.
ContactRow build_contact_row(const ContactSolverBlock& block, float dt);

// True when the row holds an infinity or NaN where the solve does arithmetic
// that reaches the bodies (the lanes that carry tokens and tags are not
// numbers and are not tested).
bool contact_row_is_degenerate(const ContactRow& row);

// The handles a record must carry, from its body-pair descriptor.
ContactBodies describe_contact_bodies(const ContactRecord& record,
                                      const SimulationRigidBodyObservation& static_body);
ContactBodies stored_contact_bodies(const ContactRecord& record);
bool contact_bodies_differ(const ContactBodies& expected, const ContactBodies& stored);

// The binding token lane the row or block carries for each binding.
float contact_block_token(const ContactSolverBlock& block, ContactBinding binding);
float contact_row_token(const ContactRow& row, ContactBinding binding);

}  // namespace tarvo2::core::physics::solver::contacts
