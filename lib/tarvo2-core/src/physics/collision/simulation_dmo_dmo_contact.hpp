#pragma once

// Contacts between two dynamic objects, or between one object's parts: every
// pair of primitive volumes that survives the enable, body-slot, culling,
// body-state and bounds filters gets a manifold from the narrow phase, and
// each point goes to the assembly contact store.

#include <cstdint>
#include <span>
#include <vector>

#include "lib/tarvo2-core/src/physics/collision/simulation_ground_contact.hpp"

namespace tarvo2::core::physics::collision {

// What a dynamic object offers to pair contacts: its volumes and the table
// that culls pairs of its own body slots (absent when it has none).
struct DmoContactObject {
  std::span<const AssemblyVolume> volumes;
  std::span<const VolumeInstance> instances;  // one per volume
  const CullingTable* self_culling = nullptr;
  std::uint64_t identity = 0;  // stable: the board's id of the object
};

struct DmoDmoContactInput {
  DmoContactObject a;
  DmoContactObject b;
  const bodies::RigidBodyPool* pool = nullptr;
  const CullingTable* pair_culling = nullptr;  // group x group
  bool self = false;                           // a and b are one object
  float extra_margin = 0.0f;
};

// True once a point went to the store and the store had room for it.
GroundContactResult<bool> update_dmo_dmo_contacts(const DmoDmoContactInput& input,
                                                  const GroundContactContext& context);

// A pair of objects the board wants collided.
struct DmoPairCandidate {
  const DmoContactObject* a = nullptr;
  const DmoContactObject* b = nullptr;
};

// Orders candidates by the objects' identities (smaller identity first in
// each pair, then pairs by identities), never by where objects live, so two
// runs give the same contacts in the same order.
void sort_dmo_pair_candidates(std::span<DmoPairCandidate> candidates);

}  // namespace tarvo2::core::physics::collision
