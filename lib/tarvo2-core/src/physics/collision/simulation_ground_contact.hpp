#pragma once

// Contacts between an assembly's collision volumes and accepted ground
// triangles: every (triangle, volume) pair that survives the frozen, kind,
// culling, body-state and bounds filters gets a manifold from the narrow
// phase, and each manifold point becomes a solver contact in the assembly
// contact store. The same records (volumes, instances, culling tables, body
// snapshots, errors) serve the dynamic-object contacts.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/math/native_matrix.hpp"
#include "lib/tarvo2-core/src/physics/assembly/primitive_bbox.hpp"
#include "lib/tarvo2-core/src/physics/collision/narrow_phase_contacts.hpp"
#include "lib/tarvo2-core/src/physics/collision/simulation_assembly_ground_triangle_topology.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"
#include "lib/tarvo2-core/src/physics/solver/contacts/simulation_contact_append.hpp"

namespace tarvo2::core::physics::collision {

namespace bodies = solver::bodies;
namespace contacts = solver::contacts;

// A body of the pool: its pool identity, slot and occurrence (the owner).
using RigidBodyHandle = bodies::SimulationRigidBodyObservation;

inline constexpr std::uint32_t kAggregateVolumeKind = 6;
inline constexpr std::uint32_t kUnboundBodyIndex = 0xFFFFFFFFu;

// One collision volume of an assembly.
struct AssemblyVolume {
  std::uint32_t kind = 0;  // kAggregateVolumeKind never touches the ground
  assembly::CollisionPrimitive shape;
  float bounding_radius = 0.0f;
  float padding = 0.0f;  // extra contact distance
  math::Vec3 material{};  // static friction, sliding friction, restitution
  std::uint32_t surface_word = 0;
  math::Matrix4 pose{};  // places the shape in the world
  std::uint32_t group = 0;  // row of the culling table
  std::uint16_t body_slot = 0;
  bool enabled = true;
  bool frozen = false;
};

struct WorldBounds {
  math::Vec3 min{};
  math::Vec3 max{};
};

// Touching faces count as overlap.
bool world_bounds_overlap(const WorldBounds& a, const WorldBounds& b);
WorldBounds triangle_bounds(const NativeGp& triangle);

struct VolumeInstance {
  std::optional<RigidBodyHandle> body;
  RigidBodyHandle contact_owner;
  WorldBounds bounds;
};

// A bit matrix of group pairs; a set bit culls the pair.
struct CullingTable {
  std::span<const std::uint32_t> words;
  std::uint32_t stride = 0;
};

struct GroundContactAssembly {
  std::span<const VolumeInstance> instances;
  std::span<const AssemblyVolume> volumes;
  const bodies::RigidBodyPool* pool = nullptr;
  std::uint32_t ordinal = 0;  // position in the tick's ground batch
  std::optional<RigidBodyHandle> ground_body;
  const CullingTable* culling = nullptr;
  float edge_value_limit = 0.0f;
  std::uint32_t ground_group = 0;
  bool allow_flat_edges = false;
};

struct GroundContactError {
  enum class Kind : std::uint8_t {
    Storage,
    ForeignImage,
    StaleAssemblyBounds,
    BodyIndex,
    Body,
    Address,
    UnsupportedVolume,
    MissingGroundBody,
    MissingExtra,
    CullingWord,
    BindingOverflow,
    Allocation,
  };
  Kind kind = Kind::Allocation;
  std::uint64_t volume = 0;  // BodyIndex, UnsupportedVolume, MissingExtra
  std::uint64_t index = 0;   // BodyIndex, CullingWord
  bodies::RigidBodyPoolError body;              // Body
  contacts::AssemblyContactStoreError storage;  // Storage

  // "CullingWord { index: 70 }", "Body(StaleHandle ...)".
  std::string message() const;
  bool operator==(const GroundContactError&) const = default;
};

GroundContactError ground_contact_error(GroundContactError::Kind kind, std::uint64_t volume = 0);
GroundContactError ground_body_error(const bodies::RigidBodyPoolError& error);

template <typename T>
using GroundContactResult = base::Result<T, GroundContactError>;

// The culling bit of (row, column); false without a table.
GroundContactResult<bool> culled_pair(const CullingTable* table, std::uint32_t row,
                                      std::uint32_t column);

// A body as contact generation reads it: staged placement and motion first.
struct ContactBodySnapshot {
  RigidBodyHandle handle;
  bodies::RigidBodyMotion motion;
  std::uint32_t state = 0;  // the state-and-flag word
};

// The handle tests only (pool, range, occurrence, free).
bodies::PoolResult<ContactBodySnapshot> read_contact_body_state(const bodies::RigidBodyPool& pool,
                                                                const RigidBodyHandle& handle);

// The solver side of a body, its binding token the slot plus one.
contacts::ContactSide contact_side(const ContactBodySnapshot& body);

// The narrow phase's triangle shape of an accepted triangle record.
NarrowPhaseShape triangle_shape(const NativeGp& triangle);

// approach = -(v . n) / 60 clamped to [0, 0.5], plus the volume's padding.
float approach_padding(const math::Vec3& velocity, const math::Vec3& normal, float padding);

// Where ground contacts go: the assembly store and the frame and phase of
// the dynamic-update plan the contacts are solved in.
struct GroundContactContext {
  contacts::AssemblyContactStore* store = nullptr;
  std::uint64_t frame = 0;
  std::uint64_t phase = 0;
};

// One manifold point and what the solver contact is built from.
struct GroundContactPoint {
  const GroundContactAssembly* assembly = nullptr;
  RigidBodyHandle volume_body;
  RigidBodyHandle contact_owner;
  RigidBodyHandle ground_body;
  const NarrowPhaseManifold* manifold = nullptr;
  std::uint32_t point = 0;
  const AssemblyVolume* volume = nullptr;
  const NativeGp* triangle = nullptr;
  math::Vec3 clamped_material{};
  std::uint32_t volume_index = 0;
};

// True when the store refused the contact for lack of room.
GroundContactResult<bool> append_ground_contact(const GroundContactContext& context,
                                                const GroundContactPoint& point);

// Whether TARVO2_TRACE_WHEEL_GROUND asks for wheel-ground trace lines.
bool wheel_ground_trace_requested();

// True when the store refused further contacts; the caller counts it.
GroundContactResult<bool> update_ground_contacts(const GroundContactAssembly& assembly,
                                                 std::span<const NativeGp> triangles,
                                                 const GroundContactContext& context);

}  // namespace tarvo2::core::physics::collision
