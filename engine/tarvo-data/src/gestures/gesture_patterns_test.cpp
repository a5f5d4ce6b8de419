#include "engine/tarvo-data/src/gestures/gesture_patterns.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarvo::data::gestures {
namespace {

TEST(GesturePatterns, ReadsPatternsWithTolerances) {
  const auto parsed = parse_gesture_patterns(
      "// stick patterns\r\n"
      "global_tolerance_dist 0.25\n"
      "global_tolerance_time 0.1   // not kept\n"
      "pattern flick\n"
      "coord 0 0\n"
      "coord 0 -1\n"
      "\n"
      "tolerance_dist 2\n"
      "pattern roll\r\n"
      "  coord .5 +1\n"
      "coord 1e0 -0.5");
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[0], (GesturePattern{"flick", {{0.0f, 0.0f}, {0.0f, -1.0f}}, 4.0f}));
  EXPECT_EQ((*parsed)[1], (GesturePattern{"roll", {{0.5f, 1.0f}, {1.0f, -0.5f}}, 0.0625f}));
  EXPECT_TRUE(parse_gesture_patterns("// nothing\n\n").value().empty());
}

TEST(GesturePatterns, DirectiveFailures) {
  const std::string head = "global_tolerance_dist 1\npattern p\n";
  const std::pair<std::string, std::string> cases[] = {
      {head + "coord 1\n", "invalid PAT directive at line 3: coord 1"},
      {head + "coord 1 nan // x\r\n", "invalid PAT directive at line 3: coord 1 nan // x"},
      {head + "coord 1 inf\n", "invalid PAT directive at line 3: coord 1 inf"},
      {head + "tolerance_speed 1\n", "invalid PAT directive at line 3: tolerance_speed 1"},
      {head + "coord 1 1x\n", "invalid PAT directive at line 3: coord 1 1x"},
      {"global_tolerance_dist 1\ncoord 0 0\n", "invalid PAT directive at line 2: coord 0 0"},
      {"pattern p\n", "PAT lacks global_tolerance_dist"},
      {head + "coord 0 0\n", "invalid native gesture pattern p"},
      {"global_tolerance_dist 1e20\npattern big\ncoord 0 0\ncoord 1 1\n",
       "invalid native gesture pattern big"},
  };
  for (const auto& [text, message] : cases) {
    const auto parsed = parse_gesture_patterns(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), message);
  }
}

TEST(GesturePatterns, BuilderChecks) {
  std::vector<GesturePattern> patterns{{"ok", {{0, 0}, {1, 1}}, -0.0f}};
  EXPECT_TRUE(check_native_gesture_patterns(patterns));
  patterns[0].points.resize(16);
  EXPECT_EQ(check_native_gesture_patterns(patterns).error(), "invalid native gesture pattern ok");
}

TEST(GesturePatterns, LoadNamesThePath) {
  EXPECT_THAT(load_gesture_patterns("/nonexistent/skater.pat").error(),
              ::testing::StartsWith("/nonexistent/skater.pat: "));
}

}  // namespace
}  // namespace tarvo::data::gestures
