#pragma once

// Where a line, optionally thickened by a radius, first touches a list of
// collision instances: the static ground pool (meshes in world coordinates)
// or a collision-object list (meshes placed by a transform, hits carrying a
// counted reference to the hit object's owner). Each instance's bounds are
// compared with the line's box in its local frame; the KD tree of each
// surviving mesh names the units along the line, which are materialised into
// triangles in world space and tested against the line. The nearest hit of
// the whole list is kept; among equal parameters the first met in sweep
// order (instance, KD leaf front to back, unit, triangle slot) wins.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/math/native_vector.hpp"
#include "lib/tarvo2-core/src/physics/collision/collision_object_sweep.hpp"
#include "lib/tarvo2-core/src/physics/collision/simulation_assembly_ground_triangle_topology.hpp"
#include "lib/tarvo2-core/src/physics/collision/static_ground_pool.hpp"

namespace tarvo2::core::physics::collision {

struct LineTest {
  math::NativeVector start{};
  math::NativeVector end{};
  float radius = 0.0f;  // 0 for a thin line
};

struct LineHit {
  std::uint64_t hit = 0;
  std::uint64_t instance_index = 0;
  std::uint64_t cluster_index = 0;
  std::uint64_t unit_offset = 0;
  std::uint64_t triangle_index = 0;
  std::shared_ptr<const void> owner;  // the hit object's owner; none for the ground
  math::NativeVector position{1, 0.0f, 0.0f, 0.0f, 0.0f};
  math::NativeVector normal{1, 0.0f, 0.0f, 1.0f, 0.0f};
  float parameter = 3.4028235e38f;  // fraction from start to end, in [0, 1] once hit
  std::uint32_t hit_count = 0;      // every triangle hit seen, kept or not
  std::uint16_t surface_id = 0;
};

inline LineHit fresh_line_hit() { return LineHit{}; }

struct MeshLineError {
  enum class Stage : std::uint8_t { kStart, kWalk, kTopology };
  Stage stage = Stage::kStart;
  std::variant<ClusteredMeshError, NativeUnitError> error;
  std::string debug_form() const;
  bool operator==(const MeshLineError&) const = default;
};

// A failure of one instance of a sweep: its stored bounds failure or the
// failure of its mesh test.
struct LineSweepError {
  std::uint64_t instance_index = 0;
  std::variant<ClusteredMeshError, MeshLineError> error;
  std::string debug_form() const;
  bool operator==(const LineSweepError&) const = default;
};

using LineSweepResult = base::Result<void, LineSweepError>;

// The world line queries' sweeps: the ground starts from a fresh record of
// its own and copies it out; the collision-object sweep continues `hit`.
LineSweepResult sweep_static_line_instances(std::span<const StaticGroundSlot> slots,
                                            std::uint64_t base_index, const LineTest& line,
                                            LineHit& hit);
LineSweepResult sweep_dynamic_line_instances(std::span<const CollisionObjectInstance> list,
                                             std::uint64_t base_index, const LineTest& line,
                                             LineHit& hit);
// The batch runners' forms of the same sweeps.
LineSweepResult run_static_mesh_line_batch(std::span<const StaticGroundSlot> slots,
                                           std::uint64_t base_index, const LineTest& line,
                                           LineHit& hit);
LineSweepResult run_mesh_line_batch(std::span<const CollisionObjectInstance> list,
                                    std::uint64_t base_index, const LineTest& line, LineHit& hit);

// A fresh record swept over a collision-object list.
base::Result<LineHit, LineSweepError> run_collision_object_line_test(
    std::span<const CollisionObjectInstance> list, const LineTest& line);

}  // namespace tarvo2::core::physics::collision
