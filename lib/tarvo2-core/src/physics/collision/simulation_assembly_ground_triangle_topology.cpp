#include "lib/tarvo2-core/src/physics/collision/simulation_assembly_ground_triangle_topology.hpp"

#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::collision {

namespace {

using E = NativeUnitError;

// The smallest normal single: below it a squared normal length gives no
// usable direction.
constexpr float kSmallestNormal = 1.1754944e-38f;

std::string form(const E::VertexDecode& e) {
  return fmt::format("VertexDecode({})", e.error.debug_form());
}
std::string form(const E::InvalidVertexCount& e) {
  return fmt::format("InvalidVertexCount {{ unit_type: {}, actual: {}, expected: {} }}",
                     e.unit_type, e.actual, e.expected);
}
std::string form(const E::InvalidEdgeCount& e) {
  return fmt::format("InvalidEdgeCount {{ actual: {}, expected: {} }}", e.actual, e.expected);
}
std::string form(const E::VertexOutsideCluster& e) {
  return fmt::format("VertexOutsideCluster {{ index: {} }}", e.index);
}
std::string form(const E::MissingQuadDiagonal&) { return "MissingQuadDiagonal"; }
std::string form(const E::UnsupportedTriangleListCount& e) {
  return fmt::format("UnsupportedTriangleListCount {{ count: {} }}", e.count);
}
std::string form(const E::AssemblyNativeAssertedPrimitiveCount& e) {
  return fmt::format("AssemblyNativeAssertedPrimitiveCount {{ unit_type: {}, count: {} }}",
                     e.unit_type, e.count);
}

NativeUnitResult<std::uint8_t> check_edge_codes(const NativeUnit& unit, std::uint8_t triangles) {
  const std::size_t n = unit.vertex_indices.size();
  const std::size_t expected = (unit.unit_flags & formats::collision::kUnitEdgeCodes) ? n : 0;
  if (unit.edge_codes.size() != expected) {
    return base::Err(E{E::InvalidEdgeCount{unit.edge_codes.size(), expected}});
  }
  return triangles;
}

}  // namespace

std::string NativeUnitError::debug_form() const {
  return std::visit([](const auto& v) { return form(v); }, value);
}

NativeUnitResult<std::uint8_t> validate_native_unit(const NativeUnit& unit, UnitValidation mode) {
  const std::uint8_t type = unit.unit_type;
  const std::size_t n = unit.vertex_indices.size();
  if (mode == UnitValidation::kLenient) {
    if (type == 1 && n != 3) return base::Err(E{E::InvalidVertexCount{1, n, 3}});
    if (type == 2 && n != 4) return base::Err(E{E::InvalidVertexCount{2, n, 4}});
    if (type == 3) {
      if (n < 2) return base::Err(E{E::InvalidVertexCount{3, n, 2}});
      if (n >= 5) return base::Err(E{E::UnsupportedTriangleListCount{n - 2}});
    }
    if (type < 1 || type > 3) return std::uint8_t{0};
    return check_edge_codes(unit, static_cast<std::uint8_t>(n - 2));
  }
  if (type == 1 || type == 2) {
    if (n != std::size_t{type} + 2u) {
      return base::Err(E{E::InvalidVertexCount{type, n, std::size_t{type} + 2u}});
    }
  } else if (type == 3) {
    if (n < 2) return base::Err(E{E::InvalidVertexCount{3, n, 2}});
    if (n == 2 || n >= 5) return base::Err(E{E::AssemblyNativeAssertedPrimitiveCount{3, n - 2}});
  } else {
    return base::Err(E{E::AssemblyNativeAssertedPrimitiveCount{type, type}});
  }
  return check_edge_codes(unit, static_cast<std::uint8_t>(n - 2));
}

float decode_edge_cosine(std::uint8_t k) {
  // Magnitude one unit above the single nearest to pi squared.
  const float minus_pi_squared = std::bit_cast<float>(0xC11DE9E7u);
  return 1.0f + minus_pi_squared / std::ldexp(1.0f, (k & 0x1F) + 3);
}

std::uint32_t encode_triangle_flags(const std::array<std::uint8_t, 3>& codes,
                                    std::uint16_t cluster_flags) {
  std::uint32_t flags = 0x101u | (cluster_flags & 0x10u);
  for (unsigned i = 0; i < 3; ++i) {
    flags |= (codes[i] & 0x20u) << i;
    flags |= (codes[i] & 0x40u) << (i + 3);
  }
  return flags;
}

float fused_dot3(const math::Vec3& a, const math::Vec3& b) {
  return std::fma(a.y, b.y, std::fma(a.z, b.z, a.x * b.x));
}

QuadDiagonal classify_quad_diagonal(const math::Vec3& p0, const math::Vec3& p1,
                                    const math::Vec3& p2, const math::Vec3& p3, Dot3 dot) {
  const math::Vec3 n1 = math::vec3_cross(math::vec3_sub(p1, p0), math::vec3_sub(p2, p0));
  const math::Vec3 n2 = math::vec3_cross(math::vec3_sub(p2, p3), math::vec3_sub(p1, p3));
  QuadDiagonal out;
  const float s1 = dot(n1, n1);
  const float s2 = dot(n2, n2);
  if (!(s1 <= kSmallestNormal) && !(s2 <= kSmallestNormal)) {
    out.fold_cosine = (dot(n1, n2) * math::refined_rsqrt(s1)) * math::refined_rsqrt(s2);
  }
  out.convex = dot(math::vec3_sub(p2, p1), math::vec3_cross(n1, n2)) > 0.0f;
  return out;
}

std::array<std::array<std::uint8_t, 3>, 2> quad_slot_codes(std::span<const std::uint8_t> c,
                                                           bool convex) {
  const std::uint8_t edge = convex ? 0x20 : 0x00;
  const auto d0 = static_cast<std::uint8_t>((c[1] & 0x40) | edge);
  const auto d1 = static_cast<std::uint8_t>((c[2] & 0x40) | edge);
  return {{{c[0], d0, c[2]}, {c[3], d1, c[1]}}};
}

std::vector<std::uint8_t> materialized_vertex_indices(std::size_t n) {
  if (n > 4) base::panic("a native unit has at most four materialized vertices");
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i);
  return out;
}

NativeGpBatch empty_native_gp_batch() { return NativeGpBatch{}; }

std::span<const NativeGp> native_gp_batch_slots(const NativeGpBatch& batch) {
  if (batch.count > 2) base::panic("topology and face-normal counts agree");
  const std::span<const NativeGp> published(batch.slots.data(), batch.count);
  for (const NativeGp& gp : published) {
    if (gp.kind == kNativeGpEmptyKind) base::panic("published topology prefix");
  }
  return published;
}

std::uint32_t pack_unit_ids(const NativeUnit& unit) {
  return std::uint32_t{unit.group_id.value_or(0)} |
         (std::uint32_t{unit.surface_id.value_or(0)} << 16);
}

}  // namespace tarvo2::core::physics::collision
