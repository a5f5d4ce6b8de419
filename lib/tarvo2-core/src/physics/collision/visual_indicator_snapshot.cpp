#include "lib/tarvo2-core/src/physics/collision/visual_indicator_snapshot.hpp"

#include <algorithm>

namespace tarvo2::core::physics::collision {

std::optional<IndicatorSnapshot> snapshot_visual_indicator(
    const IndicatorRecord& record, const std::vector<IndicatorSource>* shared_sources,
    int16_t level) {
  const IndicatorSource* source = nullptr;
  if (record.source_kind == static_cast<uint32_t>(IndicatorSourceKind::kInline)) {
    source = &record.inline_source;
  } else if (record.source_kind == static_cast<uint32_t>(IndicatorSourceKind::kShared) &&
             shared_sources != nullptr && record.shared_index < shared_sources->size()) {
    source = &(*shared_sources)[record.shared_index];
  }
  if (source == nullptr) return std::nullopt;

  IndicatorSnapshot s;
  s.identity = {record.identity[1], record.identity[0]};
  const auto n = static_cast<std::size_t>(std::clamp<int16_t>(level, 0, 3));
  s.layers.assign(record.layers.begin(), record.layers.begin() + static_cast<std::ptrdiff_t>(n));
  s.source_id = source->id;
  s.scalar_and_columns[0] = source->scalar;
  for (std::size_t row = 0; row < 4; ++row) {
    s.scalar_and_columns[1 + row] = record.placement[row].x;
    s.scalar_and_columns[5 + row] = record.placement[row].y;
    s.scalar_and_columns[9 + row] = record.placement[row].z;
  }
  s.draw_parameters = record.draw_parameters;
  s.source_id_wide = source->id;
  return s;
}

std::optional<IndicatorSnapshot> next_visual_indicator_snapshot(
    IndicatorCursor& cursor, const std::vector<IndicatorSource>* shared_sources, int16_t level) {
  const std::size_t total = cursor.first.size() + cursor.second.size();
  while (cursor.position < total) {
    const std::size_t at = cursor.position++;
    const IndicatorRecord& record =
        at < cursor.first.size() ? cursor.first[at] : cursor.second[at - cursor.first.size()];
    if (record.shown != 1 || record.active == 0) continue;
    if (auto snapshot = snapshot_visual_indicator(record, shared_sources, level)) return snapshot;
  }
  return std::nullopt;
}

}  // namespace tarvo2::core::physics::collision
