#include "lib/tarvo2-core/src/diagnostics/env_switches.hpp"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tarvo2::core::diagnostics {
namespace {

TEST(SwitchNames, CompareWithoutSpacesAndAsciiCase) {
  EXPECT_EQ(remove_spaces(" a b\tc "), "ab\tc");
  EXPECT_TRUE(names_match("after rain", "After Rain"));
  EXPECT_TRUE(names_match("AFTER   RAIN", "After Rain"));
  EXPECT_TRUE(names_match("AfterRain", "After Rain"));
  EXPECT_FALSE(names_match("After_Rain", "After Rain"));
  EXPECT_FALSE(names_match("After\tRain", "After Rain"));
}

TEST(PhysicsSwitch, ModeWithOptionalDifficulty) {
  using D = Difficulty;
  struct Case {
    std::string text;
    std::optional<PhysicsChoice> choice;
  };
  const Case cases[] = {
      {"Tarvo 2", PhysicsChoice{PhysicsMode::kTarvo2, {}}},
      {"tarvo3:hard core", PhysicsChoice{PhysicsMode::kTarvo3, D::kHardcore}},
      {"TARVO 3:MOTORIZED", PhysicsChoice{PhysicsMode::kTarvo3, D::kMotorized}},
      {"Tarvo 2:", PhysicsChoice{PhysicsMode::kTarvo2, {}}},
      {"Tarvo2:unknown", PhysicsChoice{PhysicsMode::kTarvo2, {}}},
      {"tarvo2:easy:x", PhysicsChoice{PhysicsMode::kTarvo2, {}}},
      {"Tarvo 4", std::nullopt},
      {":Easy", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_physics_choice(c.text), c.choice) << c.text;
}

TEST(WeatherSwitch, KindWithOptionalStartStep) {
  using W = WeatherKind;
  struct Case {
    std::string text;
    std::optional<WeatherChoice> choice;
  };
  const Case cases[] = {
      {"after rain", WeatherChoice{W::kAfterRain, 0}},
      {"Storm@12", WeatherChoice{W::kStorm, 12}},
      {"drizzle@+3", WeatherChoice{W::kDrizzle, 3}},
      {"Storm@", std::nullopt},
      {"Storm@-1", std::nullopt},
      {"Storm@4294967296", std::nullopt},
      {"Snow", std::nullopt},
      {"Snow@1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_weather_choice(c.text), c.choice) << c.text;
}

TEST(PinSwitch, TwoNumbersAroundTheFirstColon) {
  EXPECT_EQ(parse_pin_pair("3:9"), (PinPair{3, 9}));
  EXPECT_EQ(parse_pin_pair("+3:+9"), (PinPair{3, 9}));
  EXPECT_EQ(parse_pin_pair("3"), std::nullopt);
  EXPECT_EQ(parse_pin_pair("3:"), std::nullopt);
  EXPECT_EQ(parse_pin_pair(":9"), std::nullopt);
  EXPECT_EQ(parse_pin_pair("3:9:1"), std::nullopt);
}

TEST(AuditWindowSwitch, RejectsMalformedValuesWithTheirReason) {
  struct Case {
    std::string raw;
    std::optional<AuditTickWindow> window;
    std::string error;
  };
  const Case cases[] = {
      {"5:5", AuditTickWindow{5, 5}, ""},
      {"+0:18446744073709551615", AuditTickWindow{0, 18446744073709551615ull}, ""},
      {"\xff:1", {}, "Audit tick window must be UTF-8 start:end"},
      {"5-9", {}, "Audit tick window must be start:end"},
      {"x:9", {}, "Invalid audit start tick"},
      {"5:", {}, "Invalid audit end tick"},
      {"5:1:2", {}, "Invalid audit end tick"},
      {"9:5", {}, "Audit tick window is reversed"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_audit_window(c.raw);
    if (c.window) {
      ASSERT_TRUE(parsed) << c.raw;
      EXPECT_EQ(*parsed, *c.window);
    } else {
      ASSERT_FALSE(parsed) << c.raw;
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

TEST(TurnBailSwitch, DecimalFloatsAndTheNamedValues) {
  struct Case {
    std::string text;
    std::optional<float> value;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"1.5", 1.5f},
      {"-2", -2.0f},
      {"+.5", 0.5f},
      {"5.", 5.0f},
      {"1e3", 1e3f},
      {"2.5E-1", 0.25f},
      {"inf", inf},
      {"-Infinity", -inf},
      {"1e39", inf},
      {"1e-50", 0.0f},
      {"0.1", 0.1f},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"1e", std::nullopt},
      {"1.5 ", std::nullopt},
      {"0x10", std::nullopt},
      {"nan(1)", std::nullopt},
      {"--1", std::nullopt},
      {"1-2", std::nullopt},
      {"in f", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_turn_bail_limit(c.text);
    ASSERT_EQ(parsed.has_value(), c.value.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(*parsed), std::bit_cast<std::uint32_t>(*c.value))
          << c.text;
    }
  }
  const auto nan = parse_turn_bail_limit("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(LivingWorldCountSwitch, PeriodMustBeAboveZero) {
  EXPECT_EQ(parse_living_world_count_period("0"), std::nullopt);
  EXPECT_EQ(parse_living_world_count_period("60"), 60u);
  EXPECT_EQ(parse_living_world_count_period("-1"), std::nullopt);
}

// The cells read the real environment once; each process runs one test, so
// these variables are read here for the first time.
TEST(SwitchCells, ReadTheEnvironmentOnceAtFirstUse) {
  ::setenv("TARVO2_TRACE_PEDESTRIANS", "", 1);
  ::setenv("TARVO2_TRACE_SCORING", "yes", 1);
  ::setenv("TARVO2_TRACE_TARVO3", "1", 1);
  ::setenv("TARVO2_DIAGNOSTIC_VBR_PAIR", "Linear", 1);
  ::setenv("TARVO2_TRACE_LIVING_WORLD_COUNTS", "0", 1);
  ::setenv("TARVO2_LEAN_TRACE", "", 1);
  ::unsetenv("TARVO2_TRACE_SELECTED_STATES");
  ::unsetenv("TARVO2_DIAGNOSTIC_SPAWN_LOCATION");
  ::setenv("TARVO3_AUDIT_OFFBOARD_TICKS", "9:5", 1);

  EXPECT_TRUE(presence_switch(PresenceSwitch::kTracePedestrians));
  EXPECT_FALSE(trace_scoring());
  EXPECT_TRUE(trace_tarvo3());
  EXPECT_FALSE(diagnostic_vbr_pair_linear());
  EXPECT_EQ(trace_living_world_counts(), std::nullopt);
  EXPECT_TRUE(trace_selected_states());
  EXPECT_EQ(diagnostic_spawn_location(), kDefaultSpawnLocation);
  testing::internal::CaptureStderr();
  EXPECT_EQ(audit_offboard_ticks(), std::nullopt);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Audit tick window is reversed"),
            std::string::npos);

  // Later changes are never seen.
  ::unsetenv("TARVO2_TRACE_PEDESTRIANS");
  ::setenv("TARVO2_TRACE_SCORING", "1", 1);
  ::setenv("TARVO2_DIAGNOSTIC_SPAWN_LOCATION", "F_Elsewhere", 1);
  EXPECT_TRUE(presence_switch(PresenceSwitch::kTracePedestrians));
  EXPECT_FALSE(trace_scoring());
  EXPECT_EQ(diagnostic_spawn_location(), kDefaultSpawnLocation);
  EXPECT_EQ(variable_name(PresenceSwitch::kTraceVehicles), "TARVO2_TRACE_VEHICLES");
}

}  // namespace
}  // namespace tarvo2::core::diagnostics
