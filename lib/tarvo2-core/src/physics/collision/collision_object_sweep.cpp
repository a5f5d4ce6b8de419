#include "lib/tarvo2-core/src/physics/collision/collision_object_sweep.hpp"

#include <cmath>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-core/src/physics/assembly/primitive_bbox.hpp"
#include "lib/tarvo2-core/src/physics/collision/assembly_transform.hpp"
#include "lib/tarvo2-formats/src/collision/cluster_decode.hpp"
#include "lib/tarvo2-formats/src/collision/triangle_geometry.hpp"
#include "lib/tarvo2-formats/src/collision/vec3.hpp"

namespace tarvo2::core::physics::collision {

namespace {

using math::Vec3;

constexpr float kNegligibleMotion = 0x1p-16f;

fcol::Vec3 to_array(const Vec3& v) { return {v.x, v.y, v.z}; }
Vec3 from_array(const fcol::Vec3& v) { return {v[0], v[1], v[2]}; }

Vec3 place(const math::Matrix4& t, const Vec3& p) {
  const math::Vector4 out = assembly::transform_point(t, {p.x, p.y, p.z, 0.0f});
  return {out.x, out.y, out.z};
}

struct WorldBox {
  Vec3 centre;
  Vec3 half;
};

WorldBox centre_and_half(const Vec3& lo, const Vec3& hi) {
  return {{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f},
          {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f}};
}

// The instance's local query box, or none when its bounds miss it. Touching
// counts as overlap; a NaN comparison skips the instance.
std::optional<Box3> local_query_box(const CollisionObjectInstance& instance, const LocalBounds& b,
                                    const WorldBox& box) {
  const Box3 local = transform_box_centre(box.centre, box.half, instance.world_to_local);
  const bool overlap = b.min.x <= local.max.x && b.max.x >= local.min.x && b.min.y <= local.max.y &&
                       b.max.y >= local.min.y && b.min.z <= local.max.z && b.max.z >= local.min.z;
  if (!overlap) return std::nullopt;
  return local;
}

// Calls visit(world triangle, surface id) for the triangles of the leaves,
// in leaf, unit and triangle order; visit returns false to stop.
template <typename Visit>
fcol::CollisionResult<bool> for_each_leaf_triangle(const ClusteredMeshData& mesh,
                                                   std::span<const fcol::KdLeafRun> leaves,
                                                   const math::Matrix4& local_to_world,
                                                   Visit&& visit) {
  MeshUnitWalker walker(mesh);
  std::optional<fcol::CollisionObjectError> failure;
  const fcol::CollisionObjectView view{{}, 0, 0, mesh.header.vertex_compression_granularity};
  for (const fcol::KdLeafRun& leaf : leaves) {
    const bool finished = TARVO2_TRY(walker.walk(
        leaf, [&](std::uint64_t, const fcol::CollisionCluster& cluster, const NativeUnit& unit) {
          bool go_on = true;
          fcol::for_each_unit_triangle(unit, [&](std::uint8_t a, std::uint8_t b, std::uint8_t c) {
            if (!go_on || failure) return;
            std::array<Vec3, 3> world{};
            const std::uint8_t corners[3] = {a, b, c};
            for (std::size_t k = 0; k < 3; ++k) {
              auto p = fcol::cluster_vertex(cluster, view, corners[k]);
              if (!p) {
                failure = std::move(p).error();
                return;
              }
              world[k] = place(local_to_world, from_array(*p));
            }
            go_on = visit(world, std::uint32_t{unit.surface_id.value_or(0)});
          });
          return go_on && !failure;
        }));
    if (failure) return base::Err(std::move(*failure));
    if (!finished) return false;
  }
  return true;
}

}  // namespace

const ClusteredMeshData& collision_object_mesh(const CollisionObjectInstance& instance) {
  const CollisionObject* object = nullptr;
  if (instance.owner) {
    object = instance.owner_kind == 1 ? (instance.owner->object ? &*instance.owner->object : nullptr)
                                      : instance.owner->referenced.get();
  }
  if (object == nullptr || instance.mesh_index >= object->meshes.size()) {
    base::panic("a collision-object instance names a mesh its object holds");
  }
  return object->meshes[static_cast<std::size_t>(instance.mesh_index)];
}

bool sweep_motion_negligible(const Vec3& from, const Vec3& to) {
  const auto small = [](float d) { return !(std::fabs(d) > kNegligibleMotion); };
  return small(to.x - from.x) && small(to.y - from.y) && small(to.z - from.z);
}

LocalBounds segment_box(const Vec3& from, const Vec3& to, float radius) {
  return {{std::fmin(from.x, to.x) - radius, std::fmin(from.y, to.y) - radius,
           std::fmin(from.z, to.z) - radius},
          {std::fmax(from.x, to.x) + radius, std::fmax(from.y, to.y) + radius,
           std::fmax(from.z, to.z) + radius}};
}

void EarliestSweepHit::offer(float fraction, const Vec3& point,
                             const std::array<Vec3, 3>& triangle, std::uint32_t surface_id) {
  float t = fraction;
  if (std::isnan(t)) t = 1.0f;
  else if (t <= 0.0f) t = 0.0f;
  else if (t > 1.0f) t = 1.0f;
  if (!(t < best_)) return;
  best_ = t;
  const auto& [a, b, c] = triangle;
  using fcol::operator-;
  const fcol::Vec3 n = fcol::cross(to_array(b) - to_array(a), to_array(c) - to_array(a));
  result_.hit = 1;
  result_.point = point;
  result_.normal = from_array(fcol::normalized(n));
  result_.surface_id = surface_id;
}

void sweep_world_triangle(EarliestSweepHit& best, const Vec3& from, const Vec3& motion,
                          float radius, const std::array<Vec3, 3>& triangle,
                          std::uint32_t surface_id) {
  const fcol::Triangle tri{to_array(triangle[0]), to_array(triangle[1]), to_array(triangle[2])};
  const auto hit = fcol::sweep_sphere_triangle(to_array(from), to_array(motion), radius, tri);
  if (hit) best.offer(hit->time, from_array(hit->point), triangle, surface_id);
}

bool gather_world_triangle(std::vector<WorldTriangle>& out, const Vec3& min, const Vec3& max,
                           const std::array<Vec3, 3>& triangle, std::uint32_t surface_id) {
  const fcol::Triangle tri{to_array(triangle[0]), to_array(triangle[1]), to_array(triangle[2])};
  if (!fcol::triangle_box_overlap(to_array(min), to_array(max), tri)) return true;
  if (out.size() >= kWorldTriangleLimit) return false;
  out.push_back({triangle, surface_id});
  return true;
}

fcol::CollisionResult<SphereSweepResult> sweep_sphere_collision_objects(
    std::span<const CollisionObjectInstance> list, const Vec3& from, const Vec3& to,
    float radius) {
  if (sweep_motion_negligible(from, to)) return SphereSweepResult{};
  const LocalBounds around = segment_box(from, to, radius);
  const WorldBox box = centre_and_half(around.min, around.max);
  const Vec3 motion = math::vec3_sub(to, from);
  EarliestSweepHit best;
  std::vector<fcol::KdLeafRun> leaves;
  for (const CollisionObjectInstance& instance : list) {
    if (!instance.bounds) return base::Err(instance.bounds.error());
    if (!local_query_box(instance, *instance.bounds, box)) continue;
    const ClusteredMeshData& mesh = collision_object_mesh(instance);
    const auto tree = TARVO2_TRY(fcol::read_kd_tree_header(mesh.bytes, mesh.header.kd_tree_offset));
    auto walk = TARVO2_TRY(fcol::start_kd_line_traversal(
        tree, mesh.bytes, to_array(place(instance.world_to_local, from)),
        to_array(place(instance.world_to_local, to)), radius));
    leaves.clear();
    while (auto leaf = TARVO2_TRY(fcol::next_kd_line_leaf(walk))) leaves.push_back(*leaf);
    TARVO2_TRY(for_each_leaf_triangle(
        mesh, leaves, instance.local_to_world,
        [&](const std::array<Vec3, 3>& triangle, std::uint32_t surface) {
          sweep_world_triangle(best, from, motion, radius, triangle, surface);
          return true;
        }));
  }
  return best.result();
}

fcol::CollisionResult<std::vector<WorldTriangle>> collect_collision_object_triangles(
    std::span<const CollisionObjectInstance> list, const Vec3& min, const Vec3& max) {
  std::vector<WorldTriangle> out;
  out.reserve(kWorldTriangleLimit);
  const WorldBox box = centre_and_half(min, max);
  std::vector<fcol::KdLeafRun> leaves;
  for (const CollisionObjectInstance& instance : list) {
    if (!instance.bounds) return base::Err(instance.bounds.error());
    const auto local = local_query_box(instance, *instance.bounds, box);
    if (!local) continue;
    const ClusteredMeshData& mesh = collision_object_mesh(instance);
    const auto tree = TARVO2_TRY(fcol::read_kd_tree_header(mesh.bytes, mesh.header.kd_tree_offset));
    auto walk = TARVO2_TRY(fcol::start_kd_box_traversal(tree, mesh.bytes, to_array(local->min),
                                                        to_array(local->max)));
    leaves.clear();
    while (auto leaf = TARVO2_TRY(fcol::next_kd_box_leaf(walk))) leaves.push_back(*leaf);
    const bool room = TARVO2_TRY(for_each_leaf_triangle(
        mesh, leaves, instance.local_to_world,
        [&](const std::array<Vec3, 3>& triangle, std::uint32_t surface) {
          return gather_world_triangle(out, min, max, triangle, surface);
        }));
    if (!room) return out;
  }
  return out;
}

}  // namespace tarvo2::core::physics::collision
