#include "lib/tarvo2-formats/src/arena/resource_arena.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/arena/variant_error.hpp"

namespace tarvo2::formats::arena {

namespace {

using base::Err;
using base::load_u32_be;
using base::load_u64_be;

std::string range_form(const ByteRange& r) {
  return fmt::format("{}..{}", r.start, r.end);
}

// The signature, byte-order and pointer-size checks that both the file split
// and the header parse start with, on however many bytes are present.
base::Result<void, ArenaError> check_identity(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kArenaSignature.size()) {
    return variant_err<ArenaError>(ArenaError::Truncated{kArenaSignature.size(), bytes.size()});
  }
  if (!std::equal(kArenaSignature.begin(), kArenaSignature.end(), bytes.begin())) {
    ArenaError::WrongMagic magic;
    std::copy_n(bytes.begin(), magic.actual.size(), magic.actual.begin());
    return variant_err<ArenaError>(magic);
  }
  if (bytes.size() < 13 || bytes[12] == 0)
    return variant_err<ArenaError>(ArenaError::UnsupportedLittleEndian{});
  if (bytes.size() < 14 || bytes[13] != kArenaPointerSizeBits) {
    return variant_err<ArenaError>(
        ArenaError::UnsupportedPointerSize{bytes.size() < 14 ? std::uint8_t{0} : bytes[13]});
  }
  return base::Ok{};
}

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

}  // namespace

std::string ArenaError::debug_form() const {
  return std::visit(
      Overloaded{
          [](const Truncated& e) {
            return fmt::format("Truncated {{ required: {}, actual: {} }}", e.required, e.actual);
          },
          [](const WrongMagic& e) {
            return fmt::format("WrongMagic {{ actual: [{}] }}", fmt::join(e.actual, ", "));
          },
          [](const UnsupportedLittleEndian&) { return std::string("UnsupportedLittleEndian"); },
          [](const UnsupportedPointerSize& e) {
            return fmt::format("UnsupportedPointerSize {{ pointer_size_bits: {} }}",
                               e.pointer_size_bits);
          },
          [](const UsedCountExceedsCapacity& e) {
            return fmt::format("UsedCountExceedsCapacity {{ used: {}, capacity: {} }}", e.used,
                               e.capacity);
          },
          [](const DictionaryOutsideResource& e) {
            return fmt::format("DictionaryOutsideResource {{ range: {}, resource_size: {} }}",
                               range_form(e.range), e.resource_size);
          },
          [](const ObjectOutsideResource& e) {
            return fmt::format(
                "ObjectOutsideResource {{ index: {}, resource_index: {}, range: {}, "
                "resource_size: {} }}",
                e.index, e.resource_index, range_form(e.range), e.resource_size);
          },
          [](const ResourceSizeMismatch& e) {
            return fmt::format("ResourceSizeMismatch {{ index: {}, expected: {}, actual: {} }}",
                               e.index, e.expected, e.actual);
          },
          [](const ResourceOutsideFile& e) {
            return fmt::format("ResourceOutsideFile {{ index: {}, range: {}, file_size: {} }}",
                               e.index, range_form(e.range), e.file_size);
          },
          [](const WrongSectionType& e) {
            return fmt::format("WrongSectionType {{ expected: {}, actual: {} }}", e.expected,
                               e.actual);
          },
          [](const MissingExternalArenaSection&) {
            return std::string("MissingExternalArenaSection");
          },
          [](const MissingSubreferenceSection&) {
            return std::string("MissingSubreferenceSection");
          },
          [](const ExternalArenaReservedEntriesMissing& e) {
            return fmt::format("ExternalArenaReservedEntriesMissing {{ actual: {} }}", e.actual);
          },
          [](const IntegerOverflow&) { return std::string("IntegerOverflow"); },
      },
      value);
}

std::string ArenaError::message() const {
  return "invalid Tarvo 2 VQ4 arena: " + debug_form();
}

base::Result<ArenaResources, ArenaError> split_arena_file(std::span<const std::uint8_t> file) {
  const std::uint64_t file_size = file.size();
  if (auto identity = check_identity(file); !identity) return Err(identity.error());
  for (std::uint64_t needed : {20u, 24u, 28u}) {
    if (file_size < needed)
      return variant_err<ArenaError>(ArenaError::Truncated{needed, file_size});
  }

  std::array<std::uint64_t, kArenaResourceCount> sizes{};
  for (std::size_t i = 0; i < kArenaResourceCount; ++i) {
    const std::uint64_t needed = 76 + 8 * i;
    if (file_size < needed)
      return variant_err<ArenaError>(ArenaError::Truncated{needed, file_size});
    sizes[i] = load_u32_be(file, 68 + 8 * i);
  }

  std::array<ByteRange, kArenaResourceCount> ranges{};
  std::uint64_t position = 0;
  for (std::size_t i = 0; i < kArenaResourceCount; ++i) {
    const std::uint64_t size = sizes[i];
    if (size == 0) continue;
    if (position > std::numeric_limits<std::uint64_t>::max() - size) {
      return variant_err<ArenaError>(ArenaError::IntegerOverflow{});
    }
    const ByteRange range{position, position + size};
    if (range.end > file_size) {
      return variant_err<ArenaError>(ArenaError::ResourceOutsideFile{i, range, file_size});
    }
    ranges[i] = range;
    position = range.end;
  }

  ArenaResources resources;
  for (std::size_t i = 0; i < kArenaResourceCount; ++i) {
    const auto bytes = file.subspan(ranges[i].start, ranges[i].end - ranges[i].start);
    resources[i].assign(bytes.begin(), bytes.end());
  }
  return resources;
}

base::Result<ResourceArena, ArenaError> parse_arena_header(const ArenaResources& resources) {
  const std::span<const std::uint8_t> r0 = resources[0];
  const std::uint64_t r0_size = r0.size();
  if (r0_size < kArenaHeaderSize) {
    return variant_err<ArenaError>(ArenaError::Truncated{kArenaHeaderSize, r0_size});
  }
  if (auto identity = check_identity(r0); !identity) return Err(identity.error());

  ResourceArena arena;
  std::copy_n(r0.begin(), 12, arena.signature.begin());
  arena.byte_order = r0[12];
  arena.pointer_size_bits = r0[13];
  arena.kept_14 = r0[14];
  arena.kept_15 = r0[15];
  std::copy_n(r0.begin() + 16, 8, arena.kept_16.begin());
  arena.word_24 = load_u32_be(r0, 24);
  arena.word_28 = load_u32_be(r0, 28);
  arena.dictionary_capacity = load_u32_be(r0, 32);
  arena.dictionary_used = load_u32_be(r0, 36);
  arena.word_40 = load_u32_be(r0, 40);
  arena.word_44 = load_u32_be(r0, 44);
  arena.dictionary_offset = load_u32_be(r0, 48);
  arena.section_manifest_offset = load_u32_be(r0, 52);
  for (std::size_t i = 0; i < 3; ++i) arena.words_56[i] = load_u32_be(r0, 56 + 4 * i);
  for (std::size_t i = 0; i < kArenaResourceCount; ++i) {
    arena.resource_table[i] = {load_u32_be(r0, 68 + 8 * i), load_u32_be(r0, 72 + 8 * i)};
  }
  for (std::size_t i = 0; i < 5; ++i) arena.groups_108[i] = load_u64_be(r0, 108 + 8 * i);
  for (std::size_t i = 0; i < 6; ++i) arena.words_148[i] = load_u32_be(r0, 148 + 4 * i);

  const std::uint32_t used = arena.dictionary_used;
  if (used > arena.dictionary_capacity) {
    return variant_err<ArenaError>(
        ArenaError::UsedCountExceedsCapacity{used, arena.dictionary_capacity});
  }
  const ByteRange dictionary{
      arena.dictionary_offset,
      std::uint64_t{arena.dictionary_offset} + kArenaDictionaryEntrySize * std::uint64_t{used}};
  if (dictionary.start < kArenaHeaderSize || dictionary.end > r0_size) {
    return variant_err<ArenaError>(ArenaError::DictionaryOutsideResource{dictionary, r0_size});
  }
  for (std::size_t i = 0; i < kArenaResourceCount; ++i) {
    if (arena.resource_table[i].size != resources[i].size()) {
      return variant_err<ArenaError>(
          ArenaError::ResourceSizeMismatch{i, arena.resource_table[i].size, resources[i].size()});
    }
  }

  // The dictionary range was checked against resource 0, so this reservation
  // is bounded by the data.
  arena.dictionary.reserve(used);
  for (std::uint32_t i = 0; i < used; ++i) {
    const std::size_t at = dictionary.start + kArenaDictionaryEntrySize * std::size_t{i};
    ArenaObject object;
    object.offset = load_u32_be(r0, at);
    object.word_4 = load_u32_be(r0, at + 4);
    object.size = load_u32_be(r0, at + 8);
    object.words_12 = {load_u32_be(r0, at + 12), load_u32_be(r0, at + 16)};
    object.type = load_u32_be(r0, at + 20);
    object.resource_index = arena_resource_for_type(object.type);
    object.start = object.offset;
    object.end = std::uint64_t{object.offset} + object.size;
    const std::uint64_t resource_size = resources[object.resource_index].size();
    if (object.end > resource_size) {
      return variant_err<ArenaError>(ArenaError::ObjectOutsideResource{
          i, object.resource_index, ByteRange{object.start, object.end}, resource_size});
    }
    arena.dictionary.push_back(object);
  }
  return arena;
}

const ArenaObject* local_arena_object(const ResourceArena& arena, ObjectId id) {
  if (object_ref_arena(id) != kLocalArena) return nullptr;
  const std::uint32_t index = object_ref_index(id);
  if (index >= arena.dictionary.size()) return nullptr;
  return &arena.dictionary[index];
}

std::optional<std::span<const std::uint8_t>> arena_object_bytes(const ArenaResources& resources,
                                                                const ArenaObject& object) {
  if (object.resource_index >= kArenaResourceCount || object.start > object.end) {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> resource = resources[object.resource_index];
  if (object.end > resource.size()) return std::nullopt;
  return resource.subspan(object.start, object.end - object.start);
}

std::vector<ArenaSubreference> read_arena_subreferences(std::span<const std::uint8_t> resource0,
                                                        std::uint64_t records_offset,
                                                        std::uint64_t second_table_offset,
                                                        std::uint32_t count) {
  if (!fits(records_offset, 24 * std::uint64_t{count}, resource0.size()) ||
      !fits(second_table_offset, 8 * std::uint64_t{count}, resource0.size())) {
    base::panic("subreference tables passed unchecked");
  }
  std::vector<ArenaSubreference> out;
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = records_offset + 24 * std::size_t{i};
    ArenaSubreference sub;
    for (std::size_t w = 0; w < 4; ++w) sub.words[w] = load_u32_be(resource0, at + 4 * w);
    out.push_back(sub);
  }
  return out;
}

base::Result<ArenaSections, ArenaError> parse_arena_subreference_table(
    const ResourceArena& arena, std::span<const std::uint8_t> resource0) {
  const std::uint64_t size = resource0.size();
  const std::uint64_t manifest = arena.section_manifest_offset;
  auto truncated = [&](std::uint64_t required) {
    return variant_err<ArenaError>(ArenaError::Truncated{required, size});
  };

  if (!fits(manifest, 4, size)) return truncated(manifest + 4);
  const std::uint32_t manifest_type = load_u32_be(resource0, manifest);
  if (manifest_type != kArenaSectionManifest) {
    return variant_err<ArenaError>(
        ArenaError::WrongSectionType{kArenaSectionManifest, manifest_type});
  }
  if (!fits(manifest, 12, size)) return truncated(manifest + 12);
  const std::uint32_t count = load_u32_be(resource0, manifest + 4);
  const std::uint64_t table = manifest + load_u32_be(resource0, manifest + 8);
  if (!fits(table, 4 * std::uint64_t{count}, size)) {
    return truncated(table + 4 * std::uint64_t{count});
  }

  ArenaSections sections;
  sections.manifest_offset = arena.section_manifest_offset;
  sections.entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t at = manifest + load_u32_be(resource0, table + 4 * std::size_t{i});
    if (at > std::numeric_limits<std::uint32_t>::max()) {
      return variant_err<ArenaError>(ArenaError::IntegerOverflow{});
    }
    if (!fits(at, 12, size)) return truncated(at + 12);
    sections.entries.push_back({load_u32_be(resource0, at), load_u32_be(resource0, at + 4),
                                static_cast<std::uint32_t>(at)});
  }

  if (count < 2) return variant_err<ArenaError>(ArenaError::MissingExternalArenaSection{});
  const ArenaManifestEntry& external = sections.entries[1];
  if (external.type != kArenaSectionExternalArenas) {
    return variant_err<ArenaError>(
        ArenaError::WrongSectionType{kArenaSectionExternalArenas, external.type});
  }
  const std::uint32_t slots = external.second_word;
  if (slots < kFirstExternalArena) {
    return variant_err<ArenaError>(ArenaError::ExternalArenaReservedEntriesMissing{slots});
  }
  const std::uint64_t ids_at = std::uint64_t{external.offset} + 24;
  const std::uint64_t id_count = slots - kFirstExternalArena;
  if (!fits(ids_at, 4 * id_count, size)) return truncated(ids_at + 4 * id_count);
  sections.external_arena_ids.reserve(id_count);
  for (std::uint64_t i = 0; i < id_count; ++i) {
    sections.external_arena_ids.push_back(load_u32_be(resource0, ids_at + 4 * i));
  }

  if (count < 3) return variant_err<ArenaError>(ArenaError::MissingSubreferenceSection{});
  const ArenaManifestEntry& subrefs = sections.entries[2];
  if (subrefs.type != kArenaSectionSubreferences) {
    return variant_err<ArenaError>(
        ArenaError::WrongSectionType{kArenaSectionSubreferences, subrefs.type});
  }
  const std::uint64_t section = subrefs.offset;
  if (!fits(section, 28, size)) return truncated(section + 28);
  const std::uint64_t records = load_u32_be(resource0, section + 16);
  const std::uint64_t second_table = load_u32_be(resource0, section + 20);
  const std::uint32_t record_count = load_u32_be(resource0, section + 24);
  if (record_count > subrefs.second_word) {
    return variant_err<ArenaError>(
        ArenaError::UsedCountExceedsCapacity{record_count, subrefs.second_word});
  }
  if (!fits(records, 24 * std::uint64_t{record_count}, size)) {
    return truncated(records + 24 * std::uint64_t{record_count});
  }
  if (!fits(second_table, 8 * std::uint64_t{record_count}, size)) {
    return truncated(second_table + 8 * std::uint64_t{record_count});
  }
  sections.subreferences = read_arena_subreferences(resource0, records, second_table, record_count);
  return sections;
}

std::optional<std::uint32_t> external_arena_id(const ArenaSections& sections,
                                               std::uint16_t arena_index) {
  if (arena_index < kFirstExternalArena) return std::nullopt;
  const std::size_t entry = arena_index - kFirstExternalArena;
  if (entry >= sections.external_arena_ids.size()) return std::nullopt;
  return sections.external_arena_ids[entry];
}

}  // namespace tarvo2::formats::arena