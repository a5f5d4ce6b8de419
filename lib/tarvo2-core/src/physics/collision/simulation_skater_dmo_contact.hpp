#pragma once

// Contacts between a skater assembly's volumes and the triangle-mesh parts
// of a dynamic object: the skater box is carried into the mesh's frame, the
// mesh's kd tree names the leaf ranges inside it, their triangles are placed
// back in world space in a 20-slot batch, and each full batch is flushed
// into the skater/object contact list, which never grows past 80 records.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-core/src/physics/collision/mesh_unit_walk.hpp"
#include "lib/tarvo2-core/src/physics/collision/simulation_assembly_ground_triangle_cache.hpp"
#include "lib/tarvo2-core/src/physics/collision/simulation_ground_contact.hpp"

namespace tarvo2::core::physics::collision {

inline constexpr std::size_t kSkaterDmoContactLimit = 80;

// Contacts of the skater against dynamic objects. Points that find the list
// full are dropped and counted, so that a trace can show contacts the solver
// never saw.
struct SkaterDmoContactList {
  std::vector<contacts::ContactContribution> records;
  std::uint64_t frame = 0;  // of the dynamic-update plan the contacts are solved in
  std::uint64_t phase = 0;
  std::uint64_t dropped = 0;
};

// A dynamic object as the skater contacts read it. Its first volume is the
// root: its pose places the meshes and its frozen byte freezes the object.
struct DmoMeshObject {
  std::span<const AssemblyVolume> volumes;
  std::span<const RigidBodyHandle> body_handles;  // by body slot
  std::span<const ClusteredMeshData* const> meshes;  // by body slot; null: none
};

struct SkaterDmoOutcome {
  enum class Kind : std::uint8_t {
    Done,
    ContactFailure,
    MissingMesh,
    BodySlotOutOfRange,
    MeshReadFailure,
    WalkFailure,
  };
  Kind kind = Kind::Done;
  bool touched = false;
  std::uint64_t identity = 0;
  std::uint32_t ordinal = 0;  // contact failures
  std::uint32_t volume = 0;   // body slot out of range
  std::uint32_t body_slot = 0;
  std::optional<GroundContactError> contact;
  std::optional<formats::collision::CollisionObjectError> mesh;
  std::optional<NativeUnitError> walk;

  std::string message() const;
};

// `box` is the skater's world box; `identity` names the object in failures.
SkaterDmoOutcome refresh_skater_dmo_contacts(const GroundContactAssembly& skater,
                                             const WorldBounds& box, const DmoMeshObject& object,
                                             std::uint64_t identity, SkaterDmoContactList& list);

// The part of the object whose mesh the triangles come from.
struct DmoPartContext {
  RigidBodyHandle body;
  std::uint32_t group = 0;
};

// One flush of accepted mesh triangles; records the first failure in
// `pending` and does nothing once one is pending.
void update_skater_dmo_contacts(const GroundContactAssembly& skater,
                                std::span<const NativeGp> triangles, const DmoPartContext& part,
                                bool root_frozen, SkaterDmoContactList& list, bool& touched,
                                std::optional<GroundContactError>& pending);

}  // namespace tarvo2::core::physics::collision
