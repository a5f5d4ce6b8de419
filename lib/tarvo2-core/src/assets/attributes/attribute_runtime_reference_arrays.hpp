#pragma once

// Reads of arrays of collection references (RefSpec elements of 24 bytes, or
// the 32-byte wide form).

#include <cstdint>

#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime.hpp"

namespace tarvo2::core::assets::attributes {

inline constexpr std::uint64_t kWideCollectionReferenceType = 0xe80bbad3bfa4a172ULL;  // 32 bytes

struct AttributeReferenceArray {
  std::uint64_t element_size = 0;
  AttributeValueView elements;  // count × element_size bytes
  std::uint32_t count = 0;
};

AttributeMaybe<AttributeReferenceArray> read_attribute_reference_array(
    const AttributeCollectionRef& ref, std::uint64_t key, bool wide);

}  // namespace tarvo2::core::assets::attributes
