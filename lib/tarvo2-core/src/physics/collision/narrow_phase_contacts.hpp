#pragma once

// Contacts of a pair of narrow-phase shapes: the separation axis, the two
// support features along it clipped into point pairs, the contact normal,
// the acceptance of contacts on triangles by their edge and vertex flags and
// adjacency values, and the finished manifold with margins applied.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase.hpp"
#include "lib/tarvo2-core/src/physics/collision/narrow_phase_clipping.hpp"

namespace tarvo2::core::physics::collision {

enum class PairContactStatus : uint32_t {
  Separated = 0,
  Touching = 1,
  Failed = 2,
};

struct PairContacts {
  PairContactStatus status = PairContactStatus::Failed;
  math::Vec3 axis{};  // first shape towards the second
  float distance = 0.0f;
  std::array<math::Vec3, kMaxClipPoints> points_a{};  // core points, no margin
  std::array<math::Vec3, kMaxClipPoints> points_b{};
  math::Vec3 clip_normal{};
  int32_t count = 0;
  uint32_t candidate_normal_used = 0;
  math::Vec3 normal{};
};

// How contacts on triangles are judged; callers pass them through.
struct TriangleAcceptance {
  float edge_value_limit = 0.0f;  // an adjacency value above it rejects
  float edge_tolerance = 0.0f;    // slack added to the normal's cosine
  bool allow_flat_edges = false;  // values within 1e-5 of 1 act as flagged edges
};

struct TriangleVerdict {
  bool applicable;
  bool accepted;
};

// The prediction distance already includes both margins.
PairContacts generate_pair_contacts(const NarrowPhaseShape& a, const NarrowPhaseShape& b,
                                    float prediction_distance);

// May rewrite `normal` (the pair normal, first shape to second) and the
// triangle's points, snapping a contact on a shallow edge to the face.
TriangleVerdict accept_triangle_contact(const NarrowPhaseShape& triangle, math::Vec3& normal,
                                        bool triangle_second,
                                        std::array<math::Vec3, kMaxClipPoints>& points_a,
                                        std::array<math::Vec3, kMaxClipPoints>& points_b,
                                        int32_t& count, const TriangleAcceptance& params);

// One edge of a triangle as the acceptance tests read it.
struct TriangleEdgeInfo {
  math::Vec3 direction;
  float value;
  bool flagged;
};

// n is the tested normal (out of the triangle), u its cosine to the face.
TriangleVerdict accept_triangle_edge_contact(const NarrowPhaseShape& triangle, math::Vec3& normal,
                                             bool triangle_second,
                                             std::array<math::Vec3, kMaxClipPoints>& points_a,
                                             std::array<math::Vec3, kMaxClipPoints>& points_b,
                                             int32_t count, const math::Vec3& n, float u,
                                             const TriangleEdgeInfo& edge,
                                             const TriangleAcceptance& params);
bool accept_triangle_vertex_contact(const math::Vec3& face_normal, const math::Vec3& n,
                                    const TriangleEdgeInfo& first, const TriangleEdgeInfo& second,
                                    bool one_sided);

struct NarrowPhaseContactPair {
  math::Vec3 point_a;  // on the first shape's surface
  math::Vec3 point_b;  // on the second shape's surface
};

struct NarrowPhaseManifold {
  bool present = false;
  std::array<NarrowPhaseContactPair, kMaxClipPoints> pairs{};
  std::array<uint32_t, 2> ids_a{};
  std::array<uint32_t, 2> ids_b{};
  int32_t count = 0;
  math::Vec3 normal{};  // second shape towards the first
};

// Pairs dropped because degenerate geometry made a value that is not finite.
struct NarrowPhaseCounters {
  uint64_t non_finite_pairs = 0;
};

// Triangles on either side are judged.
NarrowPhaseManifold collide_shape_pair(const NarrowPhaseShape& a, std::array<uint32_t, 2> ids_a,
                                       const NarrowPhaseShape& b, std::array<uint32_t, 2> ids_b,
                                       float prediction_distance, const TriangleAcceptance& params,
                                       NarrowPhaseCounters* counters = nullptr);
// Only a triangle in the second place (the ground) is judged.
NarrowPhaseManifold collide_shape_with_ground(const NarrowPhaseShape& a,
                                              std::array<uint32_t, 2> ids_a,
                                              const NarrowPhaseShape& b,
                                              std::array<uint32_t, 2> ids_b,
                                              float prediction_distance,
                                              const TriangleAcceptance& params,
                                              NarrowPhaseCounters* counters = nullptr);

// A pair waiting for its manifold, with the identifying words of both shapes.
struct ShapePairCandidate {
  const NarrowPhaseShape* a;
  std::array<uint32_t, 2> ids_a;
  const NarrowPhaseShape* b;
  std::array<uint32_t, 2> ids_b;
};

// Orders candidates by their identifying words (first shape, then second),
// so that the contacts of a step never depend on where shapes live in memory.
void sort_shape_pair_candidates(std::span<ShapePairCandidate> candidates);

// Sorts the candidates, then appends the present manifold of each pair.
void collide_shape_pairs(std::span<ShapePairCandidate> candidates, bool against_ground,
                         float prediction_distance, const TriangleAcceptance& params,
                         std::vector<NarrowPhaseManifold>& out, NarrowPhaseCounters& counters);

}  // namespace tarvo2::core::physics::collision
