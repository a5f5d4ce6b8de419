#include "lib/tarvo2-core/src/physics/collision/simulation_assembly_ground_triangle_cache.hpp"

#include <fmt/format.h>

#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-core/src/physics/collision/mesh_unit_walk.hpp"
#include "lib/tarvo2-core/src/physics/collision/native_unit_materialization.hpp"
#include "lib/tarvo2-formats/src/collision/kd_tree_query.hpp"
#include "lib/tarvo2-formats/src/collision/mesh_box_query.hpp"

namespace tarvo2::core::physics::collision {

using math::Vec3;

namespace {

constexpr std::uint32_t kWideReferenceClusters = 65537;
constexpr std::uint32_t kWideOffsetBits = 0x000F0000u;

std::string vec(const Vec3& v) { return fmt::format("({}, {}, {})", v.x, v.y, v.z); }

GroundRefreshOutcome failure(GroundRefreshOutcome::Kind kind, std::uint32_t ordinal,
                             std::uint64_t slot) {
  GroundRefreshOutcome out;
  out.kind = kind;
  out.ordinal = ordinal;
  out.slot = slot;
  return out;
}

GroundRefreshOutcome mesh_failure(std::uint32_t ordinal, std::uint64_t slot,
                                  formats::collision::CollisionObjectError error) {
  GroundRefreshOutcome out = failure(GroundRefreshOutcome::Kind::MeshFailure, ordinal, slot);
  out.mesh = std::move(error);
  return out;
}

GroundRefreshOutcome contact_failure(std::uint32_t ordinal, GroundContactError error) {
  GroundRefreshOutcome out = failure(GroundRefreshOutcome::Kind::ContactFailure, ordinal, 0);
  out.contact = std::move(error);
  return out;
}

// Flushes a batch prefix unless an earlier flush failed; only the first
// failure is kept, and batches dropped behind it are counted.
struct BatchFlusher {
  const GroundContactAssembly& assembly;
  const GroundContactContext& context;
  GroundRefreshStats& stats;
  std::optional<GroundContactError> pending;

  void operator()(std::span<const NativeGp> prefix) {
    if (pending) {
      ++stats.dropped_flushes;
      stats.dropped_triangles += prefix.size();
      return;
    }
    ++stats.flushes;
    stats.flushed_triangles += prefix.size();
    auto saturated = update_ground_contacts(assembly, prefix, context);
    if (!saturated) {
      pending = std::move(saturated).error();
    } else if (*saturated) {
      ++stats.saturated_flushes;
    }
  }
};

}  // namespace

std::span<const NativeGp> GroundTriangleBatch::prefix() const {
  if (count > kGroundBatchCapacity) base::panic("a ground batch holds at most 20 triangles");
  return {slots.data(), static_cast<std::size_t>(count)};
}

std::uint32_t ground_range_reference(std::uint32_t first, std::uint32_t maximum_cluster_count) {
  return maximum_cluster_count >= kWideReferenceClusters ? first & ~kWideOffsetBits : first;
}

WorldBounds centred_query_box(const WorldBounds& b) {
  const Vec3 c{(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f,
               (b.min.z + b.max.z) * 0.5f};
  const Vec3 h{(b.max.x - b.min.x) * 0.5f, (b.max.y - b.min.y) * 0.5f,
               (b.max.z - b.min.z) * 0.5f};
  return {{c.x - h.x, c.y - h.y, c.z - h.z}, {c.x + h.x, c.y + h.y, c.z + h.z}};
}

std::string GroundRefreshOutcome::message() const {
  switch (kind) {
    case Kind::Completed: return "Completed";
    case Kind::ContactFailure:
      return fmt::format("ContactFailure {{ assembly: {}, error: {} }}", ordinal,
                         contact ? contact->message() : "");
    case Kind::MeshFailure:
      return fmt::format("MeshFailure {{ assembly: {}, mesh: {}, error: {} }}", ordinal, slot,
                         mesh ? mesh->message() : "");
    case Kind::WalkFailure:
      return fmt::format("WalkFailure {{ assembly: {}, mesh: {}, error: {} }}", ordinal, slot,
                         walk ? walk->debug_form() : "");
  }
  return "?";
}

GroundRefreshOutcome refresh_ground_triangle_cache(std::span<const StaticGroundSlot> slots,
                                                   const WorldBounds& box, std::uint32_t ordinal,
                                                   const GroundContactAssembly& assembly,
                                                   const GroundContactContext& context,
                                                   GroundRefreshStats& stats, bool trace) {
  GroundTriangleBatch batch;
  batch.query_box = centred_query_box(box);
  const WorldBounds& q = batch.query_box;
  const LocalBox query{q.min, q.max};
  BatchFlusher flusher{assembly, context, stats, std::nullopt};
  const math::Matrix4 identity = identity_matrix4();

  for (std::uint64_t m = 0; m < slots.size(); ++m) {
    const StaticGroundSlot& slot = slots[m];
    ++stats.meshes_visited;
    if (!slot.root) return mesh_failure(ordinal, m, slot.root.error());
    const WorldBounds bounds{slot.root->min, slot.root->max};
    const bool intersects = world_bounds_overlap(bounds, q);
    if (trace) {
      base::log_fmt("wheel-ground-query assembly={} mesh={} mesh-bounds={}..{} intersects={}",
                    ordinal, m, vec(bounds.min), vec(bounds.max), intersects);
    }
    if (!intersects) continue;

    const GroundMesh& ground = slot.mesh();
    auto tree = fcol::read_collision_triangle_record(ground.view());
    if (!tree) return mesh_failure(ordinal, m, std::move(tree).error());
    auto ranges = fcol::collect_kd_box_leaves_limited(
        *tree, ground.bytes, {q.min.x, q.min.y, q.min.z}, {q.max.x, q.max.y, q.max.z},
        kGroundKdRangeLimit);
    if (!ranges) return mesh_failure(ordinal, m, std::move(ranges).error());
    stats.kd_ranges += ranges->size();
    if (trace) {
      base::log_fmt("wheel-ground-query assembly={} mesh={} kd-ranges={}", ordinal, m,
                    ranges->size());
    }
    auto header = fcol::read_clustered_mesh_header(ground.bytes);
    if (!header) return mesh_failure(ordinal, m, std::move(header).error());
    const ClusteredMeshData mesh{ground.bytes, *header};
    MeshUnitWalker walker(mesh);

    for (fcol::KdLeafRun range : *ranges) {
      range.first = ground_range_reference(range.first, header->maximum_cluster_count);
      std::optional<NativeUnitError> walk_error;
      auto walked = walker.walk(range, [&](std::uint64_t cluster_index,
                                           const fcol::CollisionCluster& cluster,
                                           const NativeUnit& unit) {
        auto triangles = materialize_encoded_native_unit(cluster_index, *header, cluster, unit,
                                                         query, identity);
        if (!triangles) {
          walk_error = std::move(triangles).error();
          return false;
        }
        for (const NativeGp& t : native_gp_batch_slots(*triangles)) {
          push_ground_triangle(batch, t, flusher);
        }
        return true;
      });
      if (!walked) return mesh_failure(ordinal, m, std::move(walked).error());
      if (walk_error) {
        GroundRefreshOutcome out = failure(GroundRefreshOutcome::Kind::WalkFailure, ordinal, m);
        out.walk = std::move(walk_error);
        return out;
      }
      if (flusher.pending) {
        GroundContactError e = std::move(*flusher.pending);
        return contact_failure(ordinal, std::move(e));
      }
    }
  }
  if (!flusher.pending) flusher(batch.prefix());
  if (flusher.pending) return contact_failure(ordinal, std::move(*flusher.pending));
  GroundRefreshOutcome done;
  done.ordinal = ordinal;
  return done;
}

}  // namespace tarvo2::core::physics::collision
