#include "apps/tarvo2-pc/src/command_line.hpp"

#include <gtest/gtest.h>

namespace tarvo2::app {
namespace {

Arguments args(std::initializer_list<const char*> rest) {
  Arguments arguments{"/opt/tarvo2/tarvo2-pc"};
  arguments.insert(arguments.end(), rest.begin(), rest.end());
  return arguments;
}

TEST(ChooseMode, TestsTheOptionsInTheirFixedOrder) {
  struct Case {
    Arguments arguments;
    Mode mode;
  };
  const Case cases[] = {
      {args({}), Mode::kGameDialog},
      {args({"--changelog"}), Mode::kGameDialog},
      {args({"--changelog", "--changelog"}), Mode::kGameDialog},
      {args({"--changelog", "--live-skating"}), Mode::kGameConsole},
      {args({"--live-skating", "--update"}), Mode::kUpdate},
      {args({"--server", ":1", "--update"}), Mode::kUpdate},
      {args({"--live-skating", "--server"}), Mode::kServer},
      {args({"--quiet"}), Mode::kUsage},
      {args({"--changelog", "--quiet"}), Mode::kUsage},
      {args({"--check-data", "--material-census"}), Mode::kMaterialCensus},
      {args({"--check-data", "--render-inspection"}), Mode::kRenderInspection},
      {args({"--check-data", "--probe-archives"}), Mode::kCheckData},
      {args({"--probe-world-stream", "--probe-archives"}), Mode::kWorldStreamProbe},
      {args({"--probe-jexs-park-resident"}), Mode::kWorldStreamProbe},
      {args({"--probe-archives"}), Mode::kDataCheck},
      {args({"--inventory-voq-pres"}), Mode::kDataCheck},
      {args({"--CHECK-DATA"}), Mode::kUsage},
      {args({"--check-data=1"}), Mode::kUsage},
      {args({"--check"}), Mode::kUsage},
      // Element 0 takes part in the option tests, though never in the
      // changelog test.
      {Arguments{"--check-data", "x"}, Mode::kCheckData},
      {Arguments{"--update"}, Mode::kUpdate},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.arguments) label += a + " ";
    EXPECT_EQ(choose_mode(c.arguments).mode, c.mode) << label;
  }
}

TEST(ChooseMode, ServerValueStopsAtTheNextOption) {
  EXPECT_EQ(choose_mode(args({"--server", "1.2.3.4:5"})).server_value, "1.2.3.4:5");
  EXPECT_EQ(choose_mode(args({"--server"})).server_value, std::nullopt);
  EXPECT_EQ(choose_mode(args({"--server", "--quiet"})).server_value, std::nullopt);
  EXPECT_EQ(choose_mode(args({"--server", "", "--server", "x"})).server_value, "");
}

TEST(ChooseMode, DataCheckFlagsFollowTheirOptions) {
  const auto resident = choose_mode(args({"--inventory-voq-sim-resident"})).data_check;
  EXPECT_EQ(resident, (DataCheckModes{true, true, false, false, false, false}));
  const auto sim = choose_mode(args({"--inventory-voq-sim"})).data_check;
  EXPECT_EQ(sim, (DataCheckModes{true, false, false, false, false, false}));
  const auto all = choose_mode(args({"--inventory-voq-sim-kd-line", "--inventory-voq-pres",
                                     "--inventory-render-assets", "--probe-archives"}))
                       .data_check;
  EXPECT_EQ(all, (DataCheckModes{false, false, true, true, true, true}));
  EXPECT_TRUE(choose_mode(args({"--probe-jexs-park-resident"})).probe_jexs_park_resident);
  EXPECT_FALSE(choose_mode(args({"--probe-world-stream"})).probe_jexs_park_resident);
}

TEST(QuietFlag, DialogLaunchIsQuietUnlessTracingAndConsoleOnlyOnRequest) {
  EXPECT_TRUE(trace_variable_present({"HOME", "TARVO2_TRACE_VEHICLES"}));
  EXPECT_TRUE(trace_variable_present({"TARVO2_TRACE"}));
  EXPECT_FALSE(trace_variable_present({"TARVO2_TRAC", "TARVO2_LOG_ELAPSED", "X_TARVO2_TRACE"}));

  struct Case {
    bool dialog;
    bool trace;
    Arguments arguments;
    bool quiet;
  };
  const Case cases[] = {
      {true, false, args({}), true},
      {true, true, args({}), false},
      {false, false, args({"--live-skating"}), false},
      {false, false, args({"--live-skating", "--quiet"}), true},
      {false, true, args({"--live-skating", "--quiet"}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(game_quiet_flag(c.dialog, c.trace, c.arguments), c.quiet)
        << c.dialog << c.trace << c.arguments.size();
  }
}

}  // namespace
}  // namespace tarvo2::app
