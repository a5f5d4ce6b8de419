#pragma once

// The close of a solver frame: Static bodies' solver velocity records are
// cleared, and Active bodies that have been quiet long enough go to the
// Frozen ring, a bounded number per call so one frame's feedback stays
// cheap. Also the locked read of the board's average contact normal.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "lib/tarvo2-base/src/named_mutex.hpp"
#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/math/native_vector.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"

namespace tarvo2::core::physics::solver::contacts {

inline constexpr uint32_t kMaximumFrozenPerCall = 100;

bodies::PoolResult<void> clear_static_solver_velocities(bodies::RigidBodyPool& pool);

// The number of bodies frozen, 0 to 100.
bodies::PoolResult<uint32_t> freeze_quiet_bodies(bodies::RigidBodyPool& pool, uint32_t threshold);

using BoardOwnerIdentity = std::array<uint64_t, 2>;

struct BoardMeasurements {
  std::optional<math::NativeVector> actual_body_average_normal;  // none until measured
};

// The board's shared state record, as far as the solver reads it.
struct BoardSharedState {
  BoardOwnerIdentity owner{};
  base::NamedMutex<BoardMeasurements> measurements{"board shared state"};
};

struct BoardStateReadError {
  enum class Kind : uint8_t { kForeignState, kPoisoned, kMissing };
  Kind kind = Kind::kForeignState;
  std::string message() const;
  bool operator==(const BoardStateReadError&) const = default;
};

base::Result<math::NativeVector, BoardStateReadError> read_actual_body_average_normal(
    const BoardOwnerIdentity& owner, BoardSharedState& state);

}  // namespace tarvo2::core::physics::solver::contacts
