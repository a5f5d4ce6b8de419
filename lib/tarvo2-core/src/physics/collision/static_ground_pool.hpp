#pragma once

// The static ground of the resident world: the ground meshes of the resident
// arenas in one flat list of slots that world-space sphere sweeps and box
// gathers walk. Arenas are admitted through the environment's unlock router,
// which holds an arena's ground back while its location is locked and
// refuses arenas that would overflow the pool. Each slot owns a set-once
// cell for its mesh's decoded index; a background thread ("trv ground
// decode") decodes the cells of new slots ahead of the first query, and a
// query decodes a cell that is still empty itself.
//
// The pool owns its decode thread: destroying the pool closes the channel
// and joins the thread, so no decode outlives the pool that asked for it.
// Decode failures are kept in the cell (queries return them) and collected
// for the pool's owner to report.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/named_mutex.hpp"
#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/math/native_matrix.hpp"
#include "lib/tarvo2-core/src/physics/collision/collision_object_sweep.hpp"
#include "lib/tarvo2-formats/src/collision/mesh_box_query.hpp"

namespace tarvo2::core::physics::collision {

// One ground mesh of an arena: the clustered mesh object's bytes and the
// offset of its KD tree record.
struct GroundMesh {
  std::vector<std::uint8_t> bytes;
  std::uint32_t root_offset = 0;
  fcol::CollisionMesh view() const { return {bytes, root_offset}; }
};

// An arena's ground meshes; slots hold a counted reference to it.
struct GroundMeshTable {
  std::vector<GroundMesh> meshes;
};

struct GroundPair {
  std::uint64_t collision_root_index = 0;
  std::uint64_t mesh_index = 0;  // into the arena's mesh table
};

// What the pool reads of a resident arena.
struct StaticGroundArena {
  std::uint64_t key = 0;  // the identity of its arena-table entry
  std::uint64_t operation_index = 0;
  std::vector<GroundPair> ground_pairs;
  std::shared_ptr<const GroundMeshTable> mesh_table;
};

struct StaticGroundSlotSnapshot {
  std::uint64_t operation_index = 0;
  std::uint64_t root_ordinal = 0;  // position in the arena's ground list
  std::uint64_t collision_root_index = 0;
  std::uint64_t mesh_index = 0;
  bool operator==(const StaticGroundSlotSnapshot&) const = default;
};

using GroundIndexCell = fcol::CollisionMeshDecodeCell;

struct StaticGroundSlot {
  fcol::CollisionResult<LocalBounds> root = LocalBounds{};
  std::shared_ptr<GroundIndexCell> index_cell;
  std::shared_ptr<const GroundMeshTable> mesh_owner;
  std::uint64_t mesh_index = 0;
  math::Matrix4 placement{};  // world to local: the identity for ground meshes
  StaticGroundSlotSnapshot snapshot;

  const GroundMesh& mesh() const;
};

struct StaticGroundCapacityError {
  std::uint64_t capacity = 0;
  std::uint64_t occupied = 0;
  std::uint64_t requested = 0;
  std::string message() const;
  bool operator==(const StaticGroundCapacityError&) const = default;
};

// A mesh whose index could not be decoded by the background thread.
struct StaticGroundDecodeFailure {
  std::uint64_t mesh_index = 0;
  fcol::CollisionObjectError error;
};

class StaticGroundDecoder;

class StaticGroundPool {
 public:
  StaticGroundPool(std::uint64_t capacity, bool announce);
  ~StaticGroundPool();  // closes the decode channel and joins the thread
  StaticGroundPool(const StaticGroundPool&) = delete;
  StaticGroundPool& operator=(const StaticGroundPool&) = delete;

  std::uint64_t capacity() const { return capacity_; }
  std::uint64_t published_volume_count() const { return slots_.size(); }
  const std::vector<StaticGroundSlot>& slots() const { return slots_; }

  // Appends one slot per ground pair and announces them to the decode
  // thread when announcing is on.
  void publish(const StaticGroundArena& arena);
  // Removes, for each of the arena's ground pairs, the first slot of its
  // mesh table and collision root (the last slot takes its place).
  void retire(const StaticGroundArena& arena);

  // Waits until every announced slot has been taken by the decode thread.
  void wait_for_decodes();
  // The failures the decode thread met since the last call.
  std::vector<StaticGroundDecodeFailure> take_decode_failures();
  // "StaticGroundPool { capacity: 8, published_volume_count: 1, slots: [...] }"
  std::string debug_form() const;

 private:
  void announce(const StaticGroundSlot& slot);

  std::uint64_t capacity_;
  bool announce_;
  std::vector<StaticGroundSlot> slots_;
  base::NamedMutex<std::unique_ptr<StaticGroundDecoder>> decoder_;
};

// An environment context: one per registered arena.
struct EnvironmentContext {
  std::uint64_t key = 0;
  std::weak_ptr<const StaticGroundArena> arena;
  std::int8_t location = -1;  // negative: none
  std::uint8_t inverted = 0;
  std::uint8_t active = 0;
};

struct SimulationEnvironmentUnlockRouter {
  SimulationEnvironmentUnlockRouter(std::uint64_t capacity, bool announce)
      : ground_pool(capacity, announce) {}
  std::uint64_t locations_lock_status_raw = 0;
  std::vector<EnvironmentContext> contexts;
  StaticGroundPool ground_pool;
};

base::Result<void, StaticGroundCapacityError> admit_static_ground_arena(
    SimulationEnvironmentUnlockRouter& router, const std::shared_ptr<const StaticGroundArena>& arena);
// The arena leaves residency: its context is released and made inactive and
// its slots removed.
void retire_static_ground_arena(SimulationEnvironmentUnlockRouter& router,
                                const StaticGroundArena& arena);

// The decoded index of a mesh, or the error of decoding it.
fcol::CollisionResult<fcol::DecodedClusteredMesh> decode_collision_mesh_index(
    const fcol::CollisionMesh& mesh);

fcol::CollisionResult<SphereSweepResult> sweep_sphere_static_ground(
    std::span<const StaticGroundSlot> slots, const math::Vec3& start, const math::Vec3& end,
    float radius);

// At most 64 triangles, in slot and triangle order.
fcol::CollisionResult<std::vector<WorldTriangle>> gather_static_ground_triangles(
    std::span<const StaticGroundSlot> slots, const math::Vec3& min, const math::Vec3& max);

// Work lists of the board's ground frame: candidate body pairs and single
// bodies. Pairs are stored with the smaller body id first, so that the
// frame's contacts do not depend on where bodies lie in memory.
struct GroundContactEntry {
  const void* collision_data = nullptr;
  std::uint64_t length = 0;
  std::uint64_t body_id = 0;
};

class GroundContactWorkLists {
 public:
  static constexpr std::size_t kPairCapacity = 500;
  static constexpr std::size_t kBodyCapacity = 1000;

  void push_pair(const GroundContactEntry& a, const GroundContactEntry& b);
  void push_body(const GroundContactEntry& body);
  std::size_t pair_room() const { return kPairCapacity - pairs_.size(); }
  std::size_t body_room() const { return kBodyCapacity - bodies_.size(); }
  const std::vector<std::array<GroundContactEntry, 2>>& pairs() const { return pairs_; }
  const std::vector<GroundContactEntry>& bodies() const { return bodies_; }

 private:
  std::vector<std::array<GroundContactEntry, 2>> pairs_;
  std::vector<GroundContactEntry> bodies_;
};

}  // namespace tarvo2::core::physics::collision
