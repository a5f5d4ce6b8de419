#include "lib/tarvo2-core/src/physics/collision/collision_line_profile.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-base/src/environment.hpp"
#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::collision {

namespace {

constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

thread_local CollisionLineProfile t_profile;

ProfileDuration to_duration(std::chrono::nanoseconds d) {
  const auto count = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
  return {count / kNanosPerSecond, static_cast<std::uint32_t>(count % kNanosPerSecond)};
}

void add(ProfileDuration& into, ProfileDuration d) {
  std::uint64_t seconds = into.seconds + d.seconds;
  std::uint32_t nanos = into.nanoseconds + d.nanoseconds;
  if (nanos >= kNanosPerSecond) {
    nanos -= kNanosPerSecond;
    ++seconds;
  }
  if (seconds < into.seconds) base::panic("collision line profile duration overflow");
  into = {seconds, nanos};
}

// a - b, or zero when b is the larger.
ProfileDuration saturating_sub(ProfileDuration a, ProfileDuration b) {
  if (a.seconds < b.seconds || (a.seconds == b.seconds && a.nanoseconds < b.nanoseconds)) {
    return {};
  }
  if (a.nanoseconds < b.nanoseconds) {
    return {a.seconds - b.seconds - 1, a.nanoseconds + kNanosPerSecond - b.nanoseconds};
  }
  return {a.seconds - b.seconds, a.nanoseconds - b.nanoseconds};
}

double milliseconds(ProfileDuration d) {
  return (static_cast<double>(d.seconds) + static_cast<double>(d.nanoseconds) / 1e9) * 1000.0;
}

}  // namespace

std::string plain_decimal(double value) {
  std::array<char, 400> text{};
  const auto done =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return std::string(text.data(), done.ptr);
}

CollisionLineProfileScope begin_collision_line_profile(std::string_view label) {
  CollisionLineProfileScope scope;
  scope.label = label;
  if (!base::env_raw("TARVO2_PROFILE_COLLISION")) return scope;
  scope.saved = t_profile;
  t_profile = CollisionLineProfile{};
  t_profile.mesh = {};
  scope.active = true;
  scope.start = std::chrono::steady_clock::now();
  return scope;
}

void end_collision_line_profile(const CollisionLineProfileScope& scope) {
  if (!scope.active) base::panic("an inactive collision line profile scope was ended");
  const CollisionLineProfile totals = t_profile;
  t_profile = scope.saved;
  if (!totals.active()) return;
  const auto total = std::chrono::steady_clock::now() - scope.start;
  base::log_line(collision_line_profile_summary(
      scope.label, totals, std::chrono::duration_cast<std::chrono::nanoseconds>(total)));
}

std::string collision_line_profile_summary(std::string_view label,
                                           const CollisionLineProfile& totals,
                                           std::chrono::nanoseconds total) {
  ProfileDuration work = totals.gp;
  add(work, totals.intersection);
  const ProfileDuration& mesh = totals.mesh;
  const ProfileDuration whole = to_duration(total);
  return fmt::format(
      "diagnostic line internals {}: collections={} meshes={} survivors={} units={} "
      "triangles={} gp={}ms intersection={}ms mesh_other={}ms collection_other={}ms total={}ms",
      label, totals.collections, totals.meshes, totals.survivors, totals.units, totals.triangles,
      plain_decimal(milliseconds(totals.gp)), plain_decimal(milliseconds(totals.intersection)),
      plain_decimal(milliseconds(saturating_sub(mesh, work))),
      plain_decimal(milliseconds(saturating_sub(whole, mesh))),
      plain_decimal(milliseconds(whole)));
}

bool collision_line_profile_active() { return t_profile.active(); }

void count_line_collection() {
  if (t_profile.active()) ++t_profile.collections;
}

void add_line_instance_counts(std::uint64_t meshes, std::uint64_t survivors) {
  if (!t_profile.active()) return;
  t_profile.meshes += meshes;
  t_profile.survivors += survivors;
}

void add_mesh_line_profile(std::uint64_t units, std::uint64_t triangles,
                           std::chrono::nanoseconds gp, std::chrono::nanoseconds intersection,
                           std::chrono::nanoseconds mesh) {
  if (!t_profile.active()) return;
  t_profile.units += units;
  t_profile.triangles += triangles;
  add(t_profile.gp, to_duration(gp));
  add(t_profile.intersection, to_duration(intersection));
  add(t_profile.mesh, to_duration(mesh));
}

CollisionLineProfile current_collision_line_profile() { return t_profile; }

}  // namespace tarvo2::core::physics::collision
