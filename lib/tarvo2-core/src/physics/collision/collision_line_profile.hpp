#pragma once

// An opt-in, per-thread measure of what the mesh line tests spend their work
// on. A caller opens a labelled scope around work that issues line tests;
// while it is active on that thread the sweeps and mesh tests add counts and
// durations to a thread-local record, and ending the scope prints one
// summary line. Profiling is on when TARVO2_PROFILE_COLLISION exists (any
// value); without it scopes are inactive and the line tests read no clock.
// Scopes nest: each restores the record it found.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo2::core::physics::collision {

struct ProfileDuration {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool operator==(const ProfileDuration&) const = default;
};

// The nanoseconds word of `mesh` marks an inactive record.
inline constexpr std::uint32_t kProfileInactive = 0xFFFFFFFF;

struct CollisionLineProfile {
  std::uint64_t collections = 0;
  std::uint64_t meshes = 0;
  std::uint64_t survivors = 0;
  std::uint64_t units = 0;
  std::uint64_t triangles = 0;
  ProfileDuration gp;
  ProfileDuration intersection;
  ProfileDuration mesh{0, kProfileInactive};
  bool active() const { return mesh.nanoseconds != kProfileInactive; }
};

struct CollisionLineProfileScope {
  std::string_view label;
  CollisionLineProfile saved;
  std::chrono::steady_clock::time_point start;
  bool active = false;
};

CollisionLineProfileScope begin_collision_line_profile(std::string_view label);
// Only for an active scope. Restores the enclosing record and prints this
// scope's summary line.
void end_collision_line_profile(const CollisionLineProfileScope& scope);

bool collision_line_profile_active();
void count_line_collection();
void add_line_instance_counts(std::uint64_t meshes, std::uint64_t survivors);
void add_mesh_line_profile(std::uint64_t units, std::uint64_t triangles,
                           std::chrono::nanoseconds gp, std::chrono::nanoseconds intersection,
                           std::chrono::nanoseconds mesh);

// The thread's record as it stands.
CollisionLineProfile current_collision_line_profile();

// "diagnostic line internals {label}: collections=... total={total_ms}ms"
std::string collision_line_profile_summary(std::string_view label,
                                           const CollisionLineProfile& totals,
                                           std::chrono::nanoseconds total);

// A number of milliseconds as the shortest decimal that reads back to it,
// without an exponent: "0", "1.5", "0.000125".
std::string plain_decimal(double value);

}  // namespace tarvo2::core::physics::collision
