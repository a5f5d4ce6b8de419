#pragma once

// Reads of 64-bit words inside an explicit node's value, and of RefSpec
// values: references from one collection to another by class and
// collection key.

#include <cstdint>

#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime.hpp"

namespace tarvo2::core::assets::attributes {

inline constexpr std::uint64_t kRefSpecType = 0x97c5113de9bd1ad6ULL;  // 24 bytes

// The big-endian u64 at `offset` of the value of `key`, which must be
// defined with type `type_key` and set by the collection or an ancestor as
// an explicit (pointer) node. The class layout is not consulted.
AttributeMaybe<std::uint64_t> lookup_collection_node(const AttributeCollectionRef& ref,
                                                     std::uint64_t key, std::uint64_t type_key,
                                                     std::uint64_t offset);

// The collection a RefSpec attribute names; absent when either key is 0 or
// the database has no such collection.
AttributeMaybe<AttributeCollectionRef> read_refspec_collection(const AttributeCollectionRef& ref,
                                                               std::uint64_t key);

}  // namespace tarvo2::core::assets::attributes
