#include "lib/tarvo2-core/src/physics/collision/current_collection_lookup.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarvo2::core::physics::collision {
namespace {

struct Collection {
  int value;
};
struct Entry {
  std::shared_ptr<const Collection> collection;
  int tag;
};

TEST(CurrentCollectionLookup, MatchesByIdentityOnlyWhileBound) {
  auto current = std::make_shared<const Collection>(Collection{1});
  auto twin = std::make_shared<const Collection>(Collection{1});  // equal contents
  const std::vector<Entry> entries{{twin, 0}, {current, 1}, {current, 2}};
  const Entry* found =
      find_current_collection_entry(kSceneBound, current, std::span<const Entry>(entries));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->tag, 1);
  for (uint32_t state : {0u, 2u}) {
    EXPECT_EQ(find_current_collection_entry(state, current, std::span<const Entry>(entries)),
              nullptr);
  }
  auto stranger = std::make_shared<const Collection>(Collection{1});
  EXPECT_EQ(find_current_collection_entry(kSceneBound, stranger, std::span<const Entry>(entries)),
            nullptr);
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
