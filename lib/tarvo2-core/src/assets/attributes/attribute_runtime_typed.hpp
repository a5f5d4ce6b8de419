#pragma once

// Typed reads of single values: 32-bit scalars, bytes and flags, fields and
// texts of a collection's layout block, and the eight-point curves that
// tuning values are stored as. Each returns absent (not an error) when the
// attribute, the collection or the pointer is not there.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime.hpp"

namespace tarvo2::core::assets::attributes {

// The 32-bit big-endian value of `key`; any other size is ScalarSize.
AttributeMaybe<std::uint32_t> read_attribute_u32(const AttributeCollectionRef& ref,
                                                 std::uint64_t key);

// The one-byte value of `key` in one of five collections: the selector picks
// collection 0, 2, 3 or 4 for those values and collection 1 for any other.
AttributeMaybe<std::uint8_t> read_selected_attribute_byte(
    std::span<const AttributeCollectionRef, 5> refs, std::uint32_t selector, std::uint64_t key);

// Whether a found value's first byte is set (false when absent or empty).
bool read_attribute_byte(const std::optional<AttributeValueRange>& value);
bool read_attribute_byte(const std::optional<AttributeValueView>& value);

// 0 when absent, else the value as a big-endian u32 (ScalarSize unless 4 bytes).
AttributeResult<std::uint32_t> value_u32_or_zero(const std::optional<AttributeValueRange>& value);
AttributeResult<std::uint32_t> value_u32_or_zero(const std::optional<AttributeValueView>& value);

// Reads of the collection's layout block, addressed by offset, not by key. A
// null or missing layout block is absent whatever the offset.
AttributeMaybe<AttributeValueView> read_layout_field(const AttributeCollectionRef& ref,
                                                     std::uint64_t offset, std::uint64_t size);
AttributeMaybe<AttributeValueView> read_attribute_sized(const AttributeCollectionRef& ref,
                                                        std::uint64_t size);
AttributeMaybe<std::array<std::uint8_t, 32>> read_attribute_bytes32(
    const AttributeCollectionRef& ref);
// The text that the pointer word at `offset` of the layout block points to.
AttributeMaybe<AttributeValueView> read_layout_text(const AttributeCollectionRef& ref,
                                                    std::uint64_t offset);

// A piecewise-linear curve of eight points, x ascending.
struct PointGraphData8 {
  std::array<float, 8> x{};
  std::array<float, 8> y{};
};

// Sixteen big-endian floats, x0..x7 then y0..y7 (at least 64 bytes).
PointGraphData8 point_graph8_from_bytes(std::span<const std::uint8_t, 64> bytes);

// y at x: y0 below x0, y7 at or above x7 (and for NaN), else the segment's
// interpolation as one fused multiply-add; a segment without width gives its
// end's y.
float evaluate_point_graph8(const PointGraphData8& graph, float x);

}  // namespace tarvo2::core::assets::attributes
