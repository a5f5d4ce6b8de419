#include "engine/tarvo-data/src/gestures/gesture_patterns.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>

#include "engine/tarvo-data/src/linked_assets.hpp"

namespace tarvo::data::gestures {

using tarvo2::base::Err;
using tarvo2::base::Ok;

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<std::string_view> split_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// A decimal float ("1", "-0.5", ".5", "2.", "1e-3", one leading sign) that
// is finite as a 32-bit float.
std::optional<float> parse_finite_float(std::string_view token) {
  if (token.size() > 1 && token.front() == '+' && token[1] != '-' && token[1] != '+') {
    token.remove_prefix(1);
  }
  float value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

tarvo2::base::Result<void, std::string> check_native_gesture_patterns(
    const std::vector<GesturePattern>& patterns) {
  for (const GesturePattern& p : patterns) {
    const bool points_ok = p.points.size() >= kMinGesturePoints &&
                           p.points.size() <= kMaxGesturePoints &&
                           std::all_of(p.points.begin(), p.points.end(), [](const auto& xy) {
                             return std::isfinite(xy.first) && std::isfinite(xy.second);
                           });
    // Negative zero passes: it is not below zero.
    if (!points_ok || !std::isfinite(p.tolerance) || p.tolerance < 0.0f) {
      return Err(fmt::format("invalid native gesture pattern {}", p.name));
    }
  }
  return Ok{};
}

tarvo2::base::Result<std::vector<GesturePattern>, std::string> parse_gesture_patterns(
    std::string_view text) {
  std::vector<GesturePattern> patterns;
  float global_tolerance = 0;
  bool global_set = false;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view content = line;
    if (const std::size_t comment = content.find("//"); comment != std::string_view::npos) {
      content = content.substr(0, comment);
    }
    const std::vector<std::string_view> tokens = split_tokens(content);
    if (tokens.empty()) continue;

    auto bad = [&] {
      return Err(fmt::format("invalid PAT directive at line {}: {}", number, line));
    };
    auto number_at = [&](std::size_t index) { return parse_finite_float(tokens[index]); };
    const std::string_view directive = tokens[0];
    if (directive == "global_tolerance_dist" && tokens.size() == 2) {
      const auto d = number_at(1);
      if (!d) return bad();
      global_tolerance = *d * *d;
      global_set = true;
    } else if (directive == "pattern" && tokens.size() == 2) {
      if (!global_set) return Err(std::string("PAT lacks global_tolerance_dist"));
      patterns.push_back({std::string(tokens[1]), {}, global_tolerance});
    } else if (directive == "coord" && tokens.size() == 3) {
      const auto x = number_at(1);
      const auto y = number_at(2);
      if (!x || !y || patterns.empty()) return bad();
      patterns.back().points.emplace_back(*x, *y);
    } else if (directive == "tolerance_dist" && tokens.size() == 2) {
      const auto d = number_at(1);
      if (!d || patterns.empty()) return bad();
      patterns.back().tolerance = *d * *d;
    } else if ((directive == "tolerance_time" || directive == "global_tolerance_time" ||
                directive == "global_tolerance_speed" ||
                directive == "global_anticipation_delay") &&
               tokens.size() == 2) {
      if (!number_at(1)) return bad();
    } else {
      return bad();
    }
  }
  TARVO2_TRY(check_native_gesture_patterns(patterns));
  return patterns;
}

tarvo2::base::Result<std::vector<GesturePattern>, std::string> load_gesture_patterns(
    std::string_view path) {
  auto text = read_engine_asset_text(path);
  if (!text) return Err(fmt::format("{}: {}", path, text.error().message()));
  auto patterns = parse_gesture_patterns(*text);
  if (!patterns) return Err(fmt::format("{}: {}", path, patterns.error()));
  return std::move(patterns).value();
}

}  // namespace tarvo::data::gestures
