#pragma once

// Environment switches for tracing, profiling and scripted diagnostics. Each
// switch is read once, at its first use, into a process-wide cell; later
// changes of the environment are never seen, and a filled cell costs one
// check. The parsers are plain functions over a value so that their rules
// can be exercised without touching the environment.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::core::diagnostics {

// ---- Values of the structured switches -------------------------------------

enum class PhysicsMode { kTarvo2, kTarvo3 };
enum class Difficulty { kEasy = 0, kNormal = 1, kHardcore = 2, kMotorized = 3 };

std::string_view display_name(PhysicsMode mode);  // "Tarvo 2", "Tarvo 3"

struct PhysicsChoice {
  PhysicsMode mode = PhysicsMode::kTarvo2;
  std::optional<Difficulty> difficulty;
  bool operator==(const PhysicsChoice&) const = default;
};

enum class WeatherKind { kVanilla = 0, kDrizzle = 1, kRain = 2, kStorm = 3, kAfterRain = 4 };

std::string_view display_name(WeatherKind kind);  // "Vanilla" ... "After Rain"

struct WeatherChoice {
  WeatherKind kind = WeatherKind::kVanilla;
  std::uint32_t from_step = 0;  // 0: from the start
  bool operator==(const WeatherChoice&) const = default;
};

struct PinPair {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  bool operator==(const PinPair&) const = default;
};

struct AuditTickWindow {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // not below start
  bool operator==(const AuditTickWindow&) const = default;
};

// ---- Parse rules ------------------------------------------------------------

// `text` without any U+0020; every other character kept in order.
std::string remove_spaces(std::string_view text);

// Equal once spaces are removed and ASCII letters lower-cased on both sides:
// "AFTER rain" names "After Rain".
bool names_match(std::string_view given, std::string_view name);

// mode or mode ":" difficulty.
std::optional<PhysicsChoice> parse_physics_choice(std::string_view text);
// kind or kind "@" step.
std::optional<WeatherChoice> parse_weather_choice(std::string_view text);
// first ":" second.
std::optional<PinPair> parse_pin_pair(std::string_view text);
// start ":" end over the raw bytes; a malformed value is rejected with the
// message that tells why.
base::Result<AuditTickWindow, std::string> parse_audit_window(std::string_view raw);
// A decimal float (optional sign, digits with optional point and exponent,
// or inf, infinity, nan in any case).
std::optional<float> parse_turn_bail_limit(std::string_view text);
// A period above zero.
std::optional<std::uint64_t> parse_living_world_count_period(std::string_view text);

inline constexpr std::string_view kDefaultSpawnLocation = "F_WF_Waterfront";

// ---- Switches read from the environment -------------------------------------

// The presence switches whose readers have no module of their own yet: on
// when the variable exists, whatever its value. A module that reads a switch
// declares it beside itself (base::EnvPresenceSwitch) instead, as the script
// natives' TARVO2_TRACE_CAREER_NATIVES and the file reads' TARVO2_TRACE_READS
// do.
enum class PresenceSwitch {
  kDiagnosticNoBoardGroups,
  kFrameProfile,
  kTraceAirCamera,
  kTraceCameraRestore,
  kTraceCasFetch,
  kTraceHandTokens,
  kTracePainter,
  kTracePedestrianHeight,
  kTracePedestrians,
  kTraceScoreSequence,
  kTraceShove,
  kTraceTarvo2VisualRoot,
  kTraceTarvo3Air,
  kTraceTarvo3Coast,
  kTraceTarvo3Darkcatch,
  kTraceTarvo3FootForce,
  kTraceTarvo3Hands,
  kTraceTarvo3Launch,
  kTraceTarvo3ManualTurn,
  kTraceTarvo3PushCoefs,
  kTraceTarvo3PushTicks,
  kTraceTarvo3RiderContacts,
  kTraceTarvo3Skitch,
  kTraceTarvo3Steer,
  kTraceTarvo3VisualRoot,
  kTraceTarvo3Wipeout,
  kTraceTrajectory,
  kTraceVehicles,
};
inline constexpr std::size_t kPresenceSwitchCount =
    static_cast<std::size_t>(PresenceSwitch::kTraceVehicles) + 1;

// The variable a presence switch reads, e.g. "TARVO2_TRACE_VEHICLES".
std::string_view variable_name(PresenceSwitch which);

bool presence_switch(PresenceSwitch which);

// TARVO2_DIAGNOSTIC_PHYSICS
const std::optional<PhysicsChoice>& diagnostic_physics();
// TARVO2_DIAGNOSTIC_PIN
std::optional<PinPair> diagnostic_pin();
// TARVO2_DIAGNOSTIC_SPAWN_LOCATION, "F_WF_Waterfront" when absent.
const std::string& diagnostic_spawn_location();
// TARVO2_DIAGNOSTIC_TURN_BAIL_LIMIT
std::optional<float> diagnostic_turn_bail_limit();
// TARVO2_DIAGNOSTIC_VBR_PAIR is exactly "linear".
bool diagnostic_vbr_pair_linear();
// TARVO2_DIAGNOSTIC_WEATHER
std::optional<WeatherChoice> diagnostic_weather();
// TARVO2_LEAN_TRACE, the raw value (the capture path).
const std::optional<std::string>& lean_trace_value();

struct HogScoringTrace {
  bool hog = false;      // TARVO2_TRACE_HOG present
  bool scoring = false;  // TARVO2_TRACE_SCORING exactly "1"
};
HogScoringTrace trace_hog_scoring();

// TARVO2_TRACE_LIVING_WORLD_COUNTS
std::optional<std::uint64_t> trace_living_world_counts();
// TARVO2_TRACE_SCORING exactly "1".
bool trace_scoring();
// TARVO2_TRACE_SELECTED_STATES or TARVO2_LEAN_TRACE present.
bool trace_selected_states();
// TARVO2_TRACE_TARVO3 exactly "1".
bool trace_tarvo3();
// TARVO2_TRACE_TARVO3_CLIP, the text (empty matches every clip).
const std::optional<std::string>& trace_tarvo3_clip();
// TARVO3_AUDIT_OFFBOARD_TICKS. A malformed value is reported once on
// standard error and the run goes on without a window.
const std::optional<AuditTickWindow>& audit_offboard_ticks();

}  // namespace tarvo2::core::diagnostics
