#include "lib/tarvo2-core/src/physics/collision/step_selector_geometry.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace tarvo2::core::physics::collision {
namespace {

using math::Vector4;

constexpr float kTestRadius = 0.2f;
constexpr float kStepRadius = 0.08f;
constexpr float kWalkableY = 0.8f;
// Distances from a vertical wall: clearance, plus the extra gap on the side
// the wall faces.
constexpr float kFacingClearance = 1.01f * kStepRadius + 0.1f;

class FakeTuning : public TuningReader {
 public:
  base::Result<float, TuningReadError> read_float(uint16_t number) const override {
    ++reads;
    if (failing == number)
      return base::Err(TuningReadError{number, "input cvar owner lock poisoned"});
    return floats.at(number);
  }
  base::Result<bool, TuningReadError> read_bool(uint16_t number) const override {
    ++reads;
    if (failing == number)
      return base::Err(TuningReadError{number, "input cvar owner lock poisoned"});
    return display_bad_triangles;
  }

  std::map<uint16_t, float> floats{{kTuningVertMinYTriangleNormal, 0.3f},
                                   {kTuningAdditionalGapFromVertTri, 0.1f},
                                   {kTuningGeomAnalyzerMinBadY, -0.01f}};
  bool display_bad_triangles = false;
  std::optional<uint16_t> failing;
  mutable int reads = 0;
};

Vector4 at(float x, float y, float z) {
  return Vector4{x, y, z, 0.0f};
}

// World triangles built the way the box query would hand them over.
struct Scene {
  std::vector<StepTriangleVertices> triangles;

  // A level floor at height y over [x0, x1] x [z0, z1], facing up.
  Scene& floor(float x0, float x1, float z0, float z1, float y, uint32_t surface) {
    triangles.push_back({at(x0, y, z0), at(x0, y, z1), at(x1, y, z1), surface});
    triangles.push_back({at(x0, y, z0), at(x1, y, z1), at(x1, y, z0), surface});
    return *this;
  }
  // A vertical wall in the plane x = `x` from y0 to y1, facing -x or +x.
  Scene& wall(float x, float y0, float y1, bool faces_minus_x, uint32_t surface) {
    const Vector4 a = at(x, y0, -1), b = at(x, y0, 1), c = at(x, y1, -1), d = at(x, y1, 1);
    if (faces_minus_x) {
      triangles.push_back({a, b, c, surface});
      triangles.push_back({c, b, d, surface});
    } else {
      triangles.push_back({a, c, b, surface});
      triangles.push_back({c, d, b, surface});
    }
    return *this;
  }
};

struct Analysis {
  bool found = false;
  StepOut out{};
  StepSelectorGeometry geometry{};
};

Analysis analyze(const Scene& scene, Vector4 hit, float maximum_height, FakeTuning& tuning,
                 Vector4 hit_normal = at(0, 1, 0)) {
  Analysis a;
  init_step_selector_geometry(a.geometry, hit, hit_normal, kTestRadius, kStepRadius, kWalkableY,
                              maximum_height);
  for (const auto& t : scene.triangles) {
    EXPECT_TRUE(collect_step_triangle(a.geometry, t, tuning).ok());
  }
  DebugDrawSlot debug("debug draw", std::make_shared<DebugDraw>());
  auto result = analyze_step_geometry(a.geometry, a.out, tuning, debug);
  EXPECT_TRUE(result.ok());
  a.found = result.ok() && *result;
  return a;
}

TEST(StepSelectorGeometry, SortsTrianglesByNormalY) {
  // The third vertex (x2, y2, 0) over the edge (0,0,0)-(0,0,1) gives the
  // normal (-y2, x2, 0) / |..|: 3-4-5 triangles make exact normals.
  struct Case {
    const char* name;
    float x2, y2;
    float min_bad_y;
    int expect;  // 0 walkable, 1 bad, 2 dropped
  };
  const Case cases[] = {
      {"normal y exactly at the threshold", 4, -3, -0.01f, 0},
      {"steep slope", 3, -4, -0.01f, 1},
      {"vertical wall", 0, -1, -0.01f, 1},
      {"overhang", -3, -4, -0.01f, 2},
      {"overhang kept by a lower limit", -3, -4, -0.7f, 1},
      {"degenerate", 0, 0, -0.01f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTuning tuning;
    tuning.floats[kTuningGeomAnalyzerMinBadY] = c.min_bad_y;
    StepSelectorGeometry g{};
    init_step_selector_geometry(g, at(0, 0, 0), at(0, 1, 0), kTestRadius, kStepRadius, kWalkableY,
                                1.0f);
    ASSERT_TRUE(
        collect_step_triangle(g, {at(0, 0, 0), at(0, 0, 1), at(c.x2, c.y2, 0), 7}, tuning).ok());
    EXPECT_EQ(g.walkable_count, c.expect == 0 ? 1u : 0u);
    EXPECT_EQ(g.bad_count, c.expect == 1 ? 1u : 0u);
    EXPECT_EQ(g.triangle_count, c.expect == 2 ? 0u : 1u);
    if (c.expect != 2) {
      EXPECT_EQ(g.triangles[0].surface_id, 7u);
    }
  }
}

TEST(StepSelectorGeometry, KeepsAtMostSixtyFourTriangles) {
  FakeTuning tuning;
  Scene scene;
  for (int i = 0; i < 40; ++i) scene.floor(0, 1, 0, 1, 0, static_cast<uint32_t>(i));
  StepSelectorGeometry g{};
  init_step_selector_geometry(g, at(0, 0, 0), at(0, 1, 0), kTestRadius, kStepRadius, kWalkableY,
                              1.0f);
  for (const auto& t : scene.triangles) ASSERT_TRUE(collect_step_triangle(g, t, tuning).ok());
  EXPECT_EQ(g.triangle_count, 64u);
  EXPECT_EQ(g.walkable_count, 64u);
  EXPECT_EQ(g.walkable[63], 63u);
}

TEST(StepSelectorGeometry, DiscFootprintOverlap) {
  // The footprint (0,0)-(1,0)-(0,1) in x-z; y plays no part.
  const StepTriangle t{at(0, 1, 0), at(0, 5, 0), at(1, -2, 0), at(0, 0, 1), 0};
  struct Case {
    float x, z, radius;
    bool overlaps;
  };
  const Case cases[] = {
      {0.2f, 0.2f, 0.0f, true},    // inside, no radius needed
      {-0.1f, 0.5f, 0.11f, true},  // beside the edge on x = 0
      {-0.1f, 0.5f, 0.09f, false},
      {1.1f, 1.1f, 0.9f, true},  // 0.849 from the long edge
      {1.1f, 1.1f, 0.8f, false},
      {-0.3f, -0.4f, 0.51f, true},  // 0.5 from the corner, beyond both edges
      {-0.3f, -0.4f, 0.49f, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(disc_overlaps_triangle_footprint(c.x, c.z, t, c.radius), c.overlaps)
        << c.x << "," << c.z << " r " << c.radius;
  }
}

TEST(StepSelectorGeometry, FlatGroundKeepsTheHitPoint) {
  FakeTuning tuning;
  const Analysis a = analyze(Scene().floor(-1, 1, -1, 1, 0, 5), at(0.25f, 0, 0.5f), 1.0f, tuning);
  ASSERT_TRUE(a.found);
  EXPECT_FLOAT_EQ(a.out.position.x, 0.25f);
  EXPECT_FLOAT_EQ(a.out.position.y, 0.0f);
  EXPECT_FLOAT_EQ(a.out.position.z, 0.5f);
  EXPECT_FLOAT_EQ(a.out.normal.y, 1.0f);
  EXPECT_EQ(a.out.surface_id, 5u);
}

TEST(StepSelectorGeometry, NothingWalkableReadsNoTuning) {
  FakeTuning tuning;
  Scene scene;
  scene.wall(0, 0, 1, true, 1);
  Analysis a;
  init_step_selector_geometry(a.geometry, at(-0.1f, 0, 0), at(-1, 0, 0), kTestRadius, kStepRadius,
                              kWalkableY, 1.0f);
  for (const auto& t : scene.triangles)
    ASSERT_TRUE(collect_step_triangle(a.geometry, t, tuning).ok());
  tuning.reads = 0;
  DebugDrawSlot debug("debug draw");
  auto result = analyze_step_geometry(a.geometry, a.out, tuning, debug);
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(*result);
  EXPECT_EQ(tuning.reads, 0);
}

TEST(StepSelectorGeometry, StaircaseStepsBackFromTheRiser) {
  // Steps of 0.15 rise and 0.3 run along +x; the hit lands on the first
  // step 0.1 short of the next riser, which faces the walker.
  FakeTuning tuning;
  Scene stairs;
  stairs.floor(-1, 0.3f, -1, 1, 0, 1).wall(0.3f, 0, 0.15f, true, 9);
  stairs.floor(0.3f, 0.6f, -1, 1, 0.15f, 2).wall(0.6f, 0.15f, 0.3f, true, 9);
  stairs.floor(0.6f, 0.9f, -1, 1, 0.3f, 3);
  const Analysis a = analyze(stairs, at(0.5f, 0.15f, 0), 1.0f, tuning);
  ASSERT_TRUE(a.found);
  EXPECT_NEAR(a.out.position.x, 0.6f - kFacingClearance, 1e-6f);
  EXPECT_FLOAT_EQ(a.out.position.y, 0.15f);
  EXPECT_EQ(a.out.surface_id, 2u);
}

TEST(StepSelectorGeometry, KerbPushesTheFootOntoTheRoad) {
  struct Case {
    const char* name;
    float hit_x;
    bool found;
    float x;
  };
  const Case cases[] = {
      // Pushed to the facing clearance, 0.06 from the hit point.
      {"near the kerb", -0.12f, true, -kFacingClearance},
      // A push would end 0.13 from the hit point, beyond the test radius
      // less the step radius: the unpushed foot stays and touches the kerb.
      {"against the kerb", -0.05f, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTuning tuning;
    Scene kerb;
    kerb.floor(-1, 0, -1, 1, 0, 1).wall(0, 0, 0.1f, true, 9).floor(0, 1, -1, 1, 0.1f, 2);
    const Analysis a = analyze(kerb, at(c.hit_x, 0, 0), 1.0f, tuning);
    ASSERT_EQ(a.found, c.found);
    if (c.found) {
      EXPECT_NEAR(a.out.position.x, c.x, 1e-6f);
      EXPECT_EQ(a.out.surface_id, 1u);
    }
  }
}

TEST(StepSelectorGeometry, LedgeAtTheHeightLimitIsNeverChosen) {
  FakeTuning tuning;
  Scene ledge;
  ledge.floor(-1, 1, -1, 1, 0.5f, 4);
  EXPECT_FALSE(analyze(ledge, at(0, 0.5f, 0), 0.5f, tuning).found);
  EXPECT_TRUE(analyze(ledge, at(0, 0.5f, 0), 0.50001f, tuning).found);
}

TEST(StepSelectorGeometry, CorridorPushIsNotUndoneByTheOppositeWall) {
  // Walls at x = 0 (facing +x) and x = 0.3 (facing -x). The first wall
  // pushes the foot to its clearance; the second would push it straight
  // back, which is refused, and the foot is still clear of both.
  FakeTuning tuning;
  Scene corridor;
  corridor.floor(-1, 1, -1, 1, 0, 1).wall(0, 0, 1, false, 8).wall(0.3f, 0, 1, true, 9);
  const Analysis a = analyze(corridor, at(0.1f, 0, 0), 1.0f, tuning);
  ASSERT_TRUE(a.found);
  EXPECT_NEAR(a.out.position.x, kFacingClearance, 1e-6f);
  EXPECT_EQ(a.geometry.candidate_count, 1u);
  EXPECT_FLOAT_EQ(a.geometry.candidates[0].push_direction.x, 1.0f);
}

TEST(StepSelectorGeometry, HighestSupportWinsAndTiesKeepTheFirst) {
  FakeTuning tuning;
  Scene overlap;
  overlap.floor(-1, 1, -1, 1, 0.2f, 1).floor(-1, 1, -1, 1, 0.3f, 2).floor(-1, 1, -1, 1, 0.3f, 3);
  const Analysis a = analyze(overlap, at(0.1f, 0, 0.1f), 1.0f, tuning);
  ASSERT_TRUE(a.found);
  EXPECT_FLOAT_EQ(a.out.position.y, 0.3f);
  EXPECT_EQ(a.out.surface_id, 2u);
}

TEST(StepSelectorGeometry, SteepHitDropsCandidatesBehindTheSurface) {
  // The kerb pushes the foot 0.06 to -x of a hit point 0.5 above the road.
  // Struck on a surface facing +x, that foot is behind it and well below.
  Scene kerb;
  kerb.floor(-1, 0, -1, 1, 0, 1).wall(0, 0, 0.1f, true, 9);
  struct Case {
    Vector4 hit_normal;
    bool found;
  };
  for (const Case& c :
       {Case{at(1, 0, 0), false}, Case{at(-1, 0, 0), true}, Case{at(0.7f, 0.7f, 0), true}}) {
    FakeTuning tuning;
    EXPECT_EQ(analyze(kerb, at(-0.12f, 0.5f, 0), 1.0f, tuning, c.hit_normal).found, c.found)
        << c.hit_normal.x;
  }
}

TEST(StepSelectorGeometry, FailuresEndTheAnalysis) {
  Scene kerb;
  kerb.floor(-1, 0, -1, 1, 0, 1).wall(0, 0, 0.1f, true, 9);
  for (uint16_t number : {kTuningAdditionalGapFromVertTri, kTuningVertMinYTriangleNormal,
                          kTuningDisplayBadTriangleInfo}) {
    SCOPED_TRACE(number);
    FakeTuning tuning;
    StepSelectorGeometry g{};
    init_step_selector_geometry(g, at(-0.12f, 0, 0), at(0, 1, 0), kTestRadius, kStepRadius,
                                kWalkableY, 1.0f);
    for (const auto& t : kerb.triangles) ASSERT_TRUE(collect_step_triangle(g, t, tuning).ok());
    tuning.failing = number;
    StepOut out{};
    DebugDrawSlot debug("debug draw");
    auto result = analyze_step_geometry(g, out, tuning, debug);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(std::get<TuningReadError>(result.error()).number, number);
  }

  // The debug display asks for a handle that is not there.
  FakeTuning tuning;
  tuning.display_bad_triangles = true;
  StepSelectorGeometry g{};
  init_step_selector_geometry(g, at(-0.12f, 0, 0), at(0, 1, 0), kTestRadius, kStepRadius,
                              kWalkableY, 1.0f);
  for (const auto& t : kerb.triangles) ASSERT_TRUE(collect_step_triangle(g, t, tuning).ok());
  StepOut out{};
  DebugDrawSlot empty("debug draw");
  auto result = analyze_step_geometry(g, out, tuning, empty);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(std::get<SharedHandleError>(result.error()).message(), "debug draw handle absent");

  FakeTuning bad_read;
  bad_read.failing = kTuningGeomAnalyzerMinBadY;
  StepSelectorGeometry h{};
  init_step_selector_geometry(h, at(0, 0, 0), at(0, 1, 0), kTestRadius, kStepRadius, kWalkableY,
                              1.0f);
  EXPECT_FALSE(collect_step_triangle(h, kerb.triangles[2], bad_read).ok());
  EXPECT_EQ(h.triangle_count, 0u);
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
