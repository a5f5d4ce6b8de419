#include "lib/tarvo2-core/src/physics/collision/simulation_dmo_dmo_contact.hpp"

#include <algorithm>
#include <tuple>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::collision {

using math::Vec3;

namespace {

constexpr float kDmoEdgeValueLimit = 0.999f;
constexpr float kDmoEdgeTolerance = 0.01f;

bool pair_skipped_by_flags(const DmoDmoContactInput& in, std::size_t ia, std::size_t ib) {
  const AssemblyVolume& a = in.a.volumes[ia];
  const AssemblyVolume& b = in.b.volumes[ib];
  if (in.self && ia == ib) return true;
  if (a.kind == kAggregateVolumeKind || b.kind == kAggregateVolumeKind) return true;
  if (!a.enabled) return true;
  if (in.b.volumes.size() > 1 && !b.enabled) return true;
  return in.self && a.body_slot == b.body_slot;
}

}  // namespace

GroundContactResult<bool> update_dmo_dmo_contacts(const DmoDmoContactInput& in,
                                                  const GroundContactContext& context) {
  using K = GroundContactError::Kind;
  bool touched = false;
  if (in.a.volumes.empty() || in.b.volumes.empty()) return touched;
  const bodies::RigidBodyPool& pool = *in.pool;
  for (std::uint32_t ia = 0; ia < in.a.volumes.size(); ++ia) {
    for (std::uint32_t ib = 0; ib < in.b.volumes.size(); ++ib) {
      if (pair_skipped_by_flags(in, ia, ib)) continue;
      const AssemblyVolume& a = in.a.volumes[ia];
      const AssemblyVolume& b = in.b.volumes[ib];
      const bool culled =
          in.self ? TARVO2_TRY(culled_pair(in.a.self_culling, a.body_slot, b.body_slot))
                  : TARVO2_TRY(culled_pair(in.pair_culling, a.group, b.group));
      if (culled) continue;
      const Vec3 material{std::max(a.material.x, b.material.x),
                          std::max(a.material.y, b.material.y),
                          std::min(a.material.z, b.material.z)};
      if (ia >= in.a.instances.size() || ib >= in.b.instances.size()) {
        base::panic("a volume instance for every volume");
      }
      const VolumeInstance& xa = in.a.instances[ia];
      const VolumeInstance& xb = in.b.instances[ib];
      if (!xa.body) return base::Err(ground_contact_error(K::MissingExtra, ia));
      if (!xb.body) return base::Err(ground_contact_error(K::MissingExtra, ib));
      auto body_a = read_contact_body_state(pool, *xa.body);
      if (!body_a) return base::Err(ground_body_error(body_a.error()));
      auto body_b = read_contact_body_state(pool, *xb.body);
      if (!body_b) return base::Err(ground_body_error(body_b.error()));
      if (body_a->state == bodies::kStateStatic && body_b->state == bodies::kStateStatic) continue;
      const float margin = a.padding + b.padding + in.extra_margin;
      const NarrowPhaseShape shape_a = narrow_phase_shape_from_primitive(a.shape, a.pose);
      if (shape_a.kind == NarrowPhaseShapeKind::None) {
        return base::Err(ground_contact_error(K::UnsupportedVolume, ia));
      }
      const NarrowPhaseShape shape_b = narrow_phase_shape_from_primitive(b.shape, b.pose);
      if (shape_b.kind == NarrowPhaseShapeKind::None) {
        return base::Err(ground_contact_error(K::UnsupportedVolume, ib));
      }
      if (!world_bounds_overlap(xa.bounds, xb.bounds)) continue;
      const NarrowPhaseManifold manifold =
          collide_shape_pair(shape_a, {0, 0}, shape_b, {0, 0}, margin,
                             {kDmoEdgeValueLimit, kDmoEdgeTolerance, false});
      if (!manifold.present) continue;
      if (xa.contact_owner.id == kUnboundBodyIndex || xb.contact_owner.id == kUnboundBodyIndex ||
          xa.body->id == kUnboundBodyIndex || xb.body->id == kUnboundBodyIndex) {
        GroundContactError e;
        e.kind = K::BindingOverflow;
        return base::Err(e);
      }
      if (manifold.count > static_cast<std::int32_t>(kMaxClipPoints)) {
        base::panic("a pair manifold holds at most 16 points");
      }
      for (std::int32_t k = 0; k < manifold.count; ++k) {
        const NarrowPhaseContactPair& pair = manifold.pairs[static_cast<std::size_t>(k)];
        contacts::AssemblyContactRequest request;
        contacts::ContactGeometry& g = request.contact;
        g.a = contact_side(*body_a);
        g.b = contact_side(*body_b);
        g.point_a = pair.point_a;
        g.point_b = pair.point_b;
        g.normal = manifold.normal;  // from b towards a
        g.token_a = xa.body->id + 1;
        g.token_b = xb.body->id + 1;
        g.tag_0 = a.surface_word;
        g.tag_1 = b.surface_word;
        request.friction = {material.x, material.y, material.z};
        request.owner = {(in.a.identity << 16) | (std::uint64_t{ia} << 8) |
                             static_cast<std::uint64_t>(k),
                         (in.b.identity << 16) | ib};
        request.table_a = xa.contact_owner;
        request.table_b = xb.contact_owner;
        request.solver_a = *xa.body;
        request.solver_b = *xb.body;
        request.frame = context.frame;
        request.phase = context.phase;
        request.body_pool = pool.authority;
        auto appended = contacts::append_assembly_contact(*context.store, request);
        if (!appended) {
          GroundContactError e;
          e.kind = K::Storage;
          e.storage = appended.error();
          return base::Err(e);
        }
        if (*appended == contacts::AssemblyContactAppend::kFull) return touched;
        touched = true;
      }
    }
  }
  return touched;
}

void sort_dmo_pair_candidates(std::span<DmoPairCandidate> candidates) {
  for (DmoPairCandidate& c : candidates) {
    if (c.b->identity < c.a->identity) std::swap(c.a, c.b);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const DmoPairCandidate& x, const DmoPairCandidate& y) {
                     return std::tie(x.a->identity, x.b->identity) <
                            std::tie(y.a->identity, y.b->identity);
                   });
}

}  // namespace tarvo2::core::physics::collision
