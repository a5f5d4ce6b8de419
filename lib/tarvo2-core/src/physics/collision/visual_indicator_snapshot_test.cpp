#include "lib/tarvo2-core/src/physics/collision/visual_indicator_snapshot.hpp"

#include <gtest/gtest.h>

namespace tarvo2::core::physics::collision {
namespace {

IndicatorRecord record(uint16_t source_id, uint32_t kind = 0, uint32_t index = 0) {
  IndicatorRecord r{};
  r.identity[0].fill(0xAA);
  r.identity[1].fill(0xBB);
  r.source_kind = kind;
  r.shared_index = index;
  r.inline_source = {0.5f, source_id};
  for (std::size_t i = 0; i < 3; ++i) {
    r.layers[i].vertices.push_back({float(i), 0, 0});
  }
  r.placement = {math::Vec3{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  r.draw_parameters.fill(7);
  r.shown = 1;
  r.active = 1;
  return r;
}

TEST(VisualIndicatorSnapshot, FillsTheSnapshotInColumnForm) {
  const auto s = snapshot_visual_indicator(record(42), nullptr, 2);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->identity[0][0], 0xBB);
  EXPECT_EQ(s->identity[1][15], 0xAA);
  ASSERT_EQ(s->layers.size(), 2u);
  EXPECT_EQ(s->layers[1].vertices[0].x, 1.0f);
  EXPECT_EQ(s->source_id, 42);
  EXPECT_EQ(s->source_id_wide, 42u);
  const std::array<float, 13> columns{0.5f, 1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12};
  EXPECT_EQ(s->scalar_and_columns, columns);
  EXPECT_EQ(s->draw_parameters[31], 7);
}

TEST(VisualIndicatorSnapshot, LevelIsClampedAndSourcesResolved) {
  EXPECT_EQ(snapshot_visual_indicator(record(1), nullptr, -2)->layers.size(), 0u);
  EXPECT_EQ(snapshot_visual_indicator(record(1), nullptr, 7)->layers.size(), 3u);

  const std::vector<IndicatorSource> shared{{2.0f, 100}, {3.0f, 101}};
  const auto s = snapshot_visual_indicator(record(1, 1, 1), &shared, 0);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->source_id, 101);
  EXPECT_EQ(s->scalar_and_columns[0], 3.0f);
  EXPECT_FALSE(snapshot_visual_indicator(record(1, 1, 2), &shared, 0).has_value());
  EXPECT_FALSE(snapshot_visual_indicator(record(1, 1, 0), nullptr, 0).has_value());
  EXPECT_FALSE(snapshot_visual_indicator(record(1, 2, 0), &shared, 0).has_value());
}

TEST(VisualIndicatorSnapshot, WalkSkipsHiddenInactiveAndUnresolvedRecords) {
  std::vector<IndicatorRecord> first{record(1), record(2), record(3, 1, 9)};
  first[0].shown = 2;
  first[1].active = 0;
  std::vector<IndicatorRecord> second{record(4), record(5)};
  const std::vector<IndicatorSource> shared{{1.0f, 50}};
  IndicatorCursor cursor{first, second};
  std::vector<uint16_t> ids;
  while (auto s = next_visual_indicator_snapshot(cursor, &shared, 1)) ids.push_back(s->source_id);
  EXPECT_EQ(ids, (std::vector<uint16_t>{4, 5}));
  EXPECT_FALSE(next_visual_indicator_snapshot(cursor, &shared, 1).has_value());
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
