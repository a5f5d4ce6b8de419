#pragma once

// The ground triangles that may touch an assembly, gathered once per tick
// and fed to ground contact generation twenty at a time: every static ground
// slot's bounds are tested against the assembly box, an overlapping mesh's
// kd tree names the leaf ranges inside the box, and their units become
// accepted triangle records in a fixed 20-slot batch that is flushed into
// `update_ground_contacts` whenever it is full and once more at the end.
// Nothing survives from one tick to the next.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "lib/tarvo2-core/src/physics/collision/simulation_ground_contact.hpp"
#include "lib/tarvo2-core/src/physics/collision/static_ground_pool.hpp"
#include "lib/tarvo2-formats/src/collision/collision_object_error.hpp"

namespace tarvo2::core::physics::collision {

inline constexpr std::size_t kGroundBatchCapacity = 20;
inline constexpr std::size_t kGroundKdRangeLimit = 256;

struct GroundTriangleBatch {
  std::array<NativeGp, kGroundBatchCapacity> slots{};  // kind 255 until written
  std::uint64_t count = 0;  // the filled prefix
  std::uint32_t total = 0;  // accepted since the batch was made
  WorldBounds query_box;
  // 0 for static ground, 1 for dynamic-object meshes; the second is unused.
  std::array<std::uint8_t, 2> flag_bytes{};

  std::span<const NativeGp> prefix() const;
};

// Appends one accepted triangle; a full batch is first handed to
// `flush(prefix)` and then starts over at slot 0.
template <typename Flush>
void push_ground_triangle(GroundTriangleBatch& batch, const NativeGp& triangle, Flush&& flush) {
  if (batch.count == kGroundBatchCapacity) {
    flush(batch.prefix());
    batch.count = 0;
  }
  batch.slots[batch.count] = triangle;
  ++batch.count;
  ++batch.total;
}

// A range's packed first-unit reference as the batch walk reads it: meshes
// of 65537 clusters or more carry 20-bit unit offsets, of which only the low
// 16 bits name a unit of a range.
std::uint32_t ground_range_reference(std::uint32_t first, std::uint32_t maximum_cluster_count);

// The query box as centre +- half extent.
WorldBounds centred_query_box(const WorldBounds& box);

// Counters over the assemblies of one board step; the board reads and
// resets them.
struct GroundRefreshStats {
  std::array<std::uint64_t, 2> board{};
  std::uint64_t meshes_visited = 0;
  std::uint64_t kd_ranges = 0;
  std::uint64_t flushes = 0;
  std::uint64_t flushed_triangles = 0;
  std::uint64_t saturated_flushes = 0;
  // Full batches skipped because an earlier flush had failed, and their
  // triangles: the contacts the solver never saw.
  std::uint64_t dropped_flushes = 0;
  std::uint64_t dropped_triangles = 0;
};

struct GroundRefreshOutcome {
  enum class Kind : std::uint8_t { Completed, ContactFailure, MeshFailure, WalkFailure };
  Kind kind = Kind::Completed;
  std::uint32_t ordinal = 0;
  std::uint64_t slot = 0;  // mesh and walk failures
  std::optional<GroundContactError> contact;
  std::optional<formats::collision::CollisionObjectError> mesh;
  std::optional<NativeUnitError> walk;

  std::string message() const;
};

// `box` is the assembly's world box; `trace` is decided by the board
// (TARVO2_TRACE_WHEEL_GROUND set and this the first assembly).
GroundRefreshOutcome refresh_ground_triangle_cache(std::span<const StaticGroundSlot> slots,
                                                   const WorldBounds& box, std::uint32_t ordinal,
                                                   const GroundContactAssembly& assembly,
                                                   const GroundContactContext& context,
                                                   GroundRefreshStats& stats, bool trace);

}  // namespace tarvo2::core::physics::collision
