#pragma once

// The separating-axis query of two narrow-phase shapes: the axis along which
// their core shapes are farthest apart (or overlap least) and the signed gap
// along it, positive when apart. The axis points from the first shape to the
// second. Candidate axes depend on the pair of kinds: face normals and edge
// cross products for flat-sided pairs, closest-approach axes between cap rims
// or axis lines and edges for pairs with a cylinder.

#include <array>
#include <cstddef>
#include <optional>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase.hpp"

namespace tarvo2::core::physics::collision {

struct SeparationAxis {
  math::Vec3 axis;
  float separation;
};

// The candidates of one query, held inline: no list needs more than 24.
class CandidateAxes {
 public:
  static constexpr std::size_t kCapacity = 24;
  void push(const math::Vec3& axis) {
    if (count_ < kCapacity) axes_[count_++] = axis;
  }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const math::Vec3& operator[](std::size_t i) const { return axes_[i]; }

 private:
  std::array<math::Vec3, kCapacity> axes_{};
  std::size_t count_ = 0;
};

// Shapes of kinds Sphere to Cylinder; none when no candidate could be built.
std::optional<SeparationAxis> separation_query(const NarrowPhaseShape& a,
                                               const NarrowPhaseShape& b);

// Each candidate is oriented so that B lies beyond A along it; the largest
// gap wins, the first of equals, and a NaN gap never replaces the best.
std::optional<SeparationAxis> best_separation_axis(const NarrowPhaseShape& a,
                                                   const NarrowPhaseShape& b,
                                                   const CandidateAxes& candidates);

CandidateAxes generic_candidate_axes(const NarrowPhaseShape& a, const NarrowPhaseShape& b);
// None when the kinds are not those named.
std::optional<CandidateAxes> box_box_candidate_axes(const NarrowPhaseShape& box_a,
                                                    const NarrowPhaseShape& box_b);
std::optional<CandidateAxes> triangle_box_candidate_axes(const NarrowPhaseShape& triangle,
                                                         const NarrowPhaseShape& box);
std::optional<CandidateAxes> cylinder_box_candidate_axes(const NarrowPhaseShape& cylinder,
                                                         const NarrowPhaseShape& box);
std::optional<CandidateAxes> cylinder_triangle_candidate_axes(const NarrowPhaseShape& cylinder,
                                                              const NarrowPhaseShape& triangle);
std::optional<CandidateAxes> cylinder_cylinder_candidate_axes(const NarrowPhaseShape& a,
                                                              const NarrowPhaseShape& b);

std::optional<SeparationAxis> generic_separation_query(const NarrowPhaseShape& a,
                                                       const NarrowPhaseShape& b);
std::optional<SeparationAxis> cylinder_sphere_separation(const NarrowPhaseShape& cylinder,
                                                         const NarrowPhaseShape& sphere);
std::optional<SeparationAxis> cylinder_capsule_separation(const NarrowPhaseShape& cylinder,
                                                          const NarrowPhaseShape& capsule);

// The axis between the line through p along the unit a and the segment
// {m + t e : o - h <= t <= o + h}.
math::Vec3 line_segment_axis(const math::Vec3& p, const math::Vec3& a, const math::Vec3& m,
                             const math::Vec3& e, float o, float h);
// The axis between the circle of radius r about x (plane normal n) and the
// segment p-q.
math::Vec3 rim_segment_axis(const math::Vec3& x, const math::Vec3& n, float r, const math::Vec3& p,
                            const math::Vec3& q);
// rim_segment_axis against the cap on the segment's side of the cylinder.
math::Vec3 nearest_rim_segment_axis(const math::Vec3& c, const math::Vec3& a, float h, float r,
                                    const math::Vec3& p, const math::Vec3& q);

}  // namespace tarvo2::core::physics::collision
