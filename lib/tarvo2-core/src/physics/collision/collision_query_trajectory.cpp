#include "lib/tarvo2-core/src/physics/collision/collision_query_trajectory.hpp"

#include <fmt/format.h>

#include <cmath>

#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-base/src/debug_format.hpp"
#include "lib/tarvo2-core/src/diagnostics/env_switches.hpp"
#include "lib/tarvo2-core/src/math/console_float.hpp"

namespace tarvo2::core::physics::collision {

namespace {

using math::flush_denormal;
using math::Vec3;

constexpr float kTick = 0.016666668f;
constexpr float kTicksPerSecond = 59.999996f;  // the float just below 60

float reciprocal(float x) { return math::refined_reciprocal(x); }

float root(float x) {
  if (x == 0.0f) return 0.0f;
  return x * math::refined_rsqrt(x);
}

float squared_distance(const Vec3& a, const Vec3& b) {
  const float dx = flush_denormal(a.x - b.x), dy = flush_denormal(a.y - b.y),
              dz = flush_denormal(a.z - b.z);
  return flush_denormal((dx * dx + dy * dy) + dz * dz);
}

Vec3 position_at(const BallisticPath& p, float t) {
  const float t2 = t * t;
  return {std::fma(0.5f * p.g.x, t2, std::fma(t, p.v.x, p.p.x)),
          std::fma(0.5f * p.g.y, t2, std::fma(t, p.v.y, p.p.y)),
          std::fma(0.5f * p.g.z, t2, std::fma(t, p.v.z, p.p.z))};
}

// A rounded tick count as i32, or the value when it does not fit.
base::Result<std::int32_t, float> ticks(float rounded) {
  if (!(rounded >= -2147483648.0f && rounded < 2147483648.0f)) return base::Err(rounded);
  return static_cast<std::int32_t>(rounded);
}

Vec3 v3(const math::NativeVector& v) { return {v.x, v.y, v.z}; }
math::NativeVector bare(const Vec3& v) { return {0, 0.0f, v.x, v.y, v.z}; }

fcol::CollisionResult<std::vector<WorldTriangle>> gather_around(const TrajectorySource& source,
                                                                const Vec3& h, float r) {
  return source.gather({h.x - r, h.y - r, h.z - r}, {h.x + r, h.y + r, h.z + r});
}

std::string vec_debug(const Vec3& v) {
  return fmt::format("[{}, {}, {}]", base::debug(v.x), base::debug(v.y), base::debug(v.z));
}

TrajectoryNativeResult native_result(const TrajectoryPredictionResult& r) {
  TrajectoryNativeResult out;
  out.position = bare(r.position);
  out.normal = bare(r.normal);
  out.ground_normal = bare(r.ground_normal);
  out.collision_time.fill(r.collision_time);
  out.collision_frame = r.collision_frame;
  out.surface_id = r.surface_id;
  return out;
}

}  // namespace

std::string TrajectoryPredictionResult::debug_form() const {
  return fmt::format(
      "TrajectoryPredictionResult {{ position: {}, normal: {}, ground_normal: {}, "
      "collision_time: {}, collision_frame: {}, surface_id: {} }}",
      vec_debug(position), vec_debug(normal), vec_debug(ground_normal),
      base::debug(collision_time), collision_frame, surface_id);
}

std::string TrajectoryError::debug_form() const {
  if (const auto* e = std::get_if<fcol::CollisionObjectError>(&error)) return e->debug_form();
  return fmt::format("TickRange({})", base::debug(std::get<float>(error)));
}

std::string TrajectoryRunError::debug_form() const {
  if (const auto* e = std::get_if<CollisionBatchError>(&error)) return e->debug_form();
  return fmt::format("Test {{ test: {}, source: {} }}", test,
                     std::get<TrajectoryError>(error).debug_form());
}

fcol::CollisionResult<SphereSweepResult> TrajectorySource::sweep(const Vec3& from, const Vec3& to,
                                                                 float radius) const {
  return is_ground ? sweep_sphere_static_ground(ground, from, to, radius)
                   : sweep_sphere_collision_objects(objects, from, to, radius);
}

fcol::CollisionResult<std::vector<WorldTriangle>> TrajectorySource::gather(const Vec3& min,
                                                                           const Vec3& max) const {
  return is_ground ? gather_static_ground_triangles(ground, min, max)
                   : collect_collision_object_triangles(objects, min, max);
}

base::Result<HitTime, float> segment_hit_time(const Vec3& start, const Vec3& velocity,
                                              const Vec3& point) {
  const float dist = root(squared_distance(point, start));
  if (std::fabs(dist) <= 0.0001f) return HitTime{};
  const float speed = root(squared_distance(velocity, {0, 0, 0}));
  if (std::fabs(speed) <= 0.0001f) return HitTime{};
  const float u = dist * reciprocal(speed);
  auto frame = ticks(std::floor(u));
  if (!frame) return base::Err(frame.error());
  return HitTime{u * kTick, *frame};
}

base::Result<HitTime, float> ballistic_hit_time(const BallisticPath& path, const Vec3& point,
                                                float x) {
  if (std::fabs(0.5f * path.g.y) <= 0.0001f) return segment_hit_time(path.p, path.v, point);
  const float T = path.maximum_time;
  float time = T;
  if (!(T < x)) {
    float best = 3.4028235e38f;
    for (;;) {
      const Vec3 at = position_at(path, x);
      const float dy = flush_denormal(point.y - at.y);
      const float dx = flush_denormal(point.x - at.x);
      const float dz = flush_denormal(point.z - at.z);
      const float d = flush_denormal((dx * dx + dy * dy) + dz * dz);
      if (best >= d) {
        best = d;
        x = x + kTick;
        if (T < x) break;
      } else if (d > best) {
        time = x - kTick;
        break;
      } else {
        x = x + kTick;  // unordered
        if (T < x) break;
      }
    }
  }
  auto frame = ticks(std::ceil(time * kTicksPerSecond));
  if (!frame) return base::Err(frame.error());
  return HitTime{time, *frame};
}

Vec3 ground_normal_from_triangles(const Vec3& velocity, std::span<const WorldTriangle> triangles) {
  const std::size_t n = std::min<std::size_t>(triangles.size(), kWorldTriangleLimit);
  std::vector<Vec3> candidates;
  Vec3 reference{0, 1, 0};
  float score = -1.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [a, b, c] = triangles[i].vertices;
    const Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
    Vec3 nv{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const float len = std::sqrt(nv.x * nv.x + nv.y * nv.y + nv.z * nv.z);
    nv = len == 0.0f ? Vec3{0, 0, 0} : Vec3{nv.x / len, nv.y / len, nv.z / len};
    if (!(nv.y > 0.7f || nv.x * velocity.x + nv.y * velocity.y + nv.z * velocity.z <= 0.0f)) continue;
    candidates.push_back(nv);
    if (nv.y > score) {
      score = nv.y;
      reference = nv;
    }
  }
  if (candidates.empty()) return {0, 1, 0};
  Vec3 sum{0, 0, 0};
  for (const Vec3& c : candidates) {
    if (c.x * reference.x + c.y * reference.y + c.z * reference.z > 0.5f) {
      sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z};
    }
  }
  const float len = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
  if (len == 0.0f) return {0, 0, 0};
  return {sum.x / len, sum.y / len, sum.z / len};
}

base::Result<std::optional<TrajectoryPredictionResult>, TrajectoryError> sweep_ballistic_trajectory(
    const BallisticPath& path, const TrajectorySource& source) {
  using Out = std::optional<TrajectoryPredictionResult>;
  const float T = path.maximum_time, r = path.radius;
  float dt_start = T, dt_end = T;
  if (path.g.y < 0.0f) {
    const float k = reciprocal(path.g.y);
    dt_end = root(((r * path.error_end) * -8.0f) * k);
    dt_start = root(((path.error_start * r) * -8.0f) * k);
  }
  const float skip = (path.error_start * r) * (path.error_start * r);
  Vec3 previous = path.p;
  float s = 0.0f, t = dt_start;
  if (!(T > 0.0f)) return Out{};
  const float inverse_t = reciprocal(T);
  do {
    const Vec3 at = position_at(path, t);
    const Vec3 d{at.x - previous.x, at.y - previous.y, at.z - previous.z};
    if (math::native_dot3_vec3(d, d) > skip) {
      auto hit = source.sweep(previous, at, r);
      if (!hit) return base::Err(TrajectoryError{hit.error()});
      if (hit->hit == 0) {
        previous = at;
      } else {
        auto time = ballistic_hit_time(path, hit->point, s);
        if (!time) return base::Err(TrajectoryError{time.error()});
        Vec3 ground = hit->normal;
        if (path.ground_normal) {
          auto triangles = gather_around(source, hit->point, r);
          if (!triangles) return base::Err(TrajectoryError{triangles.error()});
          const float at_time = static_cast<float>(time->collision_frame) * kTick;
          const Vec3 velocity{std::fma(path.g.x, at_time, path.v.x), std::fma(path.g.y, at_time, path.v.y),
                              std::fma(path.g.z, at_time, path.v.z)};
          ground = ground_normal_from_triangles(velocity, *triangles);
        }
        return Out{TrajectoryPredictionResult{hit->point, hit->normal, ground, time->collision_time,
                                              time->collision_frame, hit->surface_id}};
      }
    }
    const float f = s * inverse_t;
    const float step = std::fma(dt_end, f, (1.0f - f) * dt_start);
    s = s + step;
    t = step + s;
  } while (T > s);
  return Out{};
}

base::Result<TrajectoryNativeResult, TrajectoryError> run_trajectory_test(
    const TrajectoryTest& test, const TrajectorySource& source) {
  if (const auto* seg = std::get_if<SegmentTrajectory>(&test)) {
    const Vec3 start = v3(seg->start), d = v3(seg->displacement);
    const Vec3 from{std::fma(0.0f, d.x, start.x) + 0.0f, std::fma(0.0f, d.y, start.y) + 0.0f,
                    std::fma(0.0f, d.z, start.z) + 0.0f};
    const Vec3 to{std::fma(1.0f, d.x, start.x) + 0.0f, std::fma(1.0f, d.y, start.y) + 0.0f,
                  std::fma(1.0f, d.z, start.z) + 0.0f};
    const float r = seg->radius;
    if (!(squared_distance(to, from) > r * ((r * 0.0f) * 0.0f))) return trajectory_no_hit();
    auto hit = source.sweep(from, to, r);
    if (!hit) return base::Err(TrajectoryError{hit.error()});
    if (hit->hit == 0) return trajectory_no_hit();
    auto time = segment_hit_time(start, d, hit->point);
    if (!time) return base::Err(TrajectoryError{time.error()});
    auto triangles = gather_around(source, hit->point, r);
    if (!triangles) return base::Err(TrajectoryError{triangles.error()});
    const float at_time = static_cast<float>(time->collision_frame) * kTick;
    const Vec3 velocity{d.x + 0.0f * at_time, d.y + 0.0f * at_time, d.z + 0.0f * at_time};
    return native_result({hit->point, hit->normal, ground_normal_from_triangles(velocity, *triangles),
                          time->collision_time, time->collision_frame, hit->surface_id});
  }
  const auto& b = std::get<BallisticTrajectory>(test);
  const BallisticPath path{v3(b.position), v3(b.velocity), v3(b.gravity), b.maximum_time,
                           b.radius,       b.error_start,  b.error_end,   true};
  auto result = sweep_ballistic_trajectory(path, source);
  if (!result) return base::Err(std::move(result).error());
  if (diagnostics::presence_switch(diagnostics::PresenceSwitch::kTraceTrajectory)) {
    base::log_fmt("ballistic query: p={} v={} g={} radius={} duration={} errors=({}, {}) result={}",
                  vec_debug(path.p), vec_debug(path.v), vec_debug(path.g), base::debug(path.radius),
                  base::debug(path.maximum_time), base::debug(path.error_start),
                  base::debug(path.error_end),
                  *result ? "Some(" + (*result)->debug_form() + ")" : std::string("None"));
  }
  if (!*result) return trajectory_no_hit();
  return native_result(**result);
}

base::Result<void, TrajectoryRunError> run_trajectory_tests(CollisionQueryChild& child,
                                                            const CollisionSlotHandle& handle,
                                                            const TrajectorySource& source) {
  auto resolved = resolve_collision_slot(child, handle);
  if (!resolved) return base::Err(TrajectoryRunError{resolved.error()});
  CollisionBatchSlot& slot = **resolved;
  if (handle.family != CollisionTestFamily::kTrajectory) {
    CollisionBatchError e;
    e.kind = CollisionBatchError::Kind::kWrongFamily;
    e.family = handle.family;
    return base::Err(TrajectoryRunError{e});
  }
  if (slot.state != CollisionBatchState::kAddTests) {
    CollisionBatchError e;
    e.kind = CollisionBatchError::Kind::kState;
    e.state = slot.state;
    return base::Err(TrajectoryRunError{e});
  }
  slot.state = CollisionBatchState::kRunning;
  for (std::uint32_t j = 0; j < slot.test_count; ++j) {
    slot.running_test = j;
    TrajectoryTestRecord& record = slot.trajectory_records[j];
    auto result = run_trajectory_test(record.test, source);
    if (!result) return base::Err(TrajectoryRunError{std::move(result).error(), j});
    record.result = *result;
  }
  slot.running_test.reset();
  return base::Ok();
}

}  // namespace tarvo2::core::physics::collision
