#include "lib/tarvo2-core/src/challenge/challenge_attribute_reads.hpp"

#include <cstring>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_flags.hpp"

namespace tarvo2::core::challenge {

namespace {

constexpr std::uint32_t kArrayHeaderSize = 8;
constexpr std::uint8_t kArrayPadBit = 0x80;

struct ArrayHeader {
  std::uint16_t count = 0;
  std::uint16_t element_size = 0;
  ChallengeDataLocation first;  // element 0
};

std::optional<ArrayHeader> read_array_header(const ChallengeAttributeDatabase& database,
                                             ChallengeDataLocation at) {
  const auto header = challenge_bytes_at(database, at, kArrayHeaderSize);
  if (!header) return std::nullopt;
  ArrayHeader out;
  out.count = base::load_u16_be(*header, 2);
  out.element_size = base::load_u16_be(*header, 4);
  const std::uint32_t pad = ((*header)[6] & kArrayPadBit) != 0 ? 8 : 0;
  out.first = at.plus(kArrayHeaderSize + pad);
  return out;
}

// The location behind a pointer slot, same page.
std::optional<ChallengeDataLocation> follow_slot(const ChallengeAttributeDatabase& database,
                                                 ChallengeDataLocation slot) {
  if (slot.page >= database.pages.size()) return std::nullopt;
  const auto target = database.pages[slot.page].fixups.resolve(slot.block, slot.offset);
  if (!target) return std::nullopt;
  return ChallengeDataLocation{target->second, slot.page, target->first};
}

std::optional<ChallengeDataLocation> owner_layout(const ChallengeAttributeHandle& handle) {
  return challenge_collection_layout(*handle.database, handle.owner.class_key,
                                     handle.owner.collection_key);
}

bool is_array(const ChallengeAttributeHandle& handle) {
  return (handle.entry.flags & formats::attrib::kEntryArray) != 0;
}

std::vector<std::uint8_t> copy_of(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

}  // namespace

std::optional<ChallengeDataLocation> resolve_challenge_attribute_storage(
    const ChallengeAttributeHandle& handle, std::optional<ChallengeDataLocation> layout) {
  const ChallengeAttributeEntry& entry = handle.entry;
  if ((entry.flags & formats::attrib::kEntryInLayout) != 0) {
    if (!layout) return std::nullopt;
    return layout->plus(entry.data);
  }
  if ((entry.flags & formats::attrib::kEntryInClassStatic) != 0) {
    const auto it = handle.database->classes.find(handle.class_key);
    if (it == handle.database->classes.end() || !it->second.static_data) return std::nullopt;
    return it->second.static_data->plus(entry.data);
  }
  if (!entry.location) return std::nullopt;
  return follow_slot(*handle.database, *entry.location);
}

std::optional<ChallengeDataLocation> locate_challenge_attribute_value(
    const ChallengeAttributeHandle& handle, std::uint32_t index) {
  const auto layout = owner_layout(handle);
  if (is_array(handle)) {
    const auto storage = resolve_challenge_attribute_storage(handle, layout);
    if (!storage) return std::nullopt;
    const auto header = read_array_header(*handle.database, *storage);
    if (!header || index >= header->count) return std::nullopt;
    return header->first.plus(index * std::uint32_t{header->element_size});
  }
  if ((handle.entry.flags & formats::attrib::kEntryInline) != 0) return handle.entry.location;
  return resolve_challenge_attribute_storage(handle, layout);
}

std::optional<ChallengeDataLocation> challenge_attribute_array_location(
    const ChallengeAttributeHandle& handle) {
  if (!is_array(handle)) return std::nullopt;
  return resolve_challenge_attribute_storage(handle, owner_layout(handle));
}

std::uint32_t challenge_attribute_count(const ChallengeAttributeHandle& handle) {
  if (!is_array(handle)) return 1;
  // The requested collection's layout, not the owner's: the two differ only
  // for an inherited array node kept in a layout record.
  const auto layout = challenge_collection_layout(*handle.database, handle.requested.class_key,
                                                  handle.requested.collection_key);
  const auto storage = resolve_challenge_attribute_storage(handle, layout);
  if (!storage) return 0;
  const auto header = read_array_header(*handle.database, *storage);
  return header ? header->count : 0;
}

std::optional<std::string_view> challenge_db_string_at(const ChallengeAttributeDatabase& database,
                                                       ChallengeDataLocation at) {
  const auto target = follow_slot(database, at);
  if (!target) return std::nullopt;
  const std::vector<std::uint8_t>* block = challenge_block_of(database, *target);
  if (block == nullptr || target->offset >= block->size()) return std::nullopt;
  const std::uint8_t* start = block->data() + target->offset;
  const std::size_t rest = block->size() - target->offset;
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(start, 0, rest));
  if (nul == nullptr) return std::nullopt;
  const std::span<const std::uint8_t> text(start, static_cast<std::size_t>(nul - start));
  if (base::check_utf8(text)) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
}

std::optional<std::string_view> read_challenge_attribute_string(
    const ChallengeAttributeHandle& handle, std::uint32_t index) {
  const auto at = locate_challenge_attribute_value(handle, index);
  if (!at) return std::nullopt;
  return challenge_db_string_at(*handle.database, *at);
}

std::optional<std::string_view> read_optional_challenge_attribute_string(
    const std::optional<ChallengeAttributeHandle>& handle) {
  if (!handle) return std::nullopt;
  return read_challenge_attribute_string(*handle, 0);
}

std::optional<std::vector<std::uint8_t>> read_challenge_attribute_bytes(
    const ChallengeAttributeHandle& handle, std::uint32_t index) {
  const auto at = locate_challenge_attribute_value(handle, index);
  if (!at) return std::nullopt;
  const auto bytes = challenge_bytes_at(*handle.database, *at, handle.definition->element_size);
  if (!bytes) return std::nullopt;
  return copy_of(*bytes);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> read_challenge_attribute_key_pair(
    const ChallengeAttributeHandle& handle, std::uint32_t index) {
  const auto at = locate_challenge_attribute_value(handle, index);
  if (!at) return std::nullopt;
  const auto bytes = challenge_bytes_at(*handle.database, *at, 16);
  if (!bytes) return std::nullopt;
  return std::pair{base::load_u64_be(*bytes, 0), base::load_u64_be(*bytes, 8)};
}

std::optional<std::span<const std::uint8_t>> read_challenge_attribute_blob(
    const ChallengeAttributeHandle& handle) {
  const auto at = locate_challenge_attribute_value(handle, 0);
  if (!at) return std::nullopt;
  const auto length_bytes = challenge_bytes_at(*handle.database, *at, 4);
  if (!length_bytes) return std::nullopt;
  const std::uint32_t length = base::load_u32_be(*length_bytes, 0);
  const auto target = follow_slot(*handle.database, at->plus(4));
  if (!target) return std::nullopt;
  return challenge_bytes_at(*handle.database, *target, length);
}

std::uint8_t read_challenge_record_u8(const ChallengeAttributeDatabase& database,
                                      std::uint64_t class_key, std::uint64_t collection_key,
                                      std::uint32_t byte_offset) {
  const auto layout = challenge_collection_layout(database, class_key, collection_key);
  if (!layout) return 0;
  const auto byte = challenge_bytes_at(database, layout->plus(byte_offset), 1);
  return byte ? (*byte)[0] : std::uint8_t{0};
}

std::optional<std::string_view> read_challenge_record_string(
    const ChallengeAttributeDatabase& database, std::uint64_t class_key,
    std::uint64_t collection_key, std::uint32_t slot) {
  const auto layout = challenge_collection_layout(database, class_key, collection_key);
  if (!layout) return std::nullopt;
  return challenge_db_string_at(database, layout->plus(slot * 4U));
}

std::uint32_t read_challenge_record_u32(const ChallengeAttributeDatabase& database,
                                        std::uint64_t class_key, std::uint64_t collection_key,
                                        std::uint32_t slot) {
  const auto layout = challenge_collection_layout(database, class_key, collection_key);
  if (!layout) return 0;
  const auto bytes = challenge_bytes_at(database, layout->plus(slot * 4U), 4);
  return bytes ? base::load_u32_be(*bytes, 0) : 0;
}

std::vector<ChallengeValueString> collect_challenge_value_strings(
    const ChallengeAttributeDatabase& database, ChallengeDataLocation start, std::uint32_t length) {
  std::vector<ChallengeValueString> out;
  const std::uint64_t slots = (std::uint64_t{length} + 3) / 4;
  for (std::uint64_t k = 0; k < slots; ++k) {
    const auto slot_offset = static_cast<std::uint32_t>(4 * k);
    if (auto text = challenge_db_string_at(database, start.plus(slot_offset))) {
      out.push_back({slot_offset, std::string(*text)});
    }
  }
  return out;
}

ChallengeVisitResult visit_challenge_attribute(const ChallengeAttributeDatabase& database,
                                               std::uint64_t class_key,
                                               std::uint64_t collection_key,
                                               std::uint64_t attribute_key,
                                               ChallengeAttributeVisitor& visitor) {
  const auto handle = find_challenge_attribute(database, class_key, collection_key, attribute_key);
  if (!handle) return {};

  if (is_array(*handle)) {
    const auto at = challenge_attribute_array_location(*handle);
    if (!at) return {};
    const auto header = read_array_header(database, *at);
    if (!header) return {};
    const std::uint32_t length = std::uint32_t{header->count} * header->element_size;
    const auto elements = challenge_bytes_at(database, header->first, length);
    if (!elements) return {};
    auto strings = collect_challenge_value_strings(database, header->first, length);
    return {true, visitor.visit_array(header->count, header->element_size, copy_of(*elements),
                                      std::move(strings))};
  }

  const auto at = locate_challenge_attribute_value(*handle, 0);
  if (!at) return {};
  if ((handle->entry.flags & formats::attrib::kEntryInline) != 0) {
    if (auto text = challenge_db_string_at(database, *at)) {
      return {true, visitor.visit_text(*text)};
    }
    const auto word = challenge_bytes_at(database, *at, 4);
    if (!word) return {};
    const std::uint32_t unswapped = base::load_u32_le(*word, 0);
    return {true, visitor.visit_word(unswapped)};
  }
  const std::uint32_t size = handle->definition->element_size;
  const auto bytes = challenge_bytes_at(database, *at, size);
  if (!bytes) return {};
  auto strings = collect_challenge_value_strings(database, *at, size);
  return {true, visitor.visit_bytes(copy_of(*bytes), std::move(strings))};
}

}  // namespace tarvo2::core::challenge
