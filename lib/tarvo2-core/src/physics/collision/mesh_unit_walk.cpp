#include "lib/tarvo2-core/src/physics/collision/mesh_unit_walk.hpp"

#include "lib/tarvo2-formats/src/collision/cluster_decode.hpp"

namespace tarvo2::core::physics::collision {

namespace {
using E = fcol::CollisionObjectError;
}  // namespace

fcol::CollisionResult<fcol::Bytes> cluster_unit_stream(const fcol::CollisionCluster& cluster) {
  const std::uint64_t start = fcol::kClusterHeaderSize + 16ull * (cluster.unit_word & 0xFFFFu);
  const std::uint64_t end = start + (cluster.unit_word >> 16);
  if (end > cluster.size) return base::Err(E{E::RangeOutsideObject{start, end, cluster.size}});
  return cluster.bytes.subspan(static_cast<std::size_t>(start),
                               static_cast<std::size_t>(end - start));
}

MeshUnitWalker::MeshUnitWalker(const ClusteredMeshData& mesh)
    : mesh_(mesh),
      view_(fcol::collision_object_view(mesh.header, mesh.bytes)),
      width_(fcol::unit_reference_width(mesh.header.maximum_cluster_count)) {}

fcol::CollisionResult<void> MeshUnitWalker::select_cluster(std::uint32_t index) {
  if (index_ == index) return base::Ok{};
  index_.reset();
  current_ = TARVO2_TRY(fcol::collision_cluster(view_, mesh_.bytes, index));
  stream_ = TARVO2_TRY(cluster_unit_stream(current_));
  index_ = index;
  return base::Ok{};
}

fcol::CollisionResult<NativeUnit> MeshUnitWalker::decode_at(std::uint32_t offset) {
  if (offset >= stream_.size()) {
    return base::Err(E{E::EncodedUnitRangeOutsideCluster{current_.index, offset, offset + 1ull,
                                                         stream_.size()}});
  }
  return fcol::decode_unit(stream_.subspan(offset), offset, mesh_.header);
}

}  // namespace tarvo2::core::physics::collision
