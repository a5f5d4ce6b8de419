#pragma once

// Arrays: where a found array node's block lies, and its element count.
//
// An array block opens with an 8-byte head (a word, the element count, the
// element size and flags, all 16-bit); the elements follow at offset 8, or
// at 16 when flag bit 15 is set.

#include <cstdint>

#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime.hpp"

namespace tarvo2::core::assets::attributes {

struct AttributeArrayHead {
  std::uint16_t count = 0;
  std::uint16_t element_size = 0;
  std::uint16_t flags = 0;
  std::uint64_t elements_offset() const { return (flags & 0x8000) ? 16 : 8; }
};

// The block of an array node found by `lookup`: in the collection's layout
// block for layout arrays, else behind the node's stored word. A null block
// is UnsupportedArray.
struct AttributeArrayBlock {
  AttributeBase base;
  AttributeStorageOrigin origin = AttributeStorageOrigin::StoredPointer;
};
AttributeResult<AttributeArrayBlock> locate_array_block(const AttributeCollectionRef& ref,
                                                        const AttributeLookup& lookup,
                                                        std::uint64_t key);

// The definition of a found array attribute, checked: defined by the class,
// of `type_key` in both definition and node, and of `size` bytes.
AttributeResult<const AttributeDefinition*> checked_array_definition(
    const AttributeDatabaseShared& db, const AttributeLookup& lookup, std::uint64_t key,
    std::uint64_t type_key, std::uint64_t size);

AttributeResult<AttributeArrayHead> read_array_head(const AttributeDatabaseShared& db,
                                                    const AttributeArrayBlock& block);

// 0 when absent, 1 for a value that is not an array, else the element count.
AttributeResult<std::uint32_t> read_attribute_array_length(const AttributeCollectionRef& ref,
                                                           std::uint64_t key);

}  // namespace tarvo2::core::assets::attributes
