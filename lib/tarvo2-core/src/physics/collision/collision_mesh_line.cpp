#include "lib/tarvo2-core/src/physics/collision/collision_mesh_line.hpp"

#include <chrono>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "lib/tarvo2-core/src/physics/assembly/primitive_bbox.hpp"
#include "lib/tarvo2-core/src/physics/collision/assembly_transform.hpp"
#include "lib/tarvo2-core/src/physics/collision/collision_line_profile.hpp"
#include "lib/tarvo2-core/src/physics/collision/collision_line_triangle.hpp"
#include "lib/tarvo2-core/src/physics/collision/mesh_unit_walk.hpp"
#include "lib/tarvo2-core/src/physics/collision/native_unit_materialization.hpp"

namespace tarvo2::core::physics::collision {

namespace {

using math::NativeVector;
using math::Vec3;
using Clock = std::chrono::steady_clock;

MeshLineError start_failure(ClusteredMeshError e) {
  return {MeshLineError::Stage::kStart, std::move(e)};
}
MeshLineError walk_failure(ClusteredMeshError e) {
  return {MeshLineError::Stage::kWalk, std::move(e)};
}

// What one instance hands to its mesh test.
struct MeshContext {
  const ClusteredMeshData* mesh;
  const math::Matrix4* world_to_local;
  const math::Matrix4* vertex_transform;  // to world space
  std::uint64_t instance_index;
  const std::shared_ptr<const void>* owner;  // none for the ground
};

struct LineRecord {
  const LineTest* line;
  NativeVector d;  // end - start
  LocalBox local_box;
};

fcol::Vec3 local_point(const math::Matrix4& t, const NativeVector& p) {
  const math::Vector4 v = assembly::transform_point(t, {p.x, p.y, p.z, 0.0f});
  return {v.x, v.y, v.z};
}

base::Result<void, MeshLineError> test_mesh_line(const MeshContext& context,
                                                 const LineRecord& record, LineHit& hit) {
  const bool profiling = collision_line_profile_active();
  Clock::time_point started;
  if (profiling) started = Clock::now();
  std::uint64_t units = 0, triangles = 0;
  Clock::duration gp{}, intersection{};

  const ClusteredMeshData& mesh = *context.mesh;
  const LineTest& line = *record.line;
  auto tree = fcol::read_kd_tree_header(mesh.bytes, mesh.header.kd_tree_offset);
  if (!tree) return base::Err(start_failure(std::move(tree).error()));
  auto walk = fcol::start_kd_line_traversal(*tree, mesh.bytes,
                                            local_point(*context.world_to_local, line.start),
                                            local_point(*context.world_to_local, line.end),
                                            line.radius);
  if (!walk) return base::Err(start_failure(std::move(walk).error()));

  MeshUnitWalker walker(mesh);
  std::optional<NativeUnitError> unit_failure;
  const auto visit = [&](std::uint64_t cluster_index, const fcol::CollisionCluster& cluster,
                         const NativeUnit& unit) {
    Clock::time_point t0;
    if (profiling) {
      ++units;
      t0 = Clock::now();
    }
    auto batch = materialize_encoded_native_unit(cluster_index, mesh.header, cluster, unit,
                                                 record.local_box, *context.vertex_transform);
    if (profiling) gp += Clock::now() - t0;
    if (!batch) {
      unit_failure = std::move(batch).error();
      return false;
    }
    for (const NativeGp& gp_record : native_gp_batch_slots(*batch)) {
      const auto vertex = [&](std::size_t k) {
        const Vec3& p = gp_record.vertices[k];
        return NativeVector{1, gp_record.vertex_weights[k], p.x, p.y, p.z};
      };
      Clock::time_point t1;
      if (profiling) {
        ++triangles;
        t1 = Clock::now();
      }
      LineTriangleHit found;
      const bool touched = line_triangle_test(line.start, record.d, vertex(0), vertex(1),
                                              vertex(2), line.radius, 0.0f, found);
      if (profiling) intersection += Clock::now() - t1;
      if (!touched) continue;
      float t = found.parameter;
      if (t < 0.0f) t = 0.0f;
      if (t > 1.0f) t = 1.0f;
      if (t < hit.parameter) {
        hit.hit = 1;
        hit.instance_index = context.instance_index;
        hit.cluster_index = gp_record.cluster_index;
        hit.unit_offset = gp_record.unit_offset;
        hit.triangle_index = gp_record.triangle_index;
        if (context.owner) hit.owner = *context.owner;
        hit.position = found.position;
        hit.normal = {1, gp_record.normal_w, gp_record.normal.x, gp_record.normal.y,
                      gp_record.normal.z};
        hit.parameter = t;
        hit.surface_id = gp_record.surface_id();
      }
      ++hit.hit_count;
    }
    return true;
  };
  for (;;) {
    auto leaf = fcol::next_kd_line_leaf(*walk);
    if (!leaf) return base::Err(walk_failure(std::move(leaf).error()));
    if (!*leaf) break;
    auto walked = walker.walk(**leaf, visit);
    if (unit_failure) return base::Err(MeshLineError{MeshLineError::Stage::kTopology, *unit_failure});
    if (!walked) return base::Err(walk_failure(std::move(walked).error()));
  }
  if (profiling) {
    using std::chrono::duration_cast;
    using std::chrono::nanoseconds;
    add_mesh_line_profile(units, triangles, duration_cast<nanoseconds>(gp),
                          duration_cast<nanoseconds>(intersection),
                          duration_cast<nanoseconds>(Clock::now() - started));
  }
  return base::Ok{};
}

bool same_bits(const math::Matrix4& a, const math::Matrix4& b) {
  return std::memcmp(&a, &b, sizeof(math::Matrix4)) == 0;
}

// The instance-list side of a sweep, the same for both lists: `place`
// gives an instance's bounds and world-to-local transform, `test` runs its
// mesh test.
template <typename Instance, typename Place, typename Test>
LineSweepResult sweep_line_instances(std::span<const Instance> list, std::uint64_t base_index,
                                     const LineTest& line, Place&& place, Test&& test) {
  const bool profiling = collision_line_profile_active();
  if (profiling) count_line_collection();
  const Vec3 start{line.start.x, line.start.y, line.start.z};
  const Vec3 end{line.end.x, line.end.y, line.end.z};
  if (sweep_motion_negligible(start, end)) return base::Ok{};
  const auto [lo, hi] = segment_box(start, end, line.radius);
  const Vec3 centre{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  const Vec3 half{(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
  LineRecord record{&line, math::native_vector_sub(line.end, line.start), {}};
  const math::Matrix4* previous = nullptr;
  std::uint64_t visited = 0, survivors = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::uint64_t index = base_index + i;
    const auto [bounds, to_local] = place(list[i]);
    if (previous == nullptr || !same_bits(*previous, *to_local)) {
      const Box3 box = transform_box_centre(centre, half, *to_local);
      record.local_box = {box.min, box.max};
      previous = to_local;
    }
    if (!*bounds) return base::Err(LineSweepError{index, bounds->error()});
    ++visited;
    const LocalBounds& b = **bounds;
    const LocalBox& l = record.local_box;
    if (l.max.x < b.min.x || b.max.x < l.min.x || l.max.y < b.min.y || b.max.y < l.min.y ||
        l.max.z < b.min.z || l.min.z > b.max.z) {
      continue;
    }
    auto tested = test(list[i], index, record);
    if (!tested) return base::Err(LineSweepError{index, std::move(tested).error()});
    ++survivors;
  }
  if (profiling) add_line_instance_counts(visited, survivors);
  return base::Ok{};
}

struct Placement {
  const fcol::CollisionResult<LocalBounds>* bounds;
  const math::Matrix4* world_to_local;
};

const math::Matrix4& identity() {
  static const math::Matrix4 kIdentity = identity_matrix4();
  return kIdentity;
}

LineSweepResult sweep_static(std::span<const StaticGroundSlot> slots, std::uint64_t base_index,
                             const LineTest& line, LineHit& out) {
  LineHit hit = fresh_line_hit();
  const auto result = sweep_line_instances<StaticGroundSlot>(
      slots, base_index, line,
      [](const StaticGroundSlot& slot) { return Placement{&slot.root, &slot.placement}; },
      [&](const StaticGroundSlot& slot, std::uint64_t index,
          const LineRecord& record) -> base::Result<void, MeshLineError> {
        const GroundMesh& ground = slot.mesh();
        auto header = fcol::read_clustered_mesh_header(ground.bytes);
        if (!header) return base::Err(start_failure(std::move(header).error()));
        const ClusteredMeshData mesh{ground.bytes, *header};
        // Ground meshes are in world coordinates: no vertex transform.
        return test_mesh_line({&mesh, &slot.placement, &identity(), index, nullptr}, record, hit);
      });
  if (result) out = std::move(hit);
  return result;
}

LineSweepResult sweep_dynamic(std::span<const CollisionObjectInstance> list,
                              std::uint64_t base_index, const LineTest& line, LineHit& hit) {
  return sweep_line_instances<CollisionObjectInstance>(
      list, base_index, line,
      [](const CollisionObjectInstance& instance) {
        return Placement{&instance.bounds, &instance.world_to_local};
      },
      [&](const CollisionObjectInstance& instance, std::uint64_t index, const LineRecord& record) {
        return test_mesh_line({&collision_object_mesh(instance), &instance.world_to_local,
                               &instance.local_to_world, index, &instance.owner_token},
                              record, hit);
      });
}

}  // namespace

std::string MeshLineError::debug_form() const {
  static constexpr const char* kStages[] = {"Start", "Walk", "Topology"};
  const std::string inner = std::visit([](const auto& e) { return e.debug_form(); }, error);
  return fmt::format("{}({})", kStages[static_cast<int>(stage)], inner);
}

std::string LineSweepError::debug_form() const {
  const std::string inner = std::visit(
      [](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ClusteredMeshError>) return "Bounds(" + e.debug_form() + ")";
        else return "Mesh(" + e.debug_form() + ")";
      },
      error);
  return fmt::format("LineSweepError {{ instance_index: {}, error: {} }}", instance_index, inner);
}

}  // namespace tarvo2::core::physics::collision

namespace tarvo2::core::physics::collision {

LineSweepResult sweep_static_line_instances(std::span<const StaticGroundSlot> slots,
                                            std::uint64_t base_index, const LineTest& line,
                                            LineHit& hit) {
  return sweep_static(slots, base_index, line, hit);
}

LineSweepResult sweep_dynamic_line_instances(std::span<const CollisionObjectInstance> list,
                                             std::uint64_t base_index, const LineTest& line,
                                             LineHit& hit) {
  return sweep_dynamic(list, base_index, line, hit);
}

LineSweepResult run_static_mesh_line_batch(std::span<const StaticGroundSlot> slots,
                                           std::uint64_t base_index, const LineTest& line,
                                           LineHit& hit) {
  return sweep_static(slots, base_index, line, hit);
}

LineSweepResult run_mesh_line_batch(std::span<const CollisionObjectInstance> list,
                                    std::uint64_t base_index, const LineTest& line, LineHit& hit) {
  return sweep_dynamic(list, base_index, line, hit);
}

base::Result<LineHit, LineSweepError> run_collision_object_line_test(
    std::span<const CollisionObjectInstance> list, const LineTest& line) {
  LineHit hit = fresh_line_hit();
  TARVO2_TRY(run_mesh_line_batch(list, 0, line, hit));
  return hit;
}

}  // namespace tarvo2::core::physics::collision
