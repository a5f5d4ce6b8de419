#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_island_state.hpp"

#include <map>
#include <new>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::solver::bodies {

using Handle = SimulationRigidBodyObservation;
using Kind = IslandStateError::Kind;

namespace {

base::ErrValue<IslandStateError> fail(Kind kind) {
  return base::Err(IslandStateError{kind, {}});
}
base::ErrValue<IslandStateError> body_failure(const RigidBodyPoolError& e) {
  return base::Err(IslandStateError{Kind::kBody, e});
}

IslandResult<void> same_pool(const SimulationIslandState& state, const RigidBodyPool& pool) {
  if (state.pool != pool.authority || state.slot_count != pool.slots.size()) {
    return fail(Kind::kForeignPool);
  }
  return base::Ok{};
}

IslandResult<void> current_frame(const SimulationIslandState& state, const RigidBodyPool& pool) {
  TARVO2_TRY(same_pool(state, pool));
  if (!state.frame || state.frame != pool.frame) return fail(Kind::kStaleFrame);
  return base::Ok{};
}

}  // namespace

std::string IslandStateError::message() const {
  switch (kind) {
    case Kind::kAllocation:
      return "could not allocate the island label table";
    case Kind::kBodyPoolNotPristine:
      return "island state needs a pristine rigid-body pool";
    case Kind::kForeignPool:
      return "island state belongs to another rigid-body pool";
    case Kind::kFrameUnavailable:
      return "rigid-body pool has no current frame for the island state";
    case Kind::kStaleFrame:
      return "island state was made for another rigid-body frame";
    case Kind::kBody:
      return body.message();
  }
  return "island state error";
}

SimulationIslandState new_simulation_island_state(const RigidBodyPool& pool,
                                                  const Handle& static_body) {
  const auto count = static_cast<uint32_t>(pool.slots.size());
  return {static_body, std::vector<uint8_t>(count, 0), count, pool.authority, std::nullopt};
}

IslandResult<void> reset_island_state(SimulationIslandState& state, const RigidBodyPool& pool) {
  TARVO2_TRY(same_pool(state, pool));
  if (!pool.frame) return fail(Kind::kFrameUnavailable);
  if (auto checked = check_rigid_body_handle(pool, state.static_body); !checked) {
    return body_failure(checked.error());
  }
  RigidBodyLink link = pool.anchors[kActiveList].head;
  for (uint32_t n = 0; n < pool.counts[kActiveList]; ++n) {
    if (!link.names_slot() || pool.slots[link.slot_index()].occurrence == 0) {
      base::panic("validated Active ring names a slot with an occurrence");
    }
    state.labels[link.slot_index()] = 0;
    link = pool.slots[link.slot_index()].next;
  }
  state.labels[state.static_body.id] = kStaticBodyLabel;
  state.frame = pool.frame;
  return base::Ok{};
}

IslandResult<void> build_islands(SimulationIslandState& state, const RigidBodyPool& pool,
                                 std::span<const IslandLink> links) {
  TARVO2_TRY(current_frame(state, pool));
  std::map<uint64_t, const std::vector<Handle>*> groups;
  std::map<uint64_t, uint8_t> label_of;
  uint8_t next_label = 0;
  const auto enter = [&](const IslandGroup& group) -> IslandResult<void> {
    for (const Handle& h : group.bodies) {
      if (auto checked = check_rigid_body_handle(pool, h); !checked) {
        return body_failure(checked.error());
      }
    }
    groups[group.key] = &group.bodies;
    return base::Ok{};
  };
  for (const IslandLink& link : links) {
    TARVO2_TRY(enter(link.a));
    TARVO2_TRY(enter(link.b));
    const auto a = label_of.find(link.a.key);
    const auto b = label_of.find(link.b.key);
    if (a != label_of.end() && b != label_of.end()) {
      const uint8_t keep = a->second;
      const uint8_t merged = b->second;
      if (keep != merged) {
        for (auto& [key, label] : label_of) {
          if (label == merged) label = keep;
        }
      }
    } else if (a != label_of.end()) {
      label_of[link.b.key] = a->second;
    } else if (b != label_of.end()) {
      label_of[link.a.key] = b->second;
    } else {
      label_of[link.a.key] = next_label;
      label_of[link.b.key] = next_label;
      next_label = static_cast<uint8_t>((next_label + 1) % kIslandCount);
    }
  }
  for (const auto& [key, bodies] : groups) {
    const uint8_t label = label_of.at(key);
    for (const Handle& h : *bodies) state.labels[h.id] = label;
  }
  return base::Ok{};
}

IslandResult<IslandLabels> read_island_labels(const SimulationIslandState& state,
                                              const RigidBodyPool& pool) {
  TARVO2_TRY(current_frame(state, pool));
  IslandLabels result{*state.frame, {}, pool.authority};
  try {
    result.entries.assign(pool.slots.size(), IslandLabelEntry{0, 0, 0, 0});
  } catch (const std::bad_alloc&) {
    return fail(Kind::kAllocation);
  }
  if (auto valid = validate_rigid_body_pool(pool); !valid) return body_failure(valid.error());
  for (uint32_t i = 0; i < pool.slots.size(); ++i) {
    const RigidBodySlot& slot = pool.slots[i];
    if (slot.list == kFreeList) continue;
    if (slot.occurrence == 0) base::panic("validated body slot has an occurrence");
    result.entries[i] = {slot.occurrence, slot.authority, i, state.labels[i]};
  }
  return result;
}

}  // namespace tarvo2::core::physics::solver::bodies
