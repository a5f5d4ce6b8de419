#include "lib/tarvo2-core/src/physics/collision/static_ground_pool.hpp"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/named_thread.hpp"
#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-core/src/physics/collision/native_unit_materialization.hpp"
#include "lib/tarvo2-formats/src/collision/cluster_decode.hpp"

namespace tarvo2::core::physics::collision {

namespace {

using math::Vec3;

fcol::Vec3 to_array(const Vec3& v) { return {v.x, v.y, v.z}; }
Vec3 from_array(const fcol::Vec3& v) { return {v[0], v[1], v[2]}; }

fcol::CollisionResult<LocalBounds> read_root_bounds(const GroundMesh& mesh) {
  const auto tree = TARVO2_TRY(fcol::read_collision_triangle_record(mesh.view()));
  const auto& lo = tree.bounding_box_min;
  const auto& hi = tree.bounding_box_max;
  return LocalBounds{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
}

// Strict comparisons: touching boxes overlap.
bool boxes_apart(const LocalBounds& b, const Vec3& lo, const Vec3& hi) {
  return hi.x < b.min.x || lo.x > b.max.x || hi.y < b.min.y || lo.y > b.max.y ||
         hi.z < b.min.z || lo.z > b.max.z;
}

const fcol::CollisionResult<fcol::DecodedClusteredMesh>& decoded_index(const StaticGroundSlot& slot) {
  return slot.index_cell->get_or_init(
      [&] { return decode_collision_mesh_index(slot.mesh().view()); });
}

template <typename Visit>
void for_each_world_triangle(const std::vector<fcol::MeshTriangle>& triangles, Visit&& visit) {
  for (const fcol::MeshTriangle& t : triangles) {
    const std::array<Vec3, 3> world{from_array(t.vertices[0]), from_array(t.vertices[1]),
                                    from_array(t.vertices[2])};
    if (!visit(world, triangle_surface_id(t))) return;
  }
}

}  // namespace

// The decode thread and its channel. Messages keep the mesh table and the
// cell alive while they wait.
class StaticGroundDecoder {
 public:
  struct Message {
    std::shared_ptr<const GroundMeshTable> owner;
    std::uint64_t mesh_index;
    std::shared_ptr<GroundIndexCell> cell;
  };

  StaticGroundDecoder()
      : thread_(base::spawn_named_thread("trv ground decode", [this] { run(); })) {}

  ~StaticGroundDecoder() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void send(Message message) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      queue_.push_back(std::move(message));
      ++pending_;
    }
    wake_.notify_all();
  }

  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return pending_ == 0; });
  }

  std::vector<StaticGroundDecodeFailure> take_failures() {
    std::lock_guard lock(mutex_);
    return std::exchange(failures_, {});
  }

 private:
  // Receives messages until the channel closes; a cell still empty when its
  // message arrives is decoded here, at most once whoever comes first.
  void run() {
    for (;;) {
      Message message;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) return;
        message = std::move(queue_.front());
        queue_.pop_front();
      }
      bool decoded_here = false;
      const std::uint64_t mesh_index = message.mesh_index;
      const auto& value = message.cell->get_or_init([&] {
        decoded_here = true;
        return decode_collision_mesh_index(
            message.owner->meshes.at(static_cast<std::size_t>(message.mesh_index)).view());
      });
      std::lock_guard lock(mutex_);
      if (decoded_here && !value) failures_.push_back({mesh_index, value.error()});
      message = {};
      if (--pending_ == 0) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Message> queue_;
  std::size_t pending_ = 0;
  bool closed_ = false;
  std::vector<StaticGroundDecodeFailure> failures_;
  base::JoinHandle thread_;  // last: started once the rest exists
};

const GroundMesh& StaticGroundSlot::mesh() const {
  return mesh_owner->meshes.at(static_cast<std::size_t>(mesh_index));
}

std::string StaticGroundCapacityError::message() const {
  return fmt::format("StaticGroundCapacityError {{ capacity: {}, occupied: {}, requested: {} }}",
                     capacity, occupied, requested);
}

StaticGroundPool::StaticGroundPool(std::uint64_t capacity, bool announce)
    : capacity_(capacity), announce_(announce), decoder_("static ground decode sender") {}

StaticGroundPool::~StaticGroundPool() {
  // The decoder's destructor closes the channel and joins the thread; a
  // poisoned lock still destroys it with the member.
  if (auto guard = decoder_.lock()) (*guard)->reset();
}

void StaticGroundPool::publish(const StaticGroundArena& arena) {
  const std::size_t first = slots_.size();
  for (std::size_t j = 0; j < arena.ground_pairs.size(); ++j) {
    const GroundPair& pair = arena.ground_pairs[j];
    if (!arena.mesh_table || pair.mesh_index >= arena.mesh_table->meshes.size()) {
      base::panic("a ground pair names a mesh of its arena's table");
    }
    StaticGroundSlot slot;
    slot.mesh_owner = arena.mesh_table;
    slot.mesh_index = pair.mesh_index;
    slot.root = read_root_bounds(slot.mesh());
    slot.index_cell = std::make_shared<GroundIndexCell>();
    slot.placement = identity_matrix4();
    slot.snapshot = {arena.operation_index, j, pair.collision_root_index, pair.mesh_index};
    slots_.push_back(std::move(slot));
  }
  if (!announce_) return;
  for (std::size_t i = first; i < slots_.size(); ++i) announce(slots_[i]);
}

void StaticGroundPool::announce(const StaticGroundSlot& slot) {
  // A poisoned sender stops announcements: the slot decodes on demand.
  auto guard = decoder_.lock();
  if (!guard) return;
  auto& decoder = **guard;
  if (!decoder) decoder = std::make_unique<StaticGroundDecoder>();
  decoder->send({slot.mesh_owner, slot.mesh_index, slot.index_cell});
}

void StaticGroundPool::retire(const StaticGroundArena& arena) {
  for (const GroundPair& pair : arena.ground_pairs) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      const StaticGroundSlot& slot = slots_[i];
      if (slot.mesh_owner == arena.mesh_table &&
          slot.snapshot.collision_root_index == pair.collision_root_index) {
        if (i + 1 != slots_.size()) slots_[i] = std::move(slots_.back());
        slots_.pop_back();
        break;
      }
    }
  }
}

void StaticGroundPool::wait_for_decodes() {
  auto guard = decoder_.lock();
  if (guard && **guard) (**guard)->wait_idle();
}

std::vector<StaticGroundDecodeFailure> StaticGroundPool::take_decode_failures() {
  auto guard = decoder_.lock();
  if (!guard || !**guard) return {};
  return (**guard)->take_failures();
}

std::string StaticGroundPool::debug_form() const {
  std::string slots;
  for (const StaticGroundSlot& slot : slots_) {
    if (!slots.empty()) slots += ", ";
    const auto& s = slot.snapshot;
    slots += fmt::format(
        "StaticGroundSlotSnapshot {{ operation_index: {}, root_ordinal: {}, "
        "collision_root_index: {}, mesh_index: {} }}",
        s.operation_index, s.root_ordinal, s.collision_root_index, s.mesh_index);
  }
  return fmt::format("StaticGroundPool {{ capacity: {}, published_volume_count: {}, slots: [{}] }}",
                     capacity_, slots_.size(), slots);
}

base::Result<void, StaticGroundCapacityError> admit_static_ground_arena(
    SimulationEnvironmentUnlockRouter& router, const std::shared_ptr<const StaticGroundArena>& arena) {
  for (EnvironmentContext& context : router.contexts) {
    if (context.key != arena->key) continue;
    const bool locked_bit = context.location >= 0 && context.location < 16 &&
                            ((router.locations_lock_status_raw >> context.location) & 1u) != 0;
    const bool active = (context.inverted != 0) != locked_bit;
    context.arena = arena;
    context.active = active ? 1 : 0;
    if (!active) return base::Ok{};
    break;
  }
  StaticGroundPool& pool = router.ground_pool;
  const std::uint64_t occupied = pool.published_volume_count();
  const std::uint64_t requested = arena->ground_pairs.size();
  if (occupied + requested > pool.capacity()) {
    return base::Err(StaticGroundCapacityError{pool.capacity(), occupied, requested});
  }
  pool.publish(*arena);
  return base::Ok{};
}

void retire_static_ground_arena(SimulationEnvironmentUnlockRouter& router,
                                const StaticGroundArena& arena) {
  for (EnvironmentContext& context : router.contexts) {
    if (context.key != arena.key) continue;
    context.arena.reset();
    context.active = 0;
  }
  router.ground_pool.retire(arena);
}

fcol::CollisionResult<fcol::DecodedClusteredMesh> decode_collision_mesh_index(
    const fcol::CollisionMesh& mesh) {
  const auto header = TARVO2_TRY(fcol::read_clustered_mesh_header(mesh.bytes));
  return fcol::decode_clustered_mesh(header, mesh.bytes);
}

fcol::CollisionResult<SphereSweepResult> sweep_sphere_static_ground(
    std::span<const StaticGroundSlot> slots, const Vec3& s, const Vec3& e, float r) {
  if (sweep_motion_negligible(s, e)) return SphereSweepResult{};
  const auto lower = [](float a, float b) {
    const float m = std::fmin(a, b);
    return std::isnan(m) ? a : m;
  };
  const auto upper = [](float a, float b) {
    const float m = std::fmax(a, b);
    return std::isnan(m) ? a : m;
  };
  const Vec3 lo{lower(s.x, e.x) - r, lower(s.y, e.y) - r, lower(s.z, e.z) - r};
  const Vec3 hi{upper(s.x, e.x) + r, upper(s.y, e.y) + r, upper(s.z, e.z) + r};
  const Vec3 motion = math::vec3_sub(e, s);
  EarliestSweepHit best;
  std::vector<fcol::KdLeafRun> leaves;
  std::vector<fcol::MeshTriangle> triangles;
  for (const StaticGroundSlot& slot : slots) {
    if (!slot.root) return base::Err(slot.root.error());
    if (boxes_apart(*slot.root, lo, hi)) continue;
    const GroundMesh& mesh = slot.mesh();
    const auto tree = TARVO2_TRY(fcol::read_collision_triangle_record(mesh.view()));
    auto walk = TARVO2_TRY(
        fcol::start_kd_line_traversal(tree, mesh.bytes, to_array(s), to_array(e), r));
    leaves.clear();
    while (auto leaf = TARVO2_TRY(fcol::next_kd_line_leaf(walk))) leaves.push_back(*leaf);
    const auto& index = decoded_index(slot);
    if (!index) return base::Err(index.error());
    triangles.clear();
    TARVO2_TRY(fcol::export_collision_mesh_triangles(triangles, *index, leaves));
    for_each_world_triangle(triangles, [&](const std::array<Vec3, 3>& t, std::uint32_t surface) {
      sweep_world_triangle(best, s, motion, r, t, surface);
      return true;
    });
  }
  return best.result();
}

fcol::CollisionResult<std::vector<WorldTriangle>> gather_static_ground_triangles(
    std::span<const StaticGroundSlot> slots, const Vec3& min, const Vec3& max) {
  std::vector<WorldTriangle> out;
  out.reserve(kWorldTriangleLimit);
  std::vector<fcol::MeshTriangle> triangles;
  for (const StaticGroundSlot& slot : slots) {
    if (!slot.root) return base::Err(slot.root.error());
    if (boxes_apart(*slot.root, min, max)) continue;
    const auto& index = decoded_index(slot);
    if (!index) return base::Err(index.error());
    triangles.clear();
    TARVO2_TRY(fcol::query_collision_mesh_box(triangles, slot.mesh().view(), *slot.index_cell,
                                              to_array(min), to_array(max)));
    bool room = true;
    for_each_world_triangle(triangles, [&](const std::array<Vec3, 3>& t, std::uint32_t surface) {
      room = gather_world_triangle(out, min, max, t, surface);
      return room;
    });
    if (!room) return out;
  }
  return out;
}

void GroundContactWorkLists::push_pair(const GroundContactEntry& a, const GroundContactEntry& b) {
  if (pairs_.size() >= kPairCapacity) return;
  if (b.body_id < a.body_id) {
    pairs_.push_back({b, a});
  } else {
    pairs_.push_back({a, b});
  }
}

void GroundContactWorkLists::push_body(const GroundContactEntry& body) {
  if (bodies_.size() < kBodyCapacity) bodies_.push_back(body);
}

}  // namespace tarvo2::core::physics::collision
