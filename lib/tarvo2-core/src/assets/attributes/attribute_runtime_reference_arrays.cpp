#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_reference_arrays.hpp"

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_array_length.hpp"
#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_references.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_flags.hpp"

namespace tarvo2::core::assets::attributes {

using base::Err;

AttributeMaybe<AttributeReferenceArray> read_attribute_reference_array(
    const AttributeCollectionRef& ref, std::uint64_t key, bool wide) {
  const std::uint64_t type_key = wide ? kWideCollectionReferenceType : kRefSpecType;
  const std::uint64_t size = wide ? 32 : 24;
  const auto lookup = TARVO2_TRY(lookup_attribute(ref, key));
  if (!lookup) return std::nullopt;
  const AttributeDatabaseShared& db = *ref.database;
  const AttributeNode& node = *lookup->node;
  TARVO2_TRY(checked_array_definition(db, *lookup, key, type_key, size));
  // Only an explicit array: not inline, layout or class-static storage.
  constexpr std::uint8_t kWhere = formats::attrib::kEntryArray | formats::attrib::kEntryInLayout |
                                  formats::attrib::kEntryInClassStatic | formats::attrib::kEntryInline;
  if ((node.flags & kWhere) != formats::attrib::kEntryArray)
    return Err(AttributeError::unsupported_array(key));
  if (!node.stored_present) base::panic("explicit array node");
  const auto base = TARVO2_TRY(resolve_slot(db, node.stored_slot));
  if (!base) return std::nullopt;
  const AttributeArrayBlock block{*base, AttributeStorageOrigin::StoredPointer};
  const auto head = TARVO2_TRY(read_array_head(db, block));
  if (head.element_size != size) {
    return Err(AttributeError::payload_size(key, size, head.element_size));
  }
  AttributeReferenceArray out;
  out.element_size = size;
  out.count = head.count;
  out.elements =
      TARVO2_TRY(make_value_range(db, base->page, base->offset, head.elements_offset(),
                                  size * head.count, AttributeStorageOrigin::StoredPointer));
  return out;
}

}  // namespace tarvo2::core::assets::attributes
