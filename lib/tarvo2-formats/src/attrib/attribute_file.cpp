#include "lib/tarvo2-formats/src/attrib/attribute_file.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/debug_format.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::formats::attrib {

using base::Err;

namespace {

constexpr ChunkTag kVers = chunk_tag("Vers");
constexpr ChunkTag kDepN = chunk_tag("DepN");
constexpr ChunkTag kExpN = chunk_tag("ExpN");
constexpr ChunkTag kPtrN = chunk_tag("PtrN");
constexpr ChunkTag kDatN = chunk_tag("DatN");
constexpr ChunkTag kStrE = chunk_tag("StrE");

using Bytes = std::span<const std::uint8_t>;

AttributeFileResult<std::uint64_t> add(std::uint64_t a, std::uint64_t b) {
  if (b > std::numeric_limits<std::uint64_t>::max() - a) {
    return Err(AttributeFileError::integer_overflow(a));
  }
  return a + b;
}

AttributeFileResult<std::uint64_t> mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
    return Err(AttributeFileError::integer_overflow(a));
  }
  return a * b;
}

// Whether [offset, offset + width) lies inside `limit` bytes.
bool fits(std::uint64_t offset, std::uint64_t width, std::uint64_t limit) {
  return offset <= limit && width <= limit - offset;
}

std::string tag_text(const ChunkTag& tag) {
  return std::string(tag.data(), tag.size());
}

}  // namespace

AttributeFileError AttributeFileError::truncated_header(std::uint64_t offset) {
  return {.kind = Kind::kTruncatedHeader, .offset = offset};
}
AttributeFileError AttributeFileError::invalid_size(std::uint64_t offset, std::uint64_t size) {
  return {.kind = Kind::kInvalidSize, .offset = offset, .size = size};
}
AttributeFileError AttributeFileError::chunk_outside_file(std::uint64_t offset, std::uint64_t size,
                                                          std::uint64_t file_size) {
  return {.kind = Kind::kChunkOutsideFile, .offset = offset, .size = size, .file_size = file_size};
}
AttributeFileError AttributeFileError::integer_overflow(std::uint64_t value) {
  return {.kind = Kind::kIntegerOverflow, .offset = value};
}
AttributeFileError AttributeFileError::missing_chunk(ChunkTag tag) {
  return {.kind = Kind::kMissingChunk, .tag = tag};
}
AttributeFileError AttributeFileError::duplicate_chunk(ChunkTag tag) {
  return {.kind = Kind::kDuplicateChunk, .tag = tag};
}
AttributeFileError AttributeFileError::invalid_chunk_payload(ChunkTag tag) {
  return {.kind = Kind::kInvalidChunkPayload, .tag = tag};
}
AttributeFileError AttributeFileError::invalid_utf8_dependency_name(base::Utf8Failure failure) {
  return {.kind = Kind::kInvalidUtf8DependencyName, .utf8 = failure};
}

std::string AttributeFileError::message() const {
  std::string detail;
  switch (kind) {
    case Kind::kTruncatedHeader:
      detail = fmt::format("TruncatedHeader {{ offset: {} }}", offset);
      break;
    case Kind::kInvalidSize:
      detail = fmt::format("InvalidSize {{ offset: {}, size: {} }}", offset, size);
      break;
    case Kind::kChunkOutsideFile:
      detail = fmt::format("ChunkOutsideFile {{ offset: {}, size: {}, file_size: {} }}", offset,
                           size, file_size);
      break;
    case Kind::kIntegerOverflow:
      detail = fmt::format("IntegerOverflow({})", offset);
      break;
    case Kind::kMissingChunk:
      detail = fmt::format("MissingChunk({})", base::debug(tag_text(tag)));
      break;
    case Kind::kDuplicateChunk:
      detail = fmt::format("DuplicateChunk({})", base::debug(tag_text(tag)));
      break;
    case Kind::kInvalidChunkPayload:
      detail = fmt::format("InvalidChunkPayload({})", base::debug(tag_text(tag)));
      break;
    case Kind::kInvalidUtf8DependencyName:
      detail = fmt::format(
          "InvalidUtf8DependencyName(Utf8Error {{ valid_up_to: {}, error_len: {} }})",
          utf8.valid_up_to,
          utf8.error_len ? fmt::format("Some({})", *utf8.error_len) : std::string("None"));
      break;
  }
  return "invalid Quendal chunk file: " + detail;
}

int classify_attribute_export(const AttributeExport& entry) {
  switch (entry.type_key) {
    case kSummaryExportType:
      return 0;
    case kClassExportType:
      return 1;
    case kCollectionExportType:
      return 2;
    default:
      return 3;
  }
}

const AttributePointerTarget* AttributeFixupMap::find(std::uint16_t page,
                                                      std::uint32_t offset) const {
  const std::uint64_t k = key(page, offset);
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), k);
  if (it == keys_.end() || *it != k) return nullptr;
  return &targets_[static_cast<std::size_t>(it - keys_.begin())];
}

std::optional<std::uint32_t> AttributeFixupMap::first_in(std::uint16_t page, std::uint32_t first,
                                                         std::uint32_t last) const {
  if (last < first) return std::nullopt;
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), key(page, first));
  if (it == keys_.end() || *it > key(page, last)) return std::nullopt;
  return static_cast<std::uint32_t>(*it & 0xFFFFFFFFU);
}

AttributeDefinitionRecord AttributeDefinitionTable::at(std::size_t index) const {
  const std::size_t at = index * 24;
  AttributeDefinitionRecord d;
  d.key = base::load_u64_be(bytes, at);
  d.type_key = base::load_u64_be(bytes, at + 8);
  d.layout_offset = base::load_u16_be(bytes, at + 16);
  d.size = base::load_u16_be(bytes, at + 18);
  d.word = base::load_u16_be(bytes, at + 20);
  d.flags = bytes[at + 22];
  d.byte = bytes[at + 23];
  return d;
}

std::uint64_t AttributeCollectionExport::type_key(std::size_t index) const {
  return base::load_u64_be(type_key_bytes, index * 8);
}

AttributeNodeRecord AttributeCollectionExport::node(std::size_t index) const {
  const std::size_t at = index * 16;
  AttributeNodeRecord n;
  n.key = base::load_u64_be(node_bytes, at);
  n.word = base::load_u32_be(node_bytes, at + 8);
  n.type_index = base::load_u16_be(node_bytes, at + 12);
  n.flags = node_bytes[at + 14];
  n.byte = node_bytes[at + 15];
  return n;
}

std::uint64_t AttributeCollectionExport::node_word_offset(std::size_t index) const {
  return std::uint64_t{header.export_offset} + 48 + 8 * std::uint64_t{header.type_count} +
         16 * std::uint64_t{index} + 8;
}

AttributeFileResult<AttributeChunk> read_attribute_chunk(Bytes bytes, std::size_t offset) {
  const std::size_t length = bytes.size();
  const std::size_t p = offset;
  if (length - p < 8) return Err(AttributeFileError::truncated_header(p));
  const std::uint32_t size = base::load_u32_be(bytes, p + 4);
  if (size < 8) return Err(AttributeFileError::invalid_size(p, size));
  const std::uint64_t end = TARVO2_TRY(add(p, size));
  if (end > length) return Err(AttributeFileError::chunk_outside_file(p, size, length));
  AttributeChunk chunk;
  chunk.payload_start = p + 8;
  chunk.end = static_cast<std::size_t>(end);
  chunk.header_start = p;
  chunk.size = size;
  std::memcpy(chunk.tag.data(), bytes.data() + p, 4);
  return chunk;
}

AttributeFileResult<std::vector<AttributeChunk>> scan_attribute_chunks(Bytes bytes) {
  std::vector<AttributeChunk> chunks;
  std::size_t p = 0;
  while (p < bytes.size()) {
    chunks.push_back(TARVO2_TRY(read_attribute_chunk(bytes, p)));
    p = chunks.back().end;
  }
  return chunks;
}

namespace {

AttributeFileResult<const AttributeChunk*> find_required(const std::vector<AttributeChunk>& chunks,
                                                         ChunkTag tag) {
  const AttributeChunk* found = nullptr;
  for (const auto& c : chunks) {
    if (c.tag != tag) continue;
    if (found != nullptr) return Err(AttributeFileError::duplicate_chunk(tag));
    found = &c;
  }
  if (found == nullptr) return Err(AttributeFileError::missing_chunk(tag));
  return found;
}

AttributeFileResult<std::vector<AttributeDependency>> read_dependencies(Bytes bytes,
                                                                        const AttributeChunk& c) {
  const auto bad = [] { return Err(AttributeFileError::invalid_chunk_payload(kDepN)); };
  if (!fits(c.payload_start, 8, c.end)) return bad();
  const std::uint64_t count = base::load_u64_be(bytes, c.payload_start);
  if (count == 0) return bad();
  const std::uint64_t ids_start = c.payload_start + 8;
  const std::uint64_t ids_size = TARVO2_TRY(mul(count, 8));
  const std::uint64_t offsets_start = TARVO2_TRY(add(ids_start, ids_size));
  const std::uint64_t offsets_size = TARVO2_TRY(mul(count, 4));
  const std::uint64_t names_start = TARVO2_TRY(add(offsets_start, offsets_size));
  if (names_start > c.end) return bad();

  std::vector<AttributeDependency> deps;
  deps.reserve(static_cast<std::size_t>(count - 1));
  for (std::uint64_t i = 1; i < count; ++i) {
    const auto id = base::load_u64_be(bytes, static_cast<std::size_t>(ids_start + 8 * i));
    const auto name_offset =
        base::load_u32_be(bytes, static_cast<std::size_t>(offsets_start + 4 * i));
    const std::uint64_t start = TARVO2_TRY(add(names_start, name_offset));
    if (start >= c.end) return bad();
    const auto area =
        bytes.subspan(static_cast<std::size_t>(start), c.end - static_cast<std::size_t>(start));
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(area.data(), 0, area.size()));
    if (nul == nullptr) return bad();
    const auto name = area.first(static_cast<std::size_t>(nul - area.data()));
    if (auto failure = base::check_utf8(name)) {
      return Err(AttributeFileError::invalid_utf8_dependency_name(*failure));
    }
    AttributeDependency dep;
    dep.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
    dep.identifier = id;
    dep.bound = id != 0;
    deps.push_back(std::move(dep));
  }
  return deps;
}

AttributeFileResult<std::vector<AttributeExport>> read_exports(Bytes bytes,
                                                               const AttributeChunk& c) {
  const auto bad = [] { return Err(AttributeFileError::invalid_chunk_payload(kExpN)); };
  if (!fits(c.payload_start, 8, c.end)) return bad();
  const std::uint64_t count = base::load_u64_be(bytes, c.payload_start);
  const std::uint64_t table = TARVO2_TRY(mul(count, 24));
  if (!fits(c.payload_start + 8, table, c.end)) return bad();
  std::vector<AttributeExport> exports;
  exports.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(c.payload_start + 8 + 24 * i);
    AttributeExport e;
    e.key = base::load_u64_be(bytes, at);
    e.type_key = base::load_u64_be(bytes, at + 8);
    e.size = base::load_u32_be(bytes, at + 16);
    e.offset = base::load_u32_be(bytes, at + 20);
    exports.push_back(e);
  }
  return exports;
}

bool valid_entry_kind(std::uint16_t kind) {
  return kind >= 1 && kind <= 4;
}

base::Result<void, AttributeFileError> read_pointers(Bytes bytes, const AttributeChunk& c,
                                                     AttributeFile& file) {
  const auto bad = [] { return Err(AttributeFileError::invalid_chunk_payload(kPtrN)); };
  const std::size_t length = c.end - c.payload_start;
  if (length < 24 || (length - 24) % 16 != 0) return bad();
  const std::size_t count = (length - 24) / 16;
  file.pointers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = c.payload_start + 16 * i;
    AttributePointerEntry e;
    e.fixup_offset = base::load_u32_be(bytes, at);
    e.kind = base::load_u16_be(bytes, at + 4);
    e.page = base::load_u16_be(bytes, at + 6);
    e.value = base::load_u64_be(bytes, at + 8);
    if (!valid_entry_kind(e.kind)) return bad();
    file.pointers.push_back(e);
  }
  const std::size_t t = c.payload_start + 16 * count;
  if (valid_entry_kind(base::load_u16_be(bytes, t + 4))) return bad();
  for (std::size_t k = 8; k < 24; ++k) {
    if (bytes[t + k] != 0) return bad();
  }
  file.terminator_words = {base::load_u32_be(bytes, t), base::load_u32_be(bytes, t + 4)};
  return base::Ok{};
}

// The export's payload as a slice of page 0, or nothing when it leaves it.
std::optional<Bytes> export_payload(const AttributeExport& entry, Bytes page0) {
  if (!fits(entry.offset, entry.size, page0.size())) return std::nullopt;
  return page0.subspan(entry.offset, entry.size);
}

}  // namespace

AttributeFileResult<AttributeFile> parse_attribute_database_file(Bytes bytes) {
  const auto chunks = TARVO2_TRY(scan_attribute_chunks(bytes));
  const AttributeChunk* vers = TARVO2_TRY(find_required(chunks, kVers));
  const AttributeChunk* depn = TARVO2_TRY(find_required(chunks, kDepN));
  const AttributeChunk* expn = TARVO2_TRY(find_required(chunks, kExpN));
  const AttributeChunk* ptrn = TARVO2_TRY(find_required(chunks, kPtrN));
  const AttributeChunk* datn = TARVO2_TRY(find_required(chunks, kDatN));

  AttributeFile file;
  // The version is read against the file's end, not the chunk's: files with
  // an empty "Vers" chunk followed by more data are read as they always were.
  if (!fits(vers->payload_start, 8, bytes.size())) {
    return Err(AttributeFileError::invalid_chunk_payload(kVers));
  }
  file.version = base::load_u64_be(bytes, vers->payload_start);
  file.dependencies = TARVO2_TRY(read_dependencies(bytes, *depn));
  file.exports = TARVO2_TRY(read_exports(bytes, *expn));
  TARVO2_TRY(read_pointers(bytes, *ptrn, file));
  file.data_start = datn->payload_start;
  file.data_end = datn->end;
  for (const auto& e : file.exports) {
    if (e.offset < file.data_start || !fits(e.offset, e.size, file.data_end)) {
      return Err(AttributeFileError::invalid_chunk_payload(kExpN));
    }
  }
  return file;
}

AttributeFileResult<AttributeFixupMap> build_pointer_fixup_map(
    const AttributeFile& file, std::span<const std::size_t> page_lengths) {
  const auto bad = [] { return Err(AttributeFileError::invalid_chunk_payload(kPtrN)); };
  const std::size_t pages = page_lengths.size();
  if (pages != file.dependencies.size() + 1) return bad();

  struct Pending {
    std::uint64_t key;
    AttributePointerTarget target;
  };
  std::vector<Pending> pending;
  pending.reserve(file.pointers.size());
  std::optional<std::uint16_t> current;
  for (const auto& e : file.pointers) {
    const auto kind = static_cast<AttributePointerKind>(e.kind);
    if (kind == AttributePointerKind::kSelectPage) {
      if (e.page >= pages) return bad();
      current = e.page;
      continue;
    }
    if (!current) return bad();
    if (!fits(e.fixup_offset, 4, page_lengths[*current])) return bad();
    AttributePointerTarget target;
    switch (kind) {
      case AttributePointerKind::kNull:
        target.kind = AttributePointerTarget::Kind::kNull;
        break;
      case AttributePointerKind::kRelocate:
        if (e.page >= pages || e.value >= page_lengths[e.page]) return bad();
        target.kind = AttributePointerTarget::Kind::kInPage;
        target.page = e.page;
        target.value = e.value;
        break;
      case AttributePointerKind::kExternal:
        if (e.page >= pages) return bad();
        target.kind = AttributePointerTarget::Kind::kExternal;
        target.page = e.page;
        target.value = e.value;
        break;
      default:
        return bad();
    }
    pending.push_back({AttributeFixupMap::key(*current, e.fixup_offset), target});
  }

  std::sort(pending.begin(), pending.end(),
            [](const Pending& a, const Pending& b) { return a.key < b.key; });
  AttributeFixupMap map;
  map.keys_.reserve(pending.size());
  map.targets_.reserve(pending.size());
  for (const auto& p : pending) {
    // Two entries for one word are a corrupt table even when they agree.
    if (!map.keys_.empty() && map.keys_.back() == p.key) return bad();
    map.keys_.push_back(p.key);
    map.targets_.push_back(p.target);
  }
  return map;
}

AttributeFileResult<AttributeClassHeader> read_class_export(const AttributeExport& entry,
                                                            Bytes page0) {
  const auto bad = [] { return Err(AttributeFileError::invalid_chunk_payload(kExpN)); };
  if (entry.type_key != kClassExportType || entry.size != 40) return bad();
  const auto payload = export_payload(entry, page0);
  if (!payload) return bad();
  AttributeClassHeader h;
  h.export_offset = entry.offset;
  h.class_key = base::load_u64_be(*payload, 0);
  h.word8 = base::load_u32_be(*payload, 8);
  h.definition_count = base::load_u32_be(*payload, 12);
  h.definition_pointer = base::load_u32_be(*payload, 16);
  h.word20 = base::load_u32_be(*payload, 20);
  h.words24 = {base::load_u32_be(*payload, 24), base::load_u32_be(*payload, 28)};
  h.words32 = {base::load_u16_be(*payload, 32), base::load_u16_be(*payload, 34)};
  return h;
}

AttributeFileResult<AttributeDefinitionTable> read_class_definitions(
    const AttributeExport& entry, std::span<const Bytes> pages, const AttributeFixupMap& fixups) {
  const auto bad_pointer = [] { return Err(AttributeFileError::invalid_chunk_payload(kPtrN)); };
  if (pages.empty()) return bad_pointer();
  const AttributeClassHeader header = TARVO2_TRY(read_class_export(entry, pages[0]));
  const std::uint64_t word_at = std::uint64_t{header.export_offset} + 16;
  if (word_at > 0xFFFFFFFFULL) return bad_pointer();
  const AttributePointerTarget* target = fixups.find(0, static_cast<std::uint32_t>(word_at));
  if (target == nullptr || target->kind != AttributePointerTarget::Kind::kInPage ||
      target->page >= pages.size()) {
    return bad_pointer();
  }
  const Bytes page = pages[target->page];
  const std::uint64_t table = std::uint64_t{header.definition_count} * 24;
  const std::uint64_t end = TARVO2_TRY(add(target->value, table));
  if (end > page.size()) return Err(AttributeFileError::invalid_chunk_payload(kExpN));
  AttributeDefinitionTable out;
  out.page = target->page;
  out.offset = target->value;
  out.bytes =
      page.subspan(static_cast<std::size_t>(target->value), static_cast<std::size_t>(table));
  return out;
}

AttributeFileResult<AttributeCollectionExport> read_collection_export(const AttributeExport& entry,
                                                                      Bytes page0) {
  const auto bad = [] { return Err(AttributeFileError::invalid_chunk_payload(kExpN)); };
  if (entry.type_key != kCollectionExportType || entry.size < 48) return bad();
  const auto payload = export_payload(entry, page0);
  if (!payload) return bad();
  AttributeCollectionExport out;
  auto& h = out.header;
  h.export_offset = entry.offset;
  h.collection_key = base::load_u64_be(*payload, 0);
  h.class_key = base::load_u64_be(*payload, 8);
  h.parent_key = base::load_u64_be(*payload, 16);
  h.words24 = {base::load_u32_be(*payload, 24), base::load_u32_be(*payload, 28)};
  h.node_count = base::load_u32_be(*payload, 32);
  h.word36 = base::load_u16_be(*payload, 36);
  h.type_count = base::load_u16_be(*payload, 38);
  h.layout_word = base::load_u32_be(*payload, 40);
  const std::uint64_t types = 8 * std::uint64_t{h.type_count};
  const std::uint64_t nodes = 16 * std::uint64_t{h.node_count};
  if (std::uint64_t{entry.size} != 48 + types + nodes) return bad();
  out.type_key_bytes = payload->subspan(48, static_cast<std::size_t>(types));
  out.node_bytes = payload->subspan(48 + static_cast<std::size_t>(types));
  return out;
}

AttributeFileResult<AttributeSummaryExport> read_summary_export(const AttributeExport& entry,
                                                                Bytes page0) {
  const auto bad = [] { return Err(AttributeFileError::invalid_chunk_payload(kExpN)); };
  if (entry.size < 16) return bad();
  const auto payload = export_payload(entry, page0);
  if (!payload) return bad();
  AttributeSummaryExport out;
  for (std::size_t i = 0; i < 4; ++i) out.words[i] = base::load_u32_be(*payload, 4 * i);
  return out;
}

AttributeFileResult<AttributeStringTable> read_string_table(Bytes bytes) {
  const auto bad = [] { return Err(AttributeFileError::invalid_chunk_payload(kStrE)); };
  if (bytes.size() < 4 || std::memcmp(bytes.data(), kStrE.data(), 4) != 0) {
    return Err(AttributeFileError::missing_chunk(kStrE));
  }
  if (bytes.size() < 8) return bad();
  const std::uint32_t size = base::load_u32_be(bytes, 4);
  if (size < 8 || size > bytes.size()) return bad();
  AttributeStringTable table;
  table.payload_end = size;
  table.chunk_size = size;
  table.file_size = bytes.size();
  std::size_t p = 8;
  while (p < size) {
    const auto rest = bytes.subspan(p, size - p);
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(rest.data(), 0, rest.size()));
    if (nul == nullptr) return bad();
    const auto text = rest.first(static_cast<std::size_t>(nul - rest.data()));
    if (!text.empty()) {
      if (auto failure = base::check_utf8(text)) {
        return Err(AttributeFileError::invalid_utf8_dependency_name(*failure));
      }
      table.strings.push_back(
          {p, std::string_view(reinterpret_cast<const char*>(text.data()), text.size())});
    }
    p += text.size() + 1;
  }
  return table;
}

}  // namespace tarvo2::formats::attrib