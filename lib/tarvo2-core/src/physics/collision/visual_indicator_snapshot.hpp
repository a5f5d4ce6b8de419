#pragma once

// Per-frame draw snapshots of the challenge's visual indicators (location
// ribbons and race gates). A snapshot carries the indicator's placement in
// column form, the source the indicator reads its scalar from, and as many
// of its three layers as the detail level asks for.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lib/tarvo2-core/src/math/native_vector.hpp"

namespace tarvo2::core::physics::collision {

struct IndicatorSource {
  float scalar;
  uint16_t id;
};

struct IndicatorLayer {
  std::vector<math::Vec3> control_points;
  std::vector<math::Vec3> vertices;
};

enum class IndicatorSourceKind : uint32_t { kInline = 0, kShared = 1 };

struct IndicatorRecord {
  std::array<std::array<uint8_t, 16>, 2> identity;
  uint32_t source_kind;  // IndicatorSourceKind, or anything else for no source
  uint32_t shared_index;
  IndicatorSource inline_source;
  std::array<IndicatorLayer, 3> layers;
  std::array<math::Vec3, 4> placement;  // x axis, y axis, z axis, position
  std::array<uint8_t, 32> draw_parameters;
  uint8_t shown;   // 1 = shown
  uint8_t active;  // non-zero = active
};

struct IndicatorSnapshot {
  std::array<std::array<uint8_t, 16>, 2> identity;  // halves swapped
  std::vector<IndicatorLayer> layers;               // 0 to 3
  uint16_t source_id;
  // The source scalar, then the placement's x components of the four rows,
  // their y components, their z components.
  std::array<float, 13> scalar_and_columns;
  std::array<uint8_t, 32> draw_parameters;
  uint32_t source_id_wide;
};

// None when the record's source cannot be resolved.
std::optional<IndicatorSnapshot> snapshot_visual_indicator(
    const IndicatorRecord& record, const std::vector<IndicatorSource>* shared_sources,
    int16_t level);

// Walks the first list, then the second, from where it stands.
struct IndicatorCursor {
  std::span<const IndicatorRecord> first;
  std::span<const IndicatorRecord> second;
  std::size_t position = 0;  // over both lists in turn
};

// The snapshot of the next record that is shown, active and resolvable, or
// none at the end. The cursor moves past every record it looks at.
std::optional<IndicatorSnapshot> next_visual_indicator_snapshot(
    IndicatorCursor& cursor, const std::vector<IndicatorSource>* shared_sources, int16_t level);

}  // namespace tarvo2::core::physics::collision
