#include "lib/tarvo2-core/src/physics/collision/host_shapes/host_collision_mesh.hpp"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cstring>
#include <limits>

namespace tarvo2::core::physics::collision::host_shapes {

// The library keeps pointers into the vertex and index lists, so they live
// beside it.
struct HostCollisionMesh::Library {
  std::vector<float> vertices;
  std::vector<int32_t> indices;
  std::unique_ptr<btTriangleIndexVertexArray> arrays;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
};

HostCollisionMesh::HostCollisionMesh(std::unique_ptr<Library> library)
    : library_(std::move(library)) {}
HostCollisionMesh::~HostCollisionMesh() = default;

base::Result<HostMeshHandle, std::string> HostCollisionMesh::build(std::vector<float> vertices,
                                                                   std::vector<int32_t> indices) {
  if (indices.empty() || indices.size() % 3 != 0) {
    return base::Err(std::string("index list is not a whole number of triangles"));
  }
  if (vertices.size() % 3 != 0 ||
      vertices.size() / 3 > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      indices.size() / 3 > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return base::Err(std::string("vertex or triangle count beyond the library's limit"));
  }
  const auto vertex_count = static_cast<int32_t>(vertices.size() / 3);
  for (int32_t i : indices) {
    if (i < 0 || i >= vertex_count) return base::Err(std::string("index outside the vertex list"));
  }
  auto lib = std::make_unique<Library>();
  lib->vertices = std::move(vertices);
  lib->indices = std::move(indices);
  lib->arrays = std::make_unique<btTriangleIndexVertexArray>(
      static_cast<int>(lib->indices.size() / 3), lib->indices.data(),
      static_cast<int>(3 * sizeof(int32_t)), static_cast<int>(vertex_count), lib->vertices.data(),
      static_cast<int>(3 * sizeof(float)));
  lib->shape = std::make_unique<btBvhTriangleMeshShape>(lib->arrays.get(), true);
  return HostMeshHandle(new HostCollisionMesh(std::move(lib)));
}

std::size_t HostCollisionMesh::triangle_count() const {
  return library_->indices.size() / 3;
}

std::optional<RayHit> HostCollisionMesh::cast_ray(const std::array<float, 3>& from,
                                                  const std::array<float, 3>& to) const {
  struct Nearest : btTriangleRaycastCallback {
    using btTriangleRaycastCallback::btTriangleRaycastCallback;
    btScalar reportHit(const btVector3&, btScalar fraction, int, int triangle) override {
      if (!hit || fraction < hit->fraction) hit = RayHit{fraction, triangle};
      return fraction;  // later hits must be nearer
    }
    std::optional<RayHit> hit;
  };
  const btVector3 a(from[0], from[1], from[2]);
  const btVector3 b(to[0], to[1], to[2]);
  Nearest callback(a, b);
  library_->shape->performRaycast(&callback, a, b);
  return callback.hit;
}

void HostMeshCache::remove_stale(uint64_t stamp) {
  std::erase_if(entries_, [stamp](const Entry& e) { return e.stamp < stamp; });
}

base::Result<HostMeshHandle, std::string> host_collision_trimesh(
    HostMeshCache& cache, uint8_t owner_kind, std::shared_ptr<const HostAggregateOwner> owner,
    uint32_t mesh_index) {
  // Taken over from the caller; dropped on return whatever the path.
  const std::shared_ptr<const HostAggregateOwner> held = std::move(owner);
  for (HostMeshCache::Entry& e : cache.entries_) {
    if (e.owner_kind == owner_kind && e.owner == held->id && e.mesh_index == mesh_index) {
      e.stamp = cache.stamp_;
      return e.mesh;
    }
  }
  if (mesh_index >= held->meshes.size())
    return base::Err(std::string("Missing host collision mesh"));
  const DecodedCollisionMesh& mesh = held->meshes[mesh_index];
  if (mesh.empty()) {
    return base::Err(std::string("Host aggregate has no decoded collision triangles"));
  }
  if (mesh.size() > std::numeric_limits<uint32_t>::max() / 3) {
    return base::Err(std::string("Host collision mesh vertex count exceeds 32 bits"));
  }
  std::vector<float> vertices;
  std::vector<int32_t> indices;
  vertices.reserve(9 * mesh.size());
  indices.reserve(3 * mesh.size());
  for (const DecodedTriangleRecord& record : mesh) {
    const auto k = static_cast<int32_t>(vertices.size() / 3);
    std::array<float, 9> corners;
    std::memcpy(corners.data(), record.data() + 16, sizeof(corners));
    vertices.insert(vertices.end(), corners.begin(), corners.end());
    indices.insert(indices.end(), {k, k + 1, k + 2});
  }
  auto built = HostCollisionMesh::build(std::move(vertices), std::move(indices));
  if (!built) return base::Err("Host collision trimesh: " + built.error());
  cache.entries_.push_back(
      HostMeshCache::Entry{owner_kind, held->id, mesh_index, *built, cache.stamp_});
  return *built;
}

}  // namespace tarvo2::core::physics::collision::host_shapes
