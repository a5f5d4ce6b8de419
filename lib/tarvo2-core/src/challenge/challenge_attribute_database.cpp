#include "lib/tarvo2-core/src/challenge/challenge_attribute_database.hpp"

#include <algorithm>

namespace tarvo2::core::challenge {

std::optional<std::pair<std::uint16_t, std::uint32_t>> ChallengeFixupTable::resolve(
    std::uint16_t block, std::uint32_t offset) const {
  const ChallengePointerFixup* fixup = find(block, offset);
  if (fixup == nullptr || fixup->kind != kFixupInPage || fixup->target_offset > 0xFFFFFFFFULL) {
    return std::nullopt;
  }
  return std::pair{fixup->target_block, static_cast<std::uint32_t>(fixup->target_offset)};
}

std::optional<ChallengeAttributeHandle> find_challenge_attribute(
    const ChallengeAttributeDatabase& database, std::uint64_t class_key,
    std::uint64_t collection_key, std::uint64_t attribute_key) {
  const auto class_it = database.classes.find(class_key);
  if (class_it == database.classes.end()) return std::nullopt;
  const ChallengeClassRecord& cls = class_it->second;
  const ChallengeAttributeDefinition* definition = cls.definitions.find(attribute_key);
  if (definition == nullptr) return std::nullopt;

  const ChallengeCollectionKey requested{class_key, collection_key};
  const auto requested_it = database.collections.find(requested);
  if (requested_it == database.collections.end()) return std::nullopt;

  ChallengeAttributeHandle handle;
  handle.database = &database;
  handle.definition = definition;
  handle.requested = requested;
  handle.class_key = class_key;

  // Nothing in the files rules out a parent cycle; a chain longer than the
  // number of collections must loop, and is treated as a dangling parent.
  const ChallengeCollectionRecord* current = &requested_it->second;
  for (std::size_t steps = 0;; ++steps) {
    if (const ChallengeAttributeEntry* entry = current->attributes.find(attribute_key)) {
      handle.owner = current->key;
      handle.entry = *entry;
      return handle;
    }
    if (current->parent == 0) break;
    if (steps >= database.collections.size()) return std::nullopt;
    if (current->parent_record != nullptr) {
      current = current->parent_record;
      continue;
    }
    const auto parent_it = database.collections.find({class_key, current->parent});
    if (parent_it == database.collections.end()) return std::nullopt;
    current = &parent_it->second;
  }

  const ChallengeAttributeEntry* layout_entry = cls.layout_attributes.find(attribute_key);
  if (layout_entry == nullptr || !requested_it->second.layout) return std::nullopt;
  handle.owner = requested;
  handle.entry = *layout_entry;
  return handle;
}

const ChallengeAttributeDefinition* find_challenge_attribute_definition(
    const ChallengeAttributeDatabase& database, std::uint64_t class_key,
    std::uint64_t attribute_key) {
  const auto it = database.classes.find(class_key);
  if (it == database.classes.end()) return nullptr;
  return it->second.definitions.find(attribute_key);
}

std::optional<ChallengeDataLocation> challenge_collection_layout(
    const ChallengeAttributeDatabase& database, std::uint64_t class_key,
    std::uint64_t collection_key) {
  const auto it = database.collections.find({class_key, collection_key});
  if (it == database.collections.end()) return std::nullopt;
  return it->second.layout;
}

const std::vector<std::uint8_t>* challenge_block_of(const ChallengeAttributeDatabase& database,
                                                    ChallengeDataLocation at) {
  if (at.page >= database.pages.size()) return nullptr;
  const ChallengeDataPage& page = database.pages[at.page];
  if (at.block >= page.blocks.size()) return nullptr;
  return page.blocks[at.block].get();
}

std::optional<std::span<const std::uint8_t>> challenge_bytes_at(
    const ChallengeAttributeDatabase& database, ChallengeDataLocation at, std::size_t n) {
  const std::vector<std::uint8_t>* block = challenge_block_of(database, at);
  if (block == nullptr) return std::nullopt;
  if (at.offset > block->size() || n > block->size() - at.offset) return std::nullopt;
  return std::span<const std::uint8_t>(*block).subspan(at.offset, n);
}

}  // namespace tarvo2::core::challenge
