#include "lib/tarvo2-core/src/physics/collision/simulation_skater_dmo_contact.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-core/src/physics/collision/assembly_transform.hpp"
#include "lib/tarvo2-core/src/physics/collision/native_unit_materialization.hpp"
#include "lib/tarvo2-formats/src/collision/kd_tree_query.hpp"

namespace tarvo2::core::physics::collision {

using math::Vec3;

namespace {

constexpr float kSkaterDmoEdgeValueLimit = 0.999f;
constexpr float kSkaterDmoEdgeTolerance = 0.01f;
// Contact checks are looser than the store's: the built contact must be
// orthonormal within 2^-16.
constexpr float kSkaterDmoTolerance = 1.0f / 65536.0f;

// One flush; the first failure is returned, points beyond the list's limit
// are counted as dropped.
GroundContactResult<void> flush_skater_dmo(const GroundContactAssembly& skater,
                                           std::span<const NativeGp> triangles,
                                           const DmoPartContext& part, bool root_frozen,
                                           SkaterDmoContactList& list, bool& touched) {
  using K = GroundContactError::Kind;
  const bodies::RigidBodyPool& pool = *skater.pool;
  for (const NativeGp& t : triangles) {
    if (t.kind == kNativeGpEmptyKind) base::panic("the accepted cache prefix is initialized");
  }
  for (const NativeGp& triangle : triangles) {
    for (std::uint32_t i = 0; i < skater.volumes.size(); ++i) {
      const AssemblyVolume& volume = skater.volumes[i];
      if (volume.kind == kAggregateVolumeKind) continue;
      if (skater.volumes.size() > 1 && !volume.enabled) continue;
      if (TARVO2_TRY(culled_pair(skater.culling, volume.group, part.group))) continue;
      if (i >= skater.instances.size()) base::panic("a volume instance for every volume");
      const VolumeInstance& instance = skater.instances[i];
      if (!instance.body) return base::Err(ground_contact_error(K::MissingExtra, i));
      if (!world_bounds_overlap(triangle_bounds(triangle), instance.bounds)) continue;
      const NarrowPhaseShape shape = narrow_phase_shape_from_primitive(volume.shape, volume.pose);
      if (shape.kind == NarrowPhaseShapeKind::None) {
        return base::Err(ground_contact_error(K::UnsupportedVolume, i));
      }
      if (auto r = read_contact_body_state(pool, part.body); !r) {
        return base::Err(ground_body_error(r.error()));
      }
      if (auto r = read_contact_body_state(pool, instance.contact_owner); !r) {
        return base::Err(ground_body_error(r.error()));
      }
      auto body = read_contact_body_state(pool, *instance.body);
      if (!body) return base::Err(ground_body_error(body.error()));
      const float padding =
          approach_padding(body->motion.linear_velocity, triangle.normal, volume.padding);
      const NarrowPhaseManifold manifold = collide_shape_with_ground(
          shape, {0, 0}, triangle_shape(triangle), {triangle.reserved0, triangle.packed_ids},
          padding, {kSkaterDmoEdgeValueLimit, kSkaterDmoEdgeTolerance, false});
      if (!manifold.present) continue;
      if (instance.contact_owner.id == kUnboundBodyIndex || instance.body->id == kUnboundBodyIndex ||
          part.body.id == kUnboundBodyIndex) {
        return base::Err(ground_contact_error(K::BindingOverflow));
      }
      if (manifold.count <= 0) continue;
      if (list.records.size() >= kSkaterDmoContactLimit) {
        list.dropped += static_cast<std::uint64_t>(manifold.count);
        continue;
      }
      for (std::int32_t k = 0; k < manifold.count; ++k) {
        if (list.records.size() >= kSkaterDmoContactLimit) {
          list.dropped += static_cast<std::uint64_t>(manifold.count - k);
          break;
        }
        auto volume_body = read_contact_body_state(pool, *instance.body);
        if (!volume_body) return base::Err(ground_body_error(volume_body.error()));
        auto dmo_body = read_contact_body_state(pool, part.body);
        if (!dmo_body) return base::Err(ground_body_error(dmo_body.error()));
        // The solver gets state 4 for every part of an object whose root is frozen.
        if (root_frozen) dmo_body->state = bodies::kStateActive;
        const Vec3& m = volume.material;
        const Vec3 clamped{std::max(m.x, 0.0f), std::max(m.y, 0.0f), std::min(m.z, 0.0f)};
        const NarrowPhaseContactPair& pair = manifold.pairs[static_cast<std::size_t>(k)];
        contacts::ContactGeometry g;
        g.a = contact_side(*volume_body);
        g.b = contact_side(*dmo_body);
        g.point_a = pair.point_a;
        g.point_b = pair.point_b;
        g.normal = manifold.normal;
        g.token_a = instance.body->id + 1;
        g.token_b = part.body.id + 1;
        g.tag_0 = volume.surface_word;
        g.tag_1 = triangle.packed_ids;
        const contacts::ContactSolverBlock block =
            contacts::build_contact_solver_block(g, {clamped.x, clamped.y, clamped.z});
        touched = true;
        if (!contacts::check_contact_solver_block(block, kSkaterDmoTolerance)) continue;
        contacts::ContactContribution c;
        c.pair = {contacts::kContactPairBodies, 0};
        c.owner = {(std::uint64_t{skater.ordinal} << 32) | (std::uint64_t{i} << 8) |
                       static_cast<std::uint64_t>(k),
                   (triangle.cluster_index << 40) | (triangle.unit_offset << 8) |
                       triangle.triangle_index};
        c.table_a = instance.contact_owner;
        c.table_b = part.body;
        c.solver_a = *instance.body;
        c.solver_b = part.body;
        c.frame = list.frame;
        c.phase = list.phase;
        c.block = block;
        c.body_pool = pool.authority;
        list.records.push_back(c);
      }
    }
  }
  return base::Ok{};
}

SkaterDmoOutcome outcome(SkaterDmoOutcome::Kind kind, std::uint64_t identity) {
  SkaterDmoOutcome out;
  out.kind = kind;
  out.identity = identity;
  return out;
}

}  // namespace

void update_skater_dmo_contacts(const GroundContactAssembly& skater,
                                std::span<const NativeGp> triangles, const DmoPartContext& part,
                                bool root_frozen, SkaterDmoContactList& list, bool& touched,
                                std::optional<GroundContactError>& pending) {
  if (pending || triangles.empty()) return;
  auto r = flush_skater_dmo(skater, triangles, part, root_frozen, list, touched);
  if (!r) pending = std::move(r).error();
}

std::string SkaterDmoOutcome::message() const {
  using K = Kind;
  switch (kind) {
    case K::Done: return fmt::format("Done {{ touched: {} }}", touched);
    case K::ContactFailure:
      return fmt::format("ContactFailure {{ assembly: {}, error: {} }}", ordinal,
                         contact ? contact->message() : "");
    case K::MissingMesh:
      return fmt::format("MissingMesh {{ identity: {}, body_slot: {} }}", identity, body_slot);
    case K::BodySlotOutOfRange:
      return fmt::format("BodySlotOutOfRange {{ identity: {}, volume: {}, body_slot: {} }}",
                         identity, volume, body_slot);
    case K::MeshReadFailure:
      return fmt::format("MeshReadFailure {{ identity: {}, error: {} }}", identity,
                         mesh ? mesh->message() : "");
    case K::WalkFailure:
      return fmt::format("WalkFailure {{ identity: {}, error: {} }}", identity,
                         walk ? walk->debug_form() : "");
  }
  return "?";
}

SkaterDmoOutcome refresh_skater_dmo_contacts(const GroundContactAssembly& skater,
                                             const WorldBounds& box, const DmoMeshObject& object,
                                             std::uint64_t identity, SkaterDmoContactList& list) {
  using K = SkaterDmoOutcome::Kind;
  SkaterDmoOutcome done = outcome(K::Done, identity);
  if (skater.volumes.empty() || object.volumes.empty()) return done;
  const AssemblyVolume& root = object.volumes.front();
  const math::Matrix4 mesh_frame = math::invert_matrix4(root.pose);
  const bool root_frozen = root.frozen;
  const WorldBounds q = centred_query_box(box);
  const Vec3 centre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                    (box.min.z + box.max.z) * 0.5f};
  const Vec3 half{(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f,
                  (box.max.z - box.min.z) * 0.5f};
  const Box3 local = transform_box_centre(centre, half, mesh_frame);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Every triangle of a range is taken; the mesh's kd tree did the culling.
  const LocalBox everything{{-kInf, -kInf, -kInf}, {kInf, kInf, kInf}};

  const std::uint32_t first_group = skater.volumes.front().group;
  for (std::uint32_t v = 0; v < object.volumes.size(); ++v) {
    const AssemblyVolume& volume = object.volumes[v];
    auto culled = culled_pair(skater.culling, first_group, volume.group);
    if (!culled) {
      SkaterDmoOutcome out = outcome(K::ContactFailure, identity);
      out.ordinal = skater.ordinal;
      out.contact = culled.error();
      return out;
    }
    if (*culled || volume.kind != kAggregateVolumeKind) continue;
    if (volume.body_slot >= object.meshes.size() || object.meshes[volume.body_slot] == nullptr) {
      SkaterDmoOutcome out = outcome(K::MissingMesh, identity);
      out.body_slot = volume.body_slot;
      return out;
    }
    if (volume.body_slot >= object.body_handles.size()) {
      SkaterDmoOutcome out = outcome(K::BodySlotOutOfRange, identity);
      out.volume = v;
      out.body_slot = volume.body_slot;
      return out;
    }
    const ClusteredMeshData& mesh = *object.meshes[volume.body_slot];
    const DmoPartContext part{object.body_handles[volume.body_slot], volume.group};
    const auto mesh_failure = [&](formats::collision::CollisionObjectError e) {
      SkaterDmoOutcome out = outcome(K::MeshReadFailure, identity);
      out.mesh = std::move(e);
      return out;
    };
    auto tree = fcol::read_kd_tree_header(mesh.bytes, mesh.header.kd_tree_offset);
    if (!tree) return mesh_failure(std::move(tree).error());
    const auto& lo = tree->bounding_box_min;
    const auto& hi = tree->bounding_box_max;
    if (!world_bounds_overlap({local.min, local.max}, {{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}})) {
      continue;
    }
    auto ranges = fcol::collect_kd_box_leaves_limited(
        *tree, mesh.bytes, {local.min.x, local.min.y, local.min.z},
        {local.max.x, local.max.y, local.max.z}, kGroundKdRangeLimit);
    if (!ranges) return mesh_failure(std::move(ranges).error());

    GroundTriangleBatch batch;
    batch.query_box = q;
    batch.flag_bytes = {1, 0};
    std::optional<GroundContactError> pending;
    bool touched = done.touched;
    const auto flush = [&](std::span<const NativeGp> prefix) {
      update_skater_dmo_contacts(skater, prefix, part, root_frozen, list, touched, pending);
    };
    MeshUnitWalker walker(mesh);
    for (fcol::KdLeafRun range : *ranges) {
      range.first = ground_range_reference(range.first, mesh.header.maximum_cluster_count);
      std::optional<NativeUnitError> walk_error;
      auto walked = walker.walk(range, [&](std::uint64_t cluster_index,
                                           const fcol::CollisionCluster& cluster,
                                           const NativeUnit& unit) {
        auto triangles = materialize_encoded_native_unit(cluster_index, mesh.header, cluster,
                                                         unit, everything, root.pose);
        if (!triangles) {
          walk_error = std::move(triangles).error();
          return false;
        }
        for (const NativeGp& t : native_gp_batch_slots(*triangles)) {
          push_ground_triangle(batch, t, flush);
        }
        return true;
      });
      if (!walked) return mesh_failure(std::move(walked).error());
      if (walk_error) {
        SkaterDmoOutcome out = outcome(K::WalkFailure, identity);
        out.walk = std::move(walk_error);
        return out;
      }
    }
    flush(batch.prefix());
    done.touched = touched;
    if (pending) {
      SkaterDmoOutcome out = outcome(K::ContactFailure, identity);
      out.ordinal = skater.ordinal;
      out.contact = std::move(pending);
      return out;
    }
  }
  return done;
}

}  // namespace tarvo2::core::physics::collision
