#include "lib/tarvo2-core/src/diagnostics/env_switches.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-base/src/decimal.hpp"
#include "lib/tarvo2-base/src/environment.hpp"
#include "lib/tarvo2-base/src/once_cell.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::core::diagnostics {

namespace {

constexpr std::array<const char*, kPresenceSwitchCount> kPresenceVariables = {
    "TARVO2_DIAGNOSTIC_NO_BOARD_GROUPS",
    "TARVO2_FRAME_PROFILE",
    "TARVO2_TRACE_AIR_CAMERA",
    "TARVO2_TRACE_CAMERA_RESTORE",
    "TARVO2_TRACE_CAS_FETCH",
    "TARVO2_TRACE_HAND_TOKENS",
    "TARVO2_TRACE_PAINTER",
    "TARVO2_TRACE_PEDESTRIAN_HEIGHT",
    "TARVO2_TRACE_PEDESTRIANS",
    "TARVO2_TRACE_SCORE_SEQUENCE",
    "TARVO2_TRACE_SHOVE",
    "TARVO2_TRACE_TARVO2_VISUAL_ROOT",
    "TARVO2_TRACE_TARVO3_AIR",
    "TARVO2_TRACE_TARVO3_COAST",
    "TARVO2_TRACE_TARVO3_DARKCATCH",
    "TARVO2_TRACE_TARVO3_FOOT_FORCE",
    "TARVO2_TRACE_TARVO3_HANDS",
    "TARVO2_TRACE_TARVO3_LAUNCH",
    "TARVO2_TRACE_TARVO3_MANUAL_TURN",
    "TARVO2_TRACE_TARVO3_PUSH_COEFS",
    "TARVO2_TRACE_TARVO3_PUSH_TICKS",
    "TARVO2_TRACE_TARVO3_RIDER_CONTACTS",
    "TARVO2_TRACE_TARVO3_SKITCH",
    "TARVO2_TRACE_TARVO3_STEER",
    "TARVO2_TRACE_TARVO3_VISUAL_ROOT",
    "TARVO2_TRACE_TARVO3_WIPEOUT",
    "TARVO2_TRACE_TRAJECTORY",
    "TARVO2_TRACE_VEHICLES",
};

constexpr std::array<std::string_view, 2> kPhysicsModeNames = {"Tarvo 2", "Tarvo 3"};
constexpr std::array<std::string_view, 4> kDifficultyNames = {"Easy", "Normal", "Hardcore",
                                                              "Motorized"};
constexpr std::array<std::string_view, 5> kWeatherNames = {"Vanilla", "Drizzle", "Rain", "Storm",
                                                           "After Rain"};

std::string name_key(std::string_view text) {
  return base::ascii_lower(remove_spaces(text));
}

template <std::size_t N>
std::optional<std::size_t> match_name(std::string_view given,
                                      const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names_match(given, names[i])) return i;
  }
  return std::nullopt;
}

bool exactly_one(const char* variable) {
  return base::env_text(variable) == "1";
}

bool is_float_body_char(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

}  // namespace

std::string_view display_name(PhysicsMode mode) {
  return kPhysicsModeNames[static_cast<std::size_t>(mode)];
}

std::string_view display_name(WeatherKind kind) {
  return kWeatherNames[static_cast<std::size_t>(kind)];
}

std::string remove_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

bool names_match(std::string_view given, std::string_view name) {
  return name_key(given) == name_key(name);
}

std::optional<PhysicsChoice> parse_physics_choice(std::string_view text) {
  const std::size_t colon = text.find(':');
  const auto mode = match_name(text.substr(0, colon), kPhysicsModeNames);
  if (!mode) return std::nullopt;
  PhysicsChoice choice{static_cast<PhysicsMode>(*mode), std::nullopt};
  if (colon != std::string_view::npos) {
    if (auto difficulty = match_name(text.substr(colon + 1), kDifficultyNames)) {
      choice.difficulty = static_cast<Difficulty>(*difficulty);
    }
  }
  return choice;
}

std::optional<WeatherChoice> parse_weather_choice(std::string_view text) {
  const std::size_t at = text.find('@');
  std::uint32_t from_step = 0;
  if (at != std::string_view::npos) {
    auto number = base::parse_decimal_u32(text.substr(at + 1));
    if (!number) return std::nullopt;
    from_step = *number;
  }
  const auto kind = match_name(text.substr(0, at), kWeatherNames);
  if (!kind) return std::nullopt;
  return WeatherChoice{static_cast<WeatherKind>(*kind), from_step};
}

std::optional<PinPair> parse_pin_pair(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto first = base::parse_decimal_u32(text.substr(0, colon));
  auto second = base::parse_decimal_u32(text.substr(colon + 1));
  if (!first || !second) return std::nullopt;
  return PinPair{*first, *second};
}

base::Result<AuditTickWindow, std::string> parse_audit_window(std::string_view raw) {
  if (!base::is_valid_utf8(raw)) {
    return base::Err(std::string("Audit tick window must be UTF-8 start:end"));
  }
  const std::size_t colon = raw.find(':');
  if (colon == std::string_view::npos) {
    return base::Err(std::string("Audit tick window must be start:end"));
  }
  auto start = base::parse_decimal_u64(raw.substr(0, colon));
  if (!start) return base::Err(std::string("Invalid audit start tick"));
  auto end = base::parse_decimal_u64(raw.substr(colon + 1));
  if (!end) return base::Err(std::string("Invalid audit end tick"));
  if (*end < *start) return base::Err(std::string("Audit tick window is reversed"));
  return AuditTickWindow{*start, *end};
}

std::optional<float> parse_turn_bail_limit(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const std::string lower = base::ascii_lower(text);
  float magnitude = 0.0f;
  if (lower == "inf" || lower == "infinity") {
    magnitude = std::numeric_limits<float>::infinity();
  } else if (lower == "nan") {
    magnitude = std::numeric_limits<float>::quiet_NaN();
  } else {
    // Only the plain decimal form: from_chars would also take "nan(...)" and
    // hexadecimal digits are not part of it either.
    for (const char c : text) {
      if (!is_float_body_char(c)) return std::nullopt;
    }
    if (text.front() == '+' || text.front() == '-') return std::nullopt;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(begin, end, magnitude, std::chars_format::general);
    if (ptr != end) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
      // Too large rounds to infinity, too small to zero, as decimal
      // conversion does for any other value.
      double wide = 0.0;
      auto [wide_ptr, wide_error] = std::from_chars(begin, end, wide, std::chars_format::general);
      if (wide_ptr != end) return std::nullopt;
      magnitude = (wide_error == std::errc() && std::fabs(wide) < 1.0)
                      ? 0.0f
                      : std::numeric_limits<float>::infinity();
    } else if (error != std::errc()) {
      return std::nullopt;
    }
  }
  return negative ? -magnitude : magnitude;
}

std::optional<std::uint64_t> parse_living_world_count_period(std::string_view text) {
  auto period = base::parse_decimal_u64(text);
  if (!period || *period == 0) return std::nullopt;
  return period;
}

std::string_view variable_name(PresenceSwitch which) {
  return kPresenceVariables[static_cast<std::size_t>(which)];
}

namespace {

template <std::size_t... I>
constexpr std::array<base::EnvPresenceSwitch, sizeof...(I)> presence_switches(
    std::index_sequence<I...>) {
  return {base::EnvPresenceSwitch(kPresenceVariables[I])...};
}

constinit const std::array<base::EnvPresenceSwitch, kPresenceSwitchCount> g_presence_switches =
    presence_switches(std::make_index_sequence<kPresenceSwitchCount>());

}  // namespace

bool presence_switch(PresenceSwitch which) {
  return g_presence_switches[static_cast<std::size_t>(which)].on();
}

const std::optional<PhysicsChoice>& diagnostic_physics() {
  static base::OnceCell<std::optional<PhysicsChoice>> cell;
  return cell.get_or_init([]() -> std::optional<PhysicsChoice> {
    auto text = base::env_text("TARVO2_DIAGNOSTIC_PHYSICS");
    return text ? parse_physics_choice(*text) : std::nullopt;
  });
}

std::optional<PinPair> diagnostic_pin() {
  static base::OnceCell<std::optional<PinPair>> cell;
  return cell.get_or_init([]() -> std::optional<PinPair> {
    auto text = base::env_text("TARVO2_DIAGNOSTIC_PIN");
    return text ? parse_pin_pair(*text) : std::nullopt;
  });
}

const std::string& diagnostic_spawn_location() {
  static base::OnceCell<std::string> cell;
  return cell.get_or_init([] {
    return base::env_text("TARVO2_DIAGNOSTIC_SPAWN_LOCATION")
        .value_or(std::string(kDefaultSpawnLocation));
  });
}

std::optional<float> diagnostic_turn_bail_limit() {
  static base::OnceCell<std::optional<float>> cell;
  return cell.get_or_init([]() -> std::optional<float> {
    auto text = base::env_text("TARVO2_DIAGNOSTIC_TURN_BAIL_LIMIT");
    return text ? parse_turn_bail_limit(*text) : std::nullopt;
  });
}

bool diagnostic_vbr_pair_linear() {
  static base::OnceCell<bool> cell;
  return cell.get_or_init([] { return base::env_text("TARVO2_DIAGNOSTIC_VBR_PAIR") == "linear"; });
}

std::optional<WeatherChoice> diagnostic_weather() {
  static base::OnceCell<std::optional<WeatherChoice>> cell;
  return cell.get_or_init([]() -> std::optional<WeatherChoice> {
    auto text = base::env_text("TARVO2_DIAGNOSTIC_WEATHER");
    return text ? parse_weather_choice(*text) : std::nullopt;
  });
}

const std::optional<std::string>& lean_trace_value() {
  static base::OnceCell<std::optional<std::string>> cell;
  return cell.get_or_init([] { return base::env_raw("TARVO2_LEAN_TRACE"); });
}

HogScoringTrace trace_hog_scoring() {
  static base::OnceCell<HogScoringTrace> cell;
  return cell.get_or_init([] {
    return HogScoringTrace{base::env_raw("TARVO2_TRACE_HOG").has_value(),
                           exactly_one("TARVO2_TRACE_SCORING")};
  });
}

std::optional<std::uint64_t> trace_living_world_counts() {
  static base::OnceCell<std::optional<std::uint64_t>> cell;
  return cell.get_or_init([]() -> std::optional<std::uint64_t> {
    auto text = base::env_text("TARVO2_TRACE_LIVING_WORLD_COUNTS");
    return text ? parse_living_world_count_period(*text) : std::nullopt;
  });
}

bool trace_scoring() {
  static base::OnceCell<bool> cell;
  return cell.get_or_init([] { return exactly_one("TARVO2_TRACE_SCORING"); });
}

bool trace_selected_states() {
  static base::OnceCell<bool> cell;
  return cell.get_or_init([] {
    return lean_trace_value().has_value() ||
           base::env_raw("TARVO2_TRACE_SELECTED_STATES").has_value();
  });
}

bool trace_tarvo3() {
  static base::OnceCell<bool> cell;
  return cell.get_or_init([] { return exactly_one("TARVO2_TRACE_TARVO3"); });
}

const std::optional<std::string>& trace_tarvo3_clip() {
  static base::OnceCell<std::optional<std::string>> cell;
  return cell.get_or_init([] { return base::env_text("TARVO2_TRACE_TARVO3_CLIP"); });
}

const std::optional<AuditTickWindow>& audit_offboard_ticks() {
  static base::OnceCell<std::optional<AuditTickWindow>> cell;
  return cell.get_or_init([]() -> std::optional<AuditTickWindow> {
    auto raw = base::env_raw("TARVO3_AUDIT_OFFBOARD_TICKS");
    if (!raw) return std::nullopt;
    auto window = parse_audit_window(*raw);
    if (!window) {
      // A developer who set the window wants to know that it was not taken,
      // whatever the console quiet flag says.
      base::write_stderr("TARVO3_AUDIT_OFFBOARD_TICKS ignored: " + window.error() + "\n");
      return std::nullopt;
    }
    return *window;
  });
}

}  // namespace tarvo2::core::diagnostics
