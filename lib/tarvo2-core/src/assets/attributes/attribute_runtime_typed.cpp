#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_typed.hpp"

#include <bit>
#include <cmath>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::assets::attributes {

using base::Err;

namespace {

constexpr std::uint64_t kU32Max = 0xFFFFFFFFULL;

AttributeResult<std::uint32_t> u32_of(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 4) return Err(AttributeError::scalar_size(bytes.size()));
  return base::load_u32_be(bytes, 0);
}

// The layout block's base, or absent for a missing or null block.
AttributeMaybe<AttributeBase> layout_base(const AttributeCollectionRef& ref) {
  if (!ref.present || !ref.layout_present) return std::nullopt;
  return resolve_slot(*ref.database, ref.layout_slot);
}

}  // namespace

AttributeMaybe<std::uint32_t> read_attribute_u32(const AttributeCollectionRef& ref,
                                                 std::uint64_t key) {
  const auto value = TARVO2_TRY(lookup_resolved_view(ref, key));
  if (!value) return std::nullopt;
  const std::uint32_t v = TARVO2_TRY(u32_of(value->bytes));
  return v;
}

AttributeMaybe<std::uint8_t> read_selected_attribute_byte(
    std::span<const AttributeCollectionRef, 5> refs, std::uint32_t selector, std::uint64_t key) {
  const std::size_t index =
      (selector == 0 || selector == 2 || selector == 3 || selector == 4) ? selector : 1;
  const auto value = TARVO2_TRY(lookup_resolved_view(refs[index], key));
  if (!value) return std::nullopt;
  if (value->bytes.size() != 1) return Err(AttributeError::scalar_size(value->bytes.size()));
  return value->bytes[0];
}

bool read_attribute_byte(const std::optional<AttributeValueRange>& value) {
  if (!value) return false;
  const auto bytes = attribute_value_bytes(*value);
  return !bytes.empty() && bytes[0] != 0;
}

bool read_attribute_byte(const std::optional<AttributeValueView>& value) {
  return value && !value->bytes.empty() && value->bytes[0] != 0;
}

AttributeResult<std::uint32_t> value_u32_or_zero(const std::optional<AttributeValueRange>& value) {
  if (!value) return 0u;
  return u32_of(attribute_value_bytes(*value));
}

AttributeResult<std::uint32_t> value_u32_or_zero(const std::optional<AttributeValueView>& value) {
  if (!value) return 0u;
  return u32_of(value->bytes);
}

AttributeMaybe<AttributeValueView> read_layout_field(const AttributeCollectionRef& ref,
                                                     std::uint64_t offset, std::uint64_t size) {
  const auto base = TARVO2_TRY(layout_base(ref));
  if (!base) return std::nullopt;
  return TARVO2_TRY(make_value_range(*ref.database, base->page, base->offset, offset, size,
                                     AttributeStorageOrigin::CollectionLayout));
}

AttributeMaybe<AttributeValueView> read_attribute_sized(const AttributeCollectionRef& ref,
                                                        std::uint64_t size) {
  return read_layout_field(ref, 0, size);
}

AttributeMaybe<std::array<std::uint8_t, 32>> read_attribute_bytes32(
    const AttributeCollectionRef& ref) {
  const auto field = TARVO2_TRY(read_layout_field(ref, 0, 32));
  if (!field) return std::nullopt;
  if (field->bytes.size() != 32) base::panic("checked exact32 byte range");
  std::array<std::uint8_t, 32> out{};
  std::copy(field->bytes.begin(), field->bytes.end(), out.begin());
  return out;
}

AttributeMaybe<AttributeValueView> read_layout_text(const AttributeCollectionRef& ref,
                                                    std::uint64_t offset) {
  const auto base = TARVO2_TRY(layout_base(ref));
  if (!base) return std::nullopt;
  if (offset > kU32Max || base->offset + offset > kU32Max) {
    return Err(AttributeError::byte_range(base->page, ~0ULL, 4));
  }
  return read_text_at(*ref.database, {base->page, base->offset + offset});
}

PointGraphData8 point_graph8_from_bytes(std::span<const std::uint8_t, 64> bytes) {
  PointGraphData8 g;
  for (std::size_t i = 0; i < 8; ++i) {
    g.x[i] = std::bit_cast<float>(base::load_u32_be(bytes, 4 * i));
    g.y[i] = std::bit_cast<float>(base::load_u32_be(bytes, 32 + 4 * i));
  }
  return g;
}

float evaluate_point_graph8(const PointGraphData8& graph, float x) {
  const auto& xs = graph.x;
  const auto& ys = graph.y;
  if (x < xs[0]) return ys[0];
  if (!(x < xs[7])) return ys[7];
  std::size_t d = 7;
  for (std::size_t i = 1; i < 7; ++i) {
    if (x < xs[i]) {
      d = i;
      break;
    }
  }
  const float width = xs[d] - xs[d - 1];
  if (width <= 0.0f) return ys[d];
  const float slope = (ys[d] - ys[d - 1]) / width;
  return std::fma(slope, x - xs[d - 1], ys[d - 1]);
}

}  // namespace tarvo2::core::assets::attributes
