#pragma once

// The units of a KD leaf of a clustered mesh, read straight from the mesh's
// encoded clusters: a leaf names its first unit by a packed reference
// (cluster index above, unit offset below 16 or 20 bits) and a unit count;
// the run continues through the cluster's unit stream and on into the
// following clusters. The cluster in use is kept across leaves.

#include <cstdint>
#include <optional>
#include <utility>

#include "lib/tarvo2-core/src/physics/collision/simulation_assembly_ground_triangle_topology.hpp"
#include "lib/tarvo2-formats/src/collision/collision_object.hpp"
#include "lib/tarvo2-formats/src/collision/collision_object_access.hpp"
#include "lib/tarvo2-formats/src/collision/kd_tree_query.hpp"

namespace tarvo2::core::physics::collision {

namespace fcol = formats::collision;

// One clustered mesh as the queries read it: its bytes and decoded header.
struct ClusteredMeshData {
  fcol::Bytes bytes;
  fcol::ClusteredMeshHeader header;
};

class MeshUnitWalker {
 public:
  explicit MeshUnitWalker(const ClusteredMeshData& mesh);

  // Calls visit(cluster_index, cluster, unit) for each unit of the leaf in
  // order; visit returns false to stop the walk. Gives whether the walk ran
  // to the end of the leaf, or the first read failure.
  template <typename Visit>
  fcol::CollisionResult<bool> walk(const fcol::KdLeafRun& leaf, Visit&& visit) {
    auto [cluster, offset] = fcol::split_unit_reference(leaf.first, width_);
    for (std::uint32_t n = 0; n < leaf.count; ++n) {
      TARVO2_TRY(select_cluster(cluster));
      auto unit = TARVO2_TRY(decode_at(offset));
      if (!visit(std::uint64_t{cluster}, current_, unit)) return false;
      offset += static_cast<std::uint32_t>(unit.encoded_size);
      if (offset >= stream_.size()) {
        ++cluster;
        offset = 0;
      }
    }
    return true;
  }

  const fcol::CollisionCluster& cluster() const { return current_; }

 private:
  fcol::CollisionResult<void> select_cluster(std::uint32_t index);
  fcol::CollisionResult<NativeUnit> decode_at(std::uint32_t offset);

  const ClusteredMeshData& mesh_;
  fcol::CollisionObjectView view_;
  unsigned width_;
  std::optional<std::uint32_t> index_;
  fcol::CollisionCluster current_;
  fcol::Bytes stream_;
};

// The unit stream of an encoded cluster: its unit data, located by the
// cluster header's start (in 16-byte blocks after the header) and size.
fcol::CollisionResult<fcol::Bytes> cluster_unit_stream(const fcol::CollisionCluster& cluster);

}  // namespace tarvo2::core::physics::collision
