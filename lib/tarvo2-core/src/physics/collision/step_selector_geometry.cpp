#include "lib/tarvo2-core/src/physics/collision/step_selector_geometry.hpp"

#include <cmath>
#include <limits>

namespace tarvo2::core::physics::collision {
namespace {

using math::console_dot;
using math::flush_denormal;
using math::Vector4;

constexpr float kInsideEdgeEpsilon = 1.52587891e-05f;  // 2^-16
constexpr float kLowestSupport = -1.0e6f;
constexpr float kSteepHitNormalY = 0.7f;
constexpr float kSteepHitDrop = 0.05f;

float horizontal_dot(float ax, float az, float bx, float bz) {
  return console_dot(ax, 0.0f, az, bx, 0.0f, bz);
}

const Vector4& vertex(const StepTriangle& t, int k) {
  return k == 0 ? t.v0 : (k == 1 ? t.v1 : t.v2);
}

// The centre lies inside (or on) the x-z footprint when the three edge
// functions do not have opposite signs. NaN values take no part.
bool footprint_contains(float px, float pz, const StepTriangle& t) {
  const float c0 = (px - t.v0.x) * (t.v1.z - t.v0.z) - (pz - t.v0.z) * (t.v1.x - t.v0.x);
  const float c1 = (px - t.v1.x) * (t.v2.z - t.v1.z) - (pz - t.v1.z) * (t.v2.x - t.v1.x);
  const float c2 = (px - t.v2.x) * (t.v0.z - t.v2.z) - (t.v0.x - t.v2.x) * (pz - t.v2.z);
  const float lo = std::fmin(std::fmin(c0, c1), c2);
  const float hi = std::fmax(std::fmax(c0, c1), c2);
  return lo * hi >= 0.0f;
}

void insert_candidate(StepSelectorGeometry& g, uint64_t at, const StepCandidate& c) {
  for (uint64_t i = g.candidate_count; i > at; --i) g.candidates[i] = g.candidates[i - 1];
  g.candidates[at] = c;
  ++g.candidate_count;
}

void remove_candidate(StepSelectorGeometry& g, uint64_t at) {
  for (uint64_t i = at + 1; i < g.candidate_count; ++i) g.candidates[i - 1] = g.candidates[i];
  --g.candidate_count;
}

base::Result<std::monostate, StepGeometryError> show_bad_triangle(const TuningReader& tuning,
                                                                  DebugDrawSlot& debug) {
  auto display = tuning.read_bool(kTuningDisplayBadTriangleInfo);
  if (!display) return base::Err(StepGeometryError(std::move(display).error()));
  if (*display) {
    auto handle = lock_and_clone_shared_handle(debug);
    if (!handle) return base::Err(StepGeometryError(std::move(handle).error()));
  }
  return std::monostate{};
}

// Pushes every candidate that stands too close to the bad triangle `t` clear
// of each of its edges. A candidate replaced by its pushed copies is removed;
// the copies are tested by the following bad triangles only.
base::Result<std::monostate, TuningReadError> push_from_bad_triangle(StepSelectorGeometry& g,
                                                                     const StepTriangle& t,
                                                                     const TuningReader& tuning) {
  const float reach_sq = (g.test_radius - g.step_radius) * (g.test_radius - g.step_radius);
  const uint64_t existing = g.candidate_count;
  uint64_t m = 0;
  for (uint64_t turn = 0; turn < existing; ++turn) {
    auto gap = tuning.read_float(kTuningAdditionalGapFromVertTri);
    if (!gap) return base::Err(std::move(gap).error());
    const StepCandidate candidate = g.candidates[m];
    const Vector4 p = candidate.position;
    if (!disc_overlaps_triangle_footprint(p.x, p.z, t, g.step_radius + *gap)) {
      ++m;
      continue;
    }
    bool replaced = false;
    for (int e = 0; e < 3; ++e) {
      const Vector4& ve = vertex(t, e);
      const Vector4& vn = vertex(t, (e + 1) % 3);
      const Vector4& vo = vertex(t, (e + 2) % 3);
      const float ex = vn.x - ve.x;
      const float ez = vn.z - ve.z;
      const float edge_sq = horizontal_dot(ex, ez, ex, ez);
      if (!(edge_sq > 1.0e-5f)) continue;
      const float inv = math::refined_rsqrt(edge_sq);
      float nx = -ez * inv;
      float nz = ex * inv;
      if (horizontal_dot(nx, nz, ve.x - vo.x, ve.z - vo.z) >= kInsideEdgeEpsilon) {
        nx = -nx;
        nz = -nz;
      }
      const float d = horizontal_dot(nx, nz, p.x - ve.x, p.z - ve.z);
      float clearance = 1.01f * g.step_radius;
      auto vertical = tuning.read_float(kTuningVertMinYTriangleNormal);
      if (!vertical) return base::Err(std::move(vertical).error());
      if (std::fabs(t.normal.y) < *vertical &&
          console_dot(nx, 0.0f, nz, t.normal.x, t.normal.y, t.normal.z) > 0.0f) {
        auto extra = tuning.read_float(kTuningAdditionalGapFromVertTri);
        if (!extra) return base::Err(std::move(extra).error());
        clearance += *extra;
      }
      Vector4 pushed = p;
      if (d < clearance) {
        const float k = clearance - d;
        pushed.x = p.x + k * nx;
        pushed.z = p.z + k * nz;
      }
      const float fx = pushed.x - g.hit_point.x;
      const float fy = pushed.y - g.hit_point.y;
      const float fz = pushed.z - g.hit_point.z;
      if (!(math::console_length_sq(fx, fy, fz) < reach_sq)) continue;
      const Vector4 delta{pushed.x - p.x, pushed.y - p.y, pushed.z - p.z, 0.0f};
      const Vector4 q = math::native_normalize3_or(delta, Vector4{0, 0, 0, 0});
      if (math::native_dot3(q, candidate.push_direction) < -0.0001f) continue;
      if (g.candidate_count < kStepCandidateCapacity) {
        insert_candidate(g, m, StepCandidate{q, pushed, candidate.normal, candidate.surface_id});
        ++m;
      }
      replaced = true;
    }
    if (replaced) {
      remove_candidate(g, m);
    } else {
      ++m;
    }
  }
  return std::monostate{};
}

// Settles each candidate on the highest walkable triangle under it; one with
// nothing under it is removed.
void settle_candidates(StepSelectorGeometry& g) {
  uint64_t i = 0;
  while (i < g.candidate_count) {
    StepCandidate& c = g.candidates[i];
    const StepTriangle* support = nullptr;
    float best = kLowestSupport;
    for (uint64_t w = 0; w < g.walkable_count; ++w) {
      const StepTriangle& t = g.triangles[g.walkable[w]];
      if (!footprint_contains(c.position.x, c.position.z, t)) continue;
      float height = c.position.y;
      if (std::fabs(t.normal.y) > kInsideEdgeEpsilon) {
        height =
            t.v0.y - ((c.position.x - t.v0.x) * t.normal.x + (c.position.z - t.v0.z) * t.normal.z) /
                         t.normal.y;
      }
      if (height > best) {
        best = height;
        support = &t;
      }
    }
    if (support == nullptr) {
      remove_candidate(g, i);
      continue;
    }
    c.position.y = best;
    c.normal = support->normal;
    c.surface_id = support->surface_id;
    ++i;
  }
}

// After a steep hit, candidates well below the hit point on the far side of
// the struck surface are behind it.
void drop_behind_steep_hit(StepSelectorGeometry& g) {
  if (!(g.hit_normal.y < kSteepHitNormalY)) return;
  uint64_t i = 0;
  while (i < g.candidate_count) {
    const Vector4& p = g.candidates[i].position;
    const bool below = p.y < g.hit_point.y - kSteepHitDrop;
    const float side =
        horizontal_dot(p.x - g.hit_point.x, p.z - g.hit_point.z, g.hit_normal.x, g.hit_normal.z);
    if (below && side < 0.0f) {
      remove_candidate(g, i);
    } else {
      ++i;
    }
  }
}

}  // namespace

void init_step_selector_geometry(StepSelectorGeometry& geometry, const Vector4& hit_point,
                                 const Vector4& hit_normal, float test_radius, float step_radius,
                                 float walkable_min_normal_y, float maximum_height) {
  geometry.walkable_count = 0;
  geometry.bad_count = 0;
  geometry.triangle_count = 0;
  geometry.hit_point = Vector4{hit_point.x, hit_point.y, hit_point.z, 0.0f};
  geometry.hit_normal = Vector4{hit_normal.x, hit_normal.y, hit_normal.z, 0.0f};
  geometry.test_radius = test_radius;
  geometry.step_radius = step_radius;
  geometry.walkable_min_normal_y = walkable_min_normal_y;
  geometry.maximum_height = maximum_height;
  geometry.candidates[0] =
      StepCandidate{Vector4{0, 0, 0, 0}, geometry.hit_point, Vector4{0, 1, 0, 0}, 0};
  geometry.candidate_count = 1;
}

base::Result<std::monostate, TuningReadError> collect_step_triangle(
    StepSelectorGeometry& geometry, const StepTriangleVertices& triangle,
    const TuningReader& tuning) {
  if (geometry.triangle_count >= kStepTriangleCapacity) return std::monostate{};
  const Vector4 e1{triangle.v1.x - triangle.v0.x, triangle.v1.y - triangle.v0.y,
                   triangle.v1.z - triangle.v0.z, triangle.v1.w - triangle.v0.w};
  const Vector4 e2{triangle.v2.x - triangle.v0.x, triangle.v2.y - triangle.v0.y,
                   triangle.v2.z - triangle.v0.z, triangle.v2.w - triangle.v0.w};
  // A degenerate triangle gives NaN here, which every comparison drops.
  const Vector4 normal = math::native_normalize3_result(math::native_cross3(e1, e2));
  const uint64_t index = geometry.triangle_count;
  if (normal.y >= geometry.walkable_min_normal_y) {
    geometry.walkable[geometry.walkable_count++] = index;
  } else {
    auto min_bad_y = tuning.read_float(kTuningGeomAnalyzerMinBadY);
    if (!min_bad_y) return base::Err(std::move(min_bad_y).error());
    if (!(normal.y > *min_bad_y)) return std::monostate{};
    geometry.bad[geometry.bad_count++] = index;
  }
  geometry.triangles[index] =
      StepTriangle{normal, triangle.v0, triangle.v1, triangle.v2, triangle.surface_id};
  geometry.triangle_count = index + 1;
  return std::monostate{};
}

bool disc_overlaps_triangle_footprint(float centre_x, float centre_z, const StepTriangle& triangle,
                                      float radius) {
  for (int e = 0; e < 3; ++e) {
    const Vector4& a = vertex(triangle, e);
    const Vector4& b = vertex(triangle, (e + 1) % 3);
    float dx = b.x - a.x;
    float dz = b.z - a.z;
    const float len_sq = horizontal_dot(dx, dz, dx, dz);
    if (len_sq > 1.0e-12f) {
      const float inv = math::refined_rsqrt(len_sq);
      dx *= inv;
      dz *= inv;
    } else {
      dx = 0.0f;
      dz = 0.0f;
    }
    const float along = horizontal_dot(centre_x - a.x, centre_z - a.z, dx, dz);
    const float px = a.x + along * dx;
    const float pz = a.z + along * dz;
    float dist_sq;
    if (horizontal_dot(px - a.x, pz - a.z, px - b.x, pz - b.z) > 0.0f) {
      const float to_a =
          horizontal_dot(centre_x - a.x, centre_z - a.z, centre_x - a.x, centre_z - a.z);
      const float to_b =
          horizontal_dot(centre_x - b.x, centre_z - b.z, centre_x - b.x, centre_z - b.z);
      dist_sq = std::fmin(to_a, to_b);
    } else {
      dist_sq = horizontal_dot(centre_x - px, centre_z - pz, centre_x - px, centre_z - pz);
    }
    if (math::console_length_from_sq(dist_sq) <= radius) return true;
  }
  return footprint_contains(centre_x, centre_z, triangle);
}

base::Result<bool, StepGeometryError> analyze_step_geometry(StepSelectorGeometry& geometry,
                                                            StepOut& out,
                                                            const TuningReader& tuning,
                                                            DebugDrawSlot& debug) {
  if (geometry.walkable_count == 0) return false;

  for (uint64_t b = 0; b < geometry.bad_count; ++b) {
    auto pushed = push_from_bad_triangle(geometry, geometry.triangles[geometry.bad[b]], tuning);
    if (!pushed) return base::Err(StepGeometryError(std::move(pushed).error()));
  }

  settle_candidates(geometry);
  drop_behind_steep_hit(geometry);

  for (uint64_t b = 0; b < geometry.bad_count; ++b) {
    const StepTriangle& t = geometry.triangles[geometry.bad[b]];
    auto shown = show_bad_triangle(tuning, debug);
    if (!shown) return base::Err(std::move(shown).error());
    uint64_t i = 0;
    while (i < geometry.candidate_count) {
      const Vector4& p = geometry.candidates[i].position;
      if (!disc_overlaps_triangle_footprint(p.x, p.z, t, geometry.step_radius)) {
        ++i;
        continue;
      }
      auto shown_removal = show_bad_triangle(tuning, debug);
      if (!shown_removal) return base::Err(std::move(shown_removal).error());
      remove_candidate(geometry, i);
    }
  }

  const StepCandidate* chosen = nullptr;
  float best = std::numeric_limits<float>::lowest();
  for (uint64_t i = 0; i < geometry.candidate_count; ++i) {
    const StepCandidate& c = geometry.candidates[i];
    if (c.position.y < geometry.maximum_height && c.position.y > best) {
      best = c.position.y;
      chosen = &c;
    }
  }
  if (chosen == nullptr) return false;
  out = StepOut{chosen->position, chosen->normal, chosen->surface_id};
  return true;
}

}  // namespace tarvo2::core::physics::collision
