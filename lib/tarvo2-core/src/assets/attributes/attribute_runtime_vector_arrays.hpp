#pragma once

// Reads of one element of an array attribute.

#include <cstdint>

#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime.hpp"

namespace tarvo2::core::assets::attributes {

// The requested bytes of element `index` of the array `key`, whose elements
// have type `type_key` and `element_size` bytes. An index past the end is
// absent. A value that is not an array is read whole with `request`.
// Elements of constructed arrays may only be read through the windows that
// hold plain data (a `Range` request); anything else is UnsupportedConstructed.
AttributeMaybe<AttributeValueView> read_attribute_array(const AttributeCollectionRef& ref,
                                                        std::uint64_t key, std::uint64_t index,
                                                        std::uint64_t type_key,
                                                        std::uint64_t element_size,
                                                        const AttributeReadRequest& request);

// Whether (start, length) is a readable window of a constructed element.
bool constructed_window_permitted(std::uint64_t type_key, std::uint64_t element_size,
                                  std::uint64_t start, std::uint64_t length);

}  // namespace tarvo2::core::assets::attributes
