#pragma once

// Segments and swept spheres against one collision volume: a sphere, a box or
// a cylinder, each rounded by the volume's radius. The segment is taken into
// the volume's own frame (its transform's rows are its axes and origin); the
// normal comes back in the owner's frame. Other volume kinds are never hit.

#include "lib/tarvo2-formats/src/collision/collision_object.hpp"

namespace tarvo2::formats::collision {

struct SweepHit {
  bool hit = false;
  float t = 0.0f;   // fraction of the segment where contact starts
  Vec3 position{};  // the segment's point at t (a sweep's centre at contact)
  Vec3 normal{};    // unit length, or zero when it cannot be formed
};

SweepHit sweep_sphere_against_volume(const Volume& volume, const Vec3& start, const Vec3& delta,
                                     float sweep_radius);
SweepHit line_against_volume(const Volume& volume, const Vec3& start, const Vec3& delta);
// A direction in the volume's frame, in the owner's frame, normalised.
Vec3 rotate_local_normal(const Volume& volume, const Vec3& local);
SweepHit make_sweep_hit(const Vec3& start, const Vec3& delta, float t, const Vec3& normal);

}  // namespace tarvo2::formats::collision
