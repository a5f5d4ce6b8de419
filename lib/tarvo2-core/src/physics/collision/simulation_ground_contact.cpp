#include "lib/tarvo2-core/src/physics/collision/simulation_ground_contact.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-base/src/environment.hpp"
#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::collision {

using math::Vec3;

namespace {

constinit base::EnvPresenceSwitch g_trace_wheel_ground("TARVO2_TRACE_WHEEL_GROUND");

// Only the wheels of the board's first assembly are worth a line each.
constexpr std::uint32_t kTracedVolumes = 4;
constexpr float kEdgeTolerance = 0.01f;
constexpr float kOneSixtieth = 1.0f / 60.0f;
constexpr float kMaxApproach = 0.5f;

std::string vec(const Vec3& v) { return fmt::format("({}, {}, {})", v.x, v.y, v.z); }

std::string handle_text(const RigidBodyHandle& h) {
  return fmt::format("{}:{}:{}", h.authority, h.id, h.occurrence);
}

const char* kind_name(GroundContactError::Kind kind) {
  using K = GroundContactError::Kind;
  switch (kind) {
    case K::Storage: return "Storage";
    case K::ForeignImage: return "ForeignImage";
    case K::StaleAssemblyBounds: return "StaleAssemblyBounds";
    case K::BodyIndex: return "BodyIndex";
    case K::Body: return "Body";
    case K::Address: return "Address";
    case K::UnsupportedVolume: return "UnsupportedVolume";
    case K::MissingGroundBody: return "MissingGroundBody";
    case K::MissingExtra: return "MissingExtra";
    case K::CullingWord: return "CullingWord";
    case K::BindingOverflow: return "BindingOverflow";
    case K::Allocation: return "Allocation";
  }
  return "?";
}

}  // namespace

GroundContactError ground_contact_error(GroundContactError::Kind kind, std::uint64_t volume) {
  GroundContactError e;
  e.kind = kind;
  e.volume = volume;
  return e;
}

GroundContactError ground_body_error(const bodies::RigidBodyPoolError& error) {
  GroundContactError e = ground_contact_error(GroundContactError::Kind::Body);
  e.body = error;
  return e;
}

bool wheel_ground_trace_requested() { return g_trace_wheel_ground.on(); }

std::string GroundContactError::message() const {
  using K = Kind;
  switch (kind) {
    case K::Storage: return fmt::format("Storage({})", storage.message());
    case K::Body: return fmt::format("Body({})", body.message());
    case K::BodyIndex: return fmt::format("BodyIndex {{ volume: {}, index: {} }}", volume, index);
    case K::UnsupportedVolume:
    case K::MissingExtra: return fmt::format("{} {{ volume: {} }}", kind_name(kind), volume);
    case K::CullingWord: return fmt::format("CullingWord {{ index: {} }}", index);
    default: return kind_name(kind);
  }
}

bool world_bounds_overlap(const WorldBounds& a, const WorldBounds& b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
         a.min.z <= b.max.z && b.min.z <= a.max.z;
}

WorldBounds triangle_bounds(const NativeGp& t) {
  const auto& [a, b, c] = t.vertices;
  return {{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})},
          {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})}};
}

GroundContactResult<bool> culled_pair(const CullingTable* table, std::uint32_t row,
                                      std::uint32_t column) {
  if (table == nullptr) return false;
  const std::uint64_t bit = std::uint64_t{row} * table->stride + column;
  if (bit / 32 >= table->words.size()) {
    GroundContactError e = ground_contact_error(GroundContactError::Kind::CullingWord);
    e.index = bit;
    return base::Err(e);
  }
  return ((table->words[bit / 32] >> (bit % 32)) & 1u) != 0;
}

bodies::PoolResult<ContactBodySnapshot> read_contact_body_state(const bodies::RigidBodyPool& pool,
                                                                const RigidBodyHandle& handle) {
  ContactBodySnapshot s;
  s.handle = handle;
  s.motion = TARVO2_TRY(bodies::read_body_motion(pool, handle));
  s.state = pool.slots[handle.id].state;
  return s;
}

contacts::ContactSide contact_side(const ContactBodySnapshot& body) {
  const auto& m = body.motion;
  const auto& t = m.inverse_inertia_world;
  contacts::ContactSide s;
  s.centre = m.position;
  s.token = body.handle.id + 1;
  s.linear_velocity = m.linear_velocity;
  s.angular_velocity = m.angular_velocity;
  s.inverse_inertia_0 = {t.xx, t.xy, t.xz, t.scalar};
  s.inverse_inertia_1 = {t.zz, t.yy, t.yz, contacts::lane_from_bits(body.state)};
  s.linear_term = {m.acceleration.x, m.acceleration.y, m.acceleration.z, 0};
  s.angular_term = {m.accumulated.x, m.accumulated.y, m.accumulated.z, 0};
  return s;
}

NarrowPhaseShape triangle_shape(const NativeGp& t) {
  NarrowPhaseShape s;
  s.points = t.vertices;
  s.face_normals = {t.normal, Vec3{}, Vec3{}};
  s.edge_directions = t.edge_directions;
  s.lengths = t.edge_lengths;
  s.margin = t.reserved2;
  s.edge_values = t.edge_cosines;
  s.flags = t.flags;
  s.face_normal_count = t.shape_bytes[0];
  s.edge_count = t.shape_bytes[1];
  s.kind = static_cast<NarrowPhaseShapeKind>(t.kind);
  return s;
}

float approach_padding(const Vec3& v, const Vec3& n, float padding) {
  const float approach = -((v.x * kOneSixtieth) * n.x + (v.y * kOneSixtieth) * n.y +
                           (v.z * kOneSixtieth) * n.z);
  const float clamped = approach > 0.0f ? std::min(approach, kMaxApproach) : 0.0f;
  return clamped + padding;
}

GroundContactResult<bool> append_ground_contact(const GroundContactContext& context,
                                                const GroundContactPoint& p) {
  const bodies::RigidBodyPool& pool = *p.assembly->pool;
  auto volume_body = read_contact_body_state(pool, p.volume_body);
  if (!volume_body) base::panic("validated ground volume body");
  auto ground_body = read_contact_body_state(pool, p.ground_body);
  if (!ground_body) base::panic("validated ground static body");

  const NarrowPhaseContactPair& pair = p.manifold->pairs[p.point];
  contacts::AssemblyContactRequest request;
  contacts::ContactGeometry& g = request.contact;
  g.a = contact_side(*volume_body);
  g.b = contact_side(*ground_body);
  g.point_a = pair.point_a;
  g.point_b = pair.point_b;
  g.normal = p.manifold->normal;  // from the ground towards the volume
  g.token_a = p.volume_body.id + 1;
  g.token_b = p.ground_body.id + 1;
  g.tag_0 = p.volume->surface_word;
  g.tag_1 = p.triangle->packed_ids;
  request.friction = {p.clamped_material.x, p.clamped_material.y, p.clamped_material.z};
  // Which triangle, assembly, volume and point the contact came from.
  request.owner = {(std::uint64_t{p.assembly->ordinal} << 32) |
                       (std::uint64_t{p.volume_index} << 8) | p.point,
                   (p.triangle->cluster_index << 40) | (p.triangle->unit_offset << 8) |
                       p.triangle->triangle_index};
  request.table_a = p.contact_owner;
  request.table_b = p.ground_body;
  request.solver_a = p.volume_body;
  request.solver_b = p.ground_body;
  request.frame = context.frame;
  request.phase = context.phase;
  request.body_pool = pool.authority;
  auto appended = contacts::append_assembly_contact(*context.store, request);
  if (!appended) {
    GroundContactError e = ground_contact_error(GroundContactError::Kind::Storage);
    e.storage = appended.error();
    return base::Err(e);
  }
  return *appended == contacts::AssemblyContactAppend::kFull;
}

GroundContactResult<bool> update_ground_contacts(const GroundContactAssembly& assembly,
                                                 std::span<const NativeGp> triangles,
                                                 const GroundContactContext& context) {
  using K = GroundContactError::Kind;
  const bool trace_assembly = assembly.ordinal == 0 && wheel_ground_trace_requested();
  if (triangles.empty()) return false;
  for (const NativeGp& t : triangles) {
    if (t.kind == kNativeGpEmptyKind) base::panic("the accepted cache prefix is initialized");
  }
  if (assembly.volumes.empty()) return false;
  const bodies::RigidBodyPool& pool = *assembly.pool;
  for (std::size_t e = 0; e < triangles.size(); ++e) {
    const NativeGp& triangle = triangles[e];
    for (std::uint32_t i = 0; i < assembly.volumes.size(); ++i) {
      const AssemblyVolume& volume = assembly.volumes[i];
      const bool trace = trace_assembly && i < kTracedVolumes;
      if (trace) {
        base::log_fmt(
            "wheel-ground triangle={} volume={} frozen={} aggregate={} enabled={} group={} "
            "ground-group={}",
            e, i, volume.frozen, volume.kind == kAggregateVolumeKind, volume.enabled,
            volume.group, assembly.ground_group);
      }
      if (volume.frozen || volume.kind == kAggregateVolumeKind) continue;
      const bool culled = TARVO2_TRY(culled_pair(assembly.culling, volume.group, assembly.ground_group));
      if (trace) base::log_fmt("wheel-ground triangle={} volume={} culled={}", e, i, culled);
      if (culled) continue;
      if (i >= assembly.instances.size()) base::panic("a volume instance for every volume");
      const VolumeInstance& instance = assembly.instances[i];
      if (!instance.body) {
        return base::Err(ground_contact_error(K::MissingExtra, i));
      }
      if (!assembly.ground_body) return base::Err(ground_contact_error(K::MissingGroundBody));
      if (auto r = read_contact_body_state(pool, *assembly.ground_body); !r) {
        return base::Err(ground_body_error(r.error()));
      }
      auto checked = read_contact_body_state(pool, *instance.body);
      if (!checked) return base::Err(ground_body_error(checked.error()));
      if (trace) {
        base::log_fmt("wheel-ground triangle={} volume={} body-state={} body={}", e, i,
                      checked->state, handle_text(*instance.body));
      }
      if (checked->state == bodies::kStateStatic) continue;
      const NarrowPhaseShape shape = narrow_phase_shape_from_primitive(volume.shape, volume.pose);
      if (shape.kind == NarrowPhaseShapeKind::None) {
        return base::Err(ground_contact_error(K::UnsupportedVolume, i));
      }
      if (!volume.enabled && assembly.instances.size() > 1) continue;
      const bool overlaps = world_bounds_overlap(triangle_bounds(triangle), instance.bounds);
      if (trace) {
        const auto& v = triangle.vertices;
        base::log_fmt(
            "wheel-ground triangle={} volume={} overlaps={} bounds={}..{} triangle-points=[{}, {}, "
            "{}] center={} radius={}",
            e, i, overlaps, vec(instance.bounds.min), vec(instance.bounds.max), vec(v[0]),
            vec(v[1]), vec(v[2]), vec({volume.pose.rows[3].x, volume.pose.rows[3].y, volume.pose.rows[3].z}),
            volume.bounding_radius);
      }
      if (!overlaps) continue;
      auto body = read_contact_body_state(pool, *instance.body);
      if (!body) return base::Err(ground_body_error(body.error()));
      const float padding =
          approach_padding(body->motion.linear_velocity, triangle.normal, volume.padding);
      if (trace) {
        base::log_fmt("wheel-ground triangle={} volume={} velocity={} padding={}", e, i,
                      vec(body->motion.linear_velocity), padding);
      }
      const NarrowPhaseManifold manifold = collide_shape_with_ground(
          shape, {0, 0}, triangle_shape(triangle), {triangle.reserved0, triangle.packed_ids},
          padding, {assembly.edge_value_limit, kEdgeTolerance, assembly.allow_flat_edges});
      if (trace) {
        base::log_fmt("wheel-ground triangle={} volume={} contact-points={}", e, i,
                      manifold.present ? manifold.count : 0);
      }
      if (!manifold.present) continue;
      const Vec3& m = volume.material;
      const Vec3 clamped{std::max(m.x, 0.0f), std::max(m.y, 0.0f), std::min(m.z, 1.0f)};
      if (instance.contact_owner.id == kUnboundBodyIndex ||
          assembly.ground_body->id == kUnboundBodyIndex || instance.body->id == kUnboundBodyIndex) {
        return base::Err(ground_contact_error(K::BindingOverflow));
      }
      if (auto r = read_contact_body_state(pool, instance.contact_owner); !r) {
        return base::Err(ground_body_error(r.error()));
      }
      if (manifold.count > static_cast<std::int32_t>(kMaxClipPoints)) {
        base::panic("a ground manifold holds at most 16 points");
      }
      for (std::int32_t k = 0; k < manifold.count; ++k) {
        GroundContactPoint point{&assembly,          *instance.body, instance.contact_owner,
                                 *assembly.ground_body, &manifold,    static_cast<std::uint32_t>(k),
                                 &volume,            &triangle,      clamped,
                                 i};
        if (TARVO2_TRY(append_ground_contact(context, point))) return true;
      }
    }
  }
  return false;
}

}  // namespace tarvo2::core::physics::collision
