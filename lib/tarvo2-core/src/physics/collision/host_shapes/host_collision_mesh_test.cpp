#include "lib/tarvo2-core/src/physics/collision/host_shapes/host_collision_mesh.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace tarvo2::core::physics::collision::host_shapes {
namespace {

DecodedTriangleRecord triangle(std::array<float, 9> corners) {
  DecodedTriangleRecord r{};
  r.fill(0xEE);  // bytes outside the vertices are not read
  std::memcpy(r.data() + 16, corners.data(), sizeof(corners));
  return r;
}

// A 2 x 2 floor at height 1 and a wall at x = 5.
std::shared_ptr<HostAggregateOwner> owner(uint64_t id, uint32_t generation) {
  auto o = std::make_shared<HostAggregateOwner>();
  o->kind = 0;
  o->id = {id, generation};
  o->meshes.push_back(
      {triangle({-1, 1, -1, -1, 1, 1, 1, 1, 1}), triangle({-1, 1, -1, 1, 1, 1, 1, 1, -1})});
  o->meshes.push_back({triangle({5, 0, -1, 5, 0, 1, 5, 2, 0})});
  o->meshes.push_back({});
  return o;
}

TEST(HostCollisionMesh, LibraryMeshAnswersRaysAtTheRecordedVertices) {
  HostMeshCache cache;
  auto mesh = host_collision_trimesh(cache, 0, owner(1, 1), 0);
  ASSERT_TRUE(mesh.ok()) << mesh.error();
  EXPECT_EQ((*mesh)->triangle_count(), 2u);
  const auto down = (*mesh)->cast_ray({0.5f, 3, 0.25f}, {0.5f, -1, 0.25f});
  ASSERT_TRUE(down.has_value());
  EXPECT_FLOAT_EQ(down->fraction, 0.5f);
  EXPECT_FALSE((*mesh)->cast_ray({3, 3, 0}, {3, -1, 0}).has_value());

  auto wall = host_collision_trimesh(cache, 0, owner(1, 1), 1);
  ASSERT_TRUE(wall.ok());
  const auto across = (*wall)->cast_ray({0, 0.5f, 0}, {10, 0.5f, 0});
  ASSERT_TRUE(across.has_value());
  EXPECT_FLOAT_EQ(across->fraction, 0.5f);
}

TEST(HostCollisionMesh, CacheIsKeyedByKindOwnerGenerationAndIndex) {
  HostMeshCache cache;
  cache.set_stamp(10);
  auto first = host_collision_trimesh(cache, 0, owner(7, 1), 0);
  ASSERT_TRUE(first.ok());
  cache.set_stamp(11);
  auto again = host_collision_trimesh(cache, 0, owner(7, 1), 0);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->get(), first->get());
  ASSERT_EQ(cache.entries().size(), 1u);
  EXPECT_EQ(cache.entries()[0].stamp, 11u);

  // Another index, another kind, or a new owner under a reused id: converted anew.
  for (auto [kind, generation, index] : {std::tuple{0, 1u, 1u}, {1, 1u, 0u}, {0, 2u, 0u}}) {
    auto other =
        host_collision_trimesh(cache, static_cast<uint8_t>(kind), owner(7, generation), index);
    ASSERT_TRUE(other.ok());
    EXPECT_NE(other->get(), first->get());
  }
  EXPECT_EQ(cache.entries().size(), 4u);
  cache.remove_stale(11);
  EXPECT_EQ(cache.entries().size(), 4u);
  cache.set_stamp(12);
  (void)host_collision_trimesh(cache, 0, owner(7, 1), 0);
  cache.remove_stale(12);
  ASSERT_EQ(cache.entries().size(), 1u);
  EXPECT_EQ(cache.entries()[0].mesh.get(), first->get());
}

TEST(HostCollisionMesh, FailuresCacheNothingAndReleaseTheOwner) {
  HostMeshCache cache;
  auto o = owner(3, 1);
  struct Case {
    uint32_t index;
    const char* text;
  };
  for (const Case& c : {Case{3, "Missing host collision mesh"},
                        Case{2, "Host aggregate has no decoded collision triangles"}}) {
    auto r = host_collision_trimesh(cache, 0, o, c.index);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.text);
  }
  EXPECT_TRUE(cache.entries().empty());
  ASSERT_TRUE(host_collision_trimesh(cache, 0, o, 0).ok());
  EXPECT_EQ(o.use_count(), 1);

  auto bad = HostCollisionMesh::build({0, 0, 0}, {0, 0, 1});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "index outside the vertex list");
}

}  // namespace
}  // namespace tarvo2::core::physics::collision::host_shapes
