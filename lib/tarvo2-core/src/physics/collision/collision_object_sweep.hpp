#pragma once

// Sphere sweeps and box gathers over placed collision meshes (the
// collision-object lists of dynamic objects and vehicles). Instances are
// culled by their stored bounds against the query carried into their local
// frame, each surviving mesh's KD tree names candidate units, and the
// triangles of those units are tested in world space.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "lib/tarvo2-core/src/math/native_matrix.hpp"
#include "lib/tarvo2-core/src/physics/collision/mesh_unit_walk.hpp"

namespace tarvo2::core::physics::collision {

// A world-space triangle with its surface id (0 when the unit has none).
struct WorldTriangle {
  std::array<math::Vec3, 3> vertices{};
  std::uint32_t surface_id = 0;
};

// The earliest hit of a sphere sweep: the contact point, the hit triangle's
// face normal (zero for a triangle without area) and its surface id. The
// other fields mean nothing while `hit` is 0.
struct SphereSweepResult {
  std::uint32_t hit = 0;
  math::Vec3 point{};
  math::Vec3 normal{};
  std::uint32_t surface_id = 0;
};

inline constexpr std::size_t kWorldTriangleLimit = 64;

struct CollisionObject {
  std::vector<ClusteredMeshData> meshes;
};

// The record that owns a placed collision object: kind 1 holds the object
// itself, kind 0 refers to a record that holds it.
struct CollisionObjectOwner {
  std::optional<CollisionObject> object;
  std::shared_ptr<const CollisionObject> referenced;
};

struct LocalBounds {
  math::Vec3 min;
  math::Vec3 max;
};

struct CollisionObjectInstance {
  std::uint8_t owner_kind = 1;
  std::shared_ptr<const CollisionObjectOwner> owner;
  fcol::CollisionResult<LocalBounds> bounds = LocalBounds{};
  std::shared_ptr<const void> owner_token;  // keeps the owner alive
  std::uint64_t mesh_index = 0;
  math::Matrix4 local_to_world{};
  math::Matrix4 world_to_local{};
};

// The instance's mesh; an index outside the object's list is a fault of the
// code that built the instance.
const ClusteredMeshData& collision_object_mesh(const CollisionObjectInstance& instance);

fcol::CollisionResult<SphereSweepResult> sweep_sphere_collision_objects(
    std::span<const CollisionObjectInstance> list, const math::Vec3& from, const math::Vec3& to,
    float radius);

// At most 64 triangles, in instance and triangle order.
fcol::CollisionResult<std::vector<WorldTriangle>> collect_collision_object_triangles(
    std::span<const CollisionObjectInstance> list, const math::Vec3& min, const math::Vec3& max);

// --- pieces shared with the static ground pool's queries ---

// True when every coordinate of the motion is within 2^-16 (NaN counts as
// within): such a sweep tests nothing.
bool sweep_motion_negligible(const math::Vec3& from, const math::Vec3& to);

// The box around a segment thickened by `radius`: per axis the smaller and
// larger end (a NaN end gives way to the other), then widened.
LocalBounds segment_box(const math::Vec3& from, const math::Vec3& to, float radius);

// The earliest-hit rule: the hit's fraction is clamped to [0, 1] (NaN gives
// 1) and replaces the kept one only when strictly smaller.
class EarliestSweepHit {
 public:
  void offer(float fraction, const math::Vec3& point, const std::array<math::Vec3, 3>& triangle,
             std::uint32_t surface_id);
  const SphereSweepResult& result() const { return result_; }

 private:
  float best_ = 3.4028235e38f;
  SphereSweepResult result_;
};

// Sweeps the sphere against one world triangle and offers any hit.
void sweep_world_triangle(EarliestSweepHit& best, const math::Vec3& from, const math::Vec3& motion,
                          float radius, const std::array<math::Vec3, 3>& triangle,
                          std::uint32_t surface_id);

// Appends the triangle when it overlaps the box; false once the list holds
// 64 triangles and another one overlaps (the gather ends there).
bool gather_world_triangle(std::vector<WorldTriangle>& out, const math::Vec3& min,
                           const math::Vec3& max, const std::array<math::Vec3, 3>& triangle,
                           std::uint32_t surface_id);

// The surface id of a decoded triangle: its surface word when present.
inline std::uint32_t triangle_surface_id(const fcol::MeshTriangle& triangle) {
  return triangle.surface_id.value_or(0);
}

}  // namespace tarvo2::core::physics::collision
