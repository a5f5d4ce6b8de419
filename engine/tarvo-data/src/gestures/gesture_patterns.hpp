#pragma once

// Stick gesture pattern files of the sequel's data (".pat" in
// "private/stock/data/joystick"): named polylines of stick positions, each
// with a squared distance tolerance. A line holds one directive; "//" starts
// a comment. The patterns are checked the way the engine's gesture set builder
// requires (2 to 15 finite points, a finite tolerance not below zero), so that
// a file that reads here also builds a recogniser.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo::data::gestures {

struct GesturePattern {
  std::string name;
  std::vector<std::pair<float, float>> points;
  float tolerance = 0;  // a squared distance
  bool operator==(const GesturePattern&) const = default;
};

inline constexpr std::size_t kMinGesturePoints = 2;
inline constexpr std::size_t kMaxGesturePoints = 15;

tarvo2::base::Result<std::vector<GesturePattern>, std::string> parse_gesture_patterns(
    std::string_view text);

// Reads the file through the engine asset read; failures read "{path}: ...".
tarvo2::base::Result<std::vector<GesturePattern>, std::string> load_gesture_patterns(
    std::string_view path);

// "invalid native gesture pattern {name}" for the first pattern the gesture
// set builder would refuse.
tarvo2::base::Result<void, std::string> check_native_gesture_patterns(
    const std::vector<GesturePattern>& patterns);

}  // namespace tarvo::data::gestures
