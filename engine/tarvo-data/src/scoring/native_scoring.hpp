#pragma once

// The sequel engine's native scoring, defined by the stock collections: one
// scorable per trick of the engine's fixed table that the data defines, the
// native scoring block (19 curves and 43 values addressed by their byte
// offsets in the engine's block), two validated curves and 14 single values.
// The sequel data names all of these by hash only.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tarvo-data/src/collections/stock_collections.hpp"
#include "engine/tarvo-data/src/fast_string.hpp"

namespace tarvo::data::scoring {

inline constexpr std::size_t kScorableCount = 332;
inline constexpr std::size_t kScoringBlockEntries = 62;
inline constexpr std::size_t kScoringBlockCurves = 19;
inline constexpr std::size_t kScoringSingleValues = 14;

struct ScorableRow {
  std::string_view name;
  std::uint32_t category = 0;
  std::uint64_t kind = 0;
};

// Position in the table is the scorable's enumeration value.
extern const std::array<ScorableRow, kScorableCount> kScorableTable;
extern const std::array<std::string_view, kScoringBlockEntries> kScoringBlockFields;
extern const std::array<std::string_view, kScoringSingleValues> kScoringSingleValueFields;

struct NativeScorable {
  std::string label;
  std::string name;
  std::uint32_t index = 0;
  std::uint32_t category = 0;
  std::uint64_t kind = 0;
  FastString30Words packed_name{};
  std::uint32_t integer_value = 0;  // Hash_937F62AE5C1ED284
  std::uint32_t trick_type = 0;     // TrickType
  float float_value = 0;            // Hash_DC7F402E5680BA02
  std::uint32_t word_a = 0;         // Hash_2E90BC04042A0B5A
  std::uint32_t word_b = 0;         // Hash_D34A84B044B60CE3
};

// x0..x7 (non-decreasing in a validated curve), then y0..y7.
using ScoringCurve = std::array<float, 16>;

struct NativeScoringDefinitions {
  std::vector<NativeScorable> scorables;
  std::map<std::uint16_t, float> block_values;
  std::map<std::uint16_t, ScoringCurve> block_curves;
  ScoringCurve first_curve{};   // Hash_59D91EAABF033A24
  ScoringCurve second_curve{};  // Hash_263B277F8CA17126
  std::array<float, kScoringSingleValues> values{};
};

collections::StockResult<NativeScoringDefinitions> build_native_scoring_definitions(
    const collections::StockCollections& set);
collections::StockResult<ScoringCurve> read_native_scoring_curve(
    const collections::StockCollections& set, std::string_view field);
// Piecewise linear between the knots, clamped to the end values; none when
// the block has no curve at that offset.
std::optional<float> evaluate_native_scoring_curve(
    const std::map<std::uint16_t, ScoringCurve>& curves, std::uint16_t offset, float x);

}  // namespace tarvo::data::scoring
