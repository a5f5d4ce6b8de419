#pragma once

// Clipping of two support features against each other into contact point
// pairs: a point on the first shape's core and the matching point on the
// second's. Faces are convex polygons of 2 to 8 corners running
// counter-clockwise about the pair axis n (first shape to second), so every
// side normal points out of its face. Results are fixed records; nothing
// allocates.

#include <array>
#include <cstdint>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase.hpp"

namespace tarvo2::core::physics::collision {

inline constexpr std::size_t kMaxClipPoints = 16;

struct FeatureClip {
  bool found = false;
  std::array<math::Vec3, kMaxClipPoints> points_a{};
  std::array<math::Vec3, kMaxClipPoints> points_b{};
  math::Vec3 clip_normal{};
  int32_t count = 0;
  bool normal_valid = false;
};

// Either feature a vertex.
FeatureClip clip_vertex_contacts(const ContactFeature& a, const ContactFeature& b,
                                 const math::Vec3& n);
// Two edges that are not parallel.
FeatureClip clip_edge_edge_contacts(const ContactFeature& a, const ContactFeature& b);
// Two parallel edges.
FeatureClip clip_parallel_edge_contacts(const ContactFeature& a, const ContactFeature& b,
                                        const math::Vec3& n);
// The face's points go to points_a, the edge's to points_b.
FeatureClip clip_face_edge_contacts(const ContactFeature& face, const ContactFeature& edge,
                                    const math::Vec3& n);
FeatureClip clip_face_face_contacts(const ContactFeature& a, const ContactFeature& b);

// The face point under a vertex (points_a) and the vertex (points_b).
FeatureClip clip_vertex_face_contact(const ContactFeature& face, const math::Vec3& vertex,
                                     const math::Vec3& n);

struct SegmentFaceClip {
  int status = 2;  // 1 inside the side planes, 0 clipped away or along a side, 2 no face
  float t0 = 0.0f;
  float t1 = 0.0f;
  math::Vec3 plane_point{};
  math::Vec3 plane_normal{};
};
SegmentFaceClip clip_segment_to_face(const ContactFeature& face, const ContactFeature& edge,
                                     const math::Vec3& n);

struct ClampedPoint {
  bool ok;
  math::Vec3 point;
};
ClampedPoint clamp_point_to_face(const ContactFeature& face, const math::Vec3& n,
                                 const math::Vec3& x);

FeatureClip clip_polygons(const ContactFeature& a, const ContactFeature& b);
FeatureClip closest_edge_vertex_contact(const ContactFeature& p, std::size_t vertex,
                                        const ContactFeature& q, std::size_t edge);

}  // namespace tarvo2::core::physics::collision
