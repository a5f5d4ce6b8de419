#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_array_length.hpp"

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_flags.hpp"

namespace tarvo2::core::assets::attributes {

using base::Err;

AttributeResult<AttributeArrayBlock> locate_array_block(const AttributeCollectionRef& ref,
                                                        const AttributeLookup& lookup,
                                                        std::uint64_t key) {
  const AttributeDatabaseShared& db = *ref.database;
  const AttributeNode& node = *lookup.node;
  const bool layout = node.flags & formats::attrib::kEntryInLayout;
  if ((layout || (node.flags & formats::attrib::kEntryInClassStatic)) && node.stored_present) {
    const auto& at = node.stored_slot.location;
    if (db.fixups.find(at.dependency_index, at.offset) != nullptr) {
      return Err(AttributeError::relocated_payload(at));
    }
  }
  if ((node.flags & formats::attrib::kEntryInClassStatic) && !layout) {
    return Err(AttributeError::unsupported_class_static_storage(lookup.class_key, key));
  }
  AttributeArrayBlock block;
  std::uint64_t within = 0;
  const AttributeSlot* slot = nullptr;
  if (layout) {
    slot = &lookup.collection->layout_slot;
    within = node.layout_offset;
    block.origin = AttributeStorageOrigin::CollectionLayout;
  } else {
    if (!node.stored_present) base::panic("explicit stored array");
    slot = &node.stored_slot;
    block.origin = AttributeStorageOrigin::StoredPointer;
  }
  const auto base = TARVO2_TRY(resolve_slot(db, *slot));
  if (!base) return Err(AttributeError::unsupported_array(key));
  block.base = {base->page, base->offset + within};
  return block;
}

AttributeResult<const AttributeDefinition*> checked_array_definition(
    const AttributeDatabaseShared& db, const AttributeLookup& lookup, std::uint64_t key,
    std::uint64_t type_key, std::uint64_t size) {
  const AttributeNode& node = *lookup.node;
  const AttributeDefinition* def = db.node_definition(*lookup.cls, node, key);
  if (def == nullptr) return Err(AttributeError::missing_definition(lookup.class_key, key));
  if (def->type_key != type_key || !node.has_type || node.type_key != type_key) {
    return Err(
        AttributeError::node_type_mismatch(key, node.has_type ? node.type_key : 0, type_key));
  }
  if (def->size != size) return Err(AttributeError::payload_size(key, size, def->size));
  return def;
}

AttributeResult<AttributeArrayHead> read_array_head(const AttributeDatabaseShared& db,
                                                    const AttributeArrayBlock& block) {
  const auto head =
      TARVO2_TRY(make_value_range(db, block.base.page, block.base.offset, 0, 8, block.origin));
  AttributeArrayHead out;
  out.count = base::load_u16_be(head.bytes, 2);
  out.element_size = base::load_u16_be(head.bytes, 4);
  out.flags = base::load_u16_be(head.bytes, 6);
  return out;
}

AttributeResult<std::uint32_t> read_attribute_array_length(const AttributeCollectionRef& ref,
                                                           std::uint64_t key) {
  const auto lookup = TARVO2_TRY(lookup_attribute(ref, key));
  if (!lookup) return 0u;
  if (!(lookup->node->flags & formats::attrib::kEntryArray)) return 1u;
  const auto block = TARVO2_TRY(locate_array_block(ref, *lookup, key));
  const auto count = TARVO2_TRY(
      make_value_range(*ref.database, block.base.page, block.base.offset, 2, 2, block.origin));
  if (count.bytes.size() != 2) base::panic("two-byte count");
  return std::uint32_t{base::load_u16_be(count.bytes, 0)};
}

}  // namespace tarvo2::core::assets::attributes
