#pragma once

// The sequel mode's host meshes as collision-geometry library triangle
// meshes, converted once per (owner, mesh index) and kept in a cache.
//
// Cache keys name an owner by its stable id and generation, never by its
// address: a freed owner's memory can be reused by a new owner, which must
// not be served the old owner's meshes.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::core::physics::collision::host_shapes {

// A triangle record of a decoded collision mesh: 64 bytes, the three
// vertices' x, y, z floats at bytes 16 to 52.
using DecodedTriangleRecord = std::array<uint8_t, 64>;
using DecodedCollisionMesh = std::vector<DecodedTriangleRecord>;

struct HostOwnerId {
  uint64_t id;
  uint32_t generation;
  bool operator==(const HostOwnerId&) const = default;
};

// An aggregate owner with its decoded meshes already found (in the owner
// itself or in the record it links to, as its kind says).
struct HostAggregateOwner {
  uint8_t kind;
  HostOwnerId id;
  std::vector<DecodedCollisionMesh> meshes;
};

struct RayHit {
  float fraction;  // along the ray, 0 at its start
  int triangle;
};

// A library triangle mesh; its library objects stay behind this type.
class HostCollisionMesh {
 public:
  // Fails with the library's text when the lists are unusable.
  static base::Result<std::shared_ptr<const HostCollisionMesh>, std::string> build(
      std::vector<float> vertices, std::vector<int32_t> indices);
  ~HostCollisionMesh();
  HostCollisionMesh(const HostCollisionMesh&) = delete;
  HostCollisionMesh& operator=(const HostCollisionMesh&) = delete;

  std::size_t triangle_count() const;
  // The nearest hit of the segment from `from` to `to`, asked of the library.
  std::optional<RayHit> cast_ray(const std::array<float, 3>& from,
                                 const std::array<float, 3>& to) const;

 private:
  struct Library;
  explicit HostCollisionMesh(std::unique_ptr<Library> library);
  std::unique_ptr<Library> library_;
};

using HostMeshHandle = std::shared_ptr<const HostCollisionMesh>;

class HostMeshCache {
 public:
  struct Entry {
    uint8_t owner_kind;
    HostOwnerId owner;
    uint32_t mesh_index;
    HostMeshHandle mesh;
    uint64_t stamp;
  };

  void set_stamp(uint64_t stamp) { stamp_ = stamp; }
  uint64_t stamp() const { return stamp_; }
  const std::vector<Entry>& entries() const { return entries_; }
  // Drops the entries last used before `stamp`.
  void remove_stale(uint64_t stamp);

 private:
  friend base::Result<HostMeshHandle, std::string> host_collision_trimesh(
      HostMeshCache&, uint8_t, std::shared_ptr<const HostAggregateOwner>, uint32_t);
  std::vector<Entry> entries_;
  uint64_t stamp_ = 0;
};

// The cached mesh of (owner kind, owner, mesh index), re-stamped, or a new
// conversion added to the cache. The owner reference is released before
// returning, on every path.
base::Result<HostMeshHandle, std::string> host_collision_trimesh(
    HostMeshCache& cache, uint8_t owner_kind, std::shared_ptr<const HostAggregateOwner> owner,
    uint32_t mesh_index);

}  // namespace tarvo2::core::physics::collision::host_shapes
