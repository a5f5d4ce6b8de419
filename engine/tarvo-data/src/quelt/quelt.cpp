#include "engine/tarvo-data/src/quelt/quelt.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/tarvo-data/src/sha256_hex.hpp"
#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"

namespace tarvo::data::quelt {

using tarvo2::base::Err;
using tarvo2::base::load_u16_be;
using tarvo2::base::load_u32_be;
using tarvo2::base::load_u64_be;
using tarvo2::base::Ok;

namespace {

constexpr std::size_t kMaxHarvestedName = 181;
constexpr std::uint8_t kMaxAlignmentExponent = 16;

std::string truncated(std::uint64_t offset, std::uint64_t size) {
  return fmt::format("Truncated Quendal record at {:#x}, size {}", offset, size);
}

// Checks that [offset, offset + size) lies in the bytes.
QueltResult<void> need(Bytes bytes, std::uint64_t offset, std::uint64_t size) {
  if (offset > bytes.size() || size > bytes.size() - offset) return Err(truncated(offset, size));
  return Ok{};
}

QueltResult<std::uint16_t> u16_at(Bytes bytes, std::uint64_t offset) {
  TARVO2_TRY(need(bytes, offset, 2));
  return load_u16_be(bytes, static_cast<std::size_t>(offset));
}
QueltResult<std::uint32_t> u32_at(Bytes bytes, std::uint64_t offset) {
  TARVO2_TRY(need(bytes, offset, 4));
  return load_u32_be(bytes, static_cast<std::size_t>(offset));
}
QueltResult<std::uint64_t> u64_at(Bytes bytes, std::uint64_t offset) {
  TARVO2_TRY(need(bytes, offset, 8));
  return load_u64_be(bytes, static_cast<std::size_t>(offset));
}

void store_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 24);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 16);
  bytes[at + 2] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 3] = static_cast<std::uint8_t>(value);
}

std::string upper_hex(Bytes bytes) {
  return fmt::format("{:02X}", fmt::join(bytes, ""));
}

// The engine's own texts for a chunk header that does not fit the file.
std::string describe_chunk_error(Bytes qlt,
                                 const tarvo2::formats::attrib::AttributeFileError& error) {
  using Kind = tarvo2::formats::attrib::AttributeFileError::Kind;
  switch (error.kind) {
    case Kind::kTruncatedHeader:
      // The tag is read first, then the length.
      return qlt.size() - error.offset < 4 ? truncated(error.offset, 4)
                                           : truncated(error.offset + 4, 4);
    case Kind::kInvalidSize:
      return "Invalid Quendal chunk length";
    default:
      return truncated(error.offset, error.size);
  }
}

// The usual wording of a UTF-8 decoding failure.
std::string describe_utf8_failure(const tarvo2::base::Utf8Failure& failure) {
  if (failure.error_len) {
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *failure.error_len,
                       failure.valid_up_to);
  }
  return fmt::format("incomplete utf-8 byte sequence from index {}", failure.valid_up_to);
}

bool is_name_start(std::uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_';
}
bool is_name_continue(std::uint8_t b) {
  return is_name_start(b) || (b >= '0' && b <= '9') || b == ' ' || b == '-' || b == '.' ||
         b == '/' || b == ':';
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::uint64_t round_up(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// A hostile database can point many entries at one large value; what the
// decoded text may add up to is bounded by the size of the input.
class TextBudget {
 public:
  explicit TextBudget(std::uint64_t input_bytes)
      : limit_(std::max<std::uint64_t>(std::uint64_t{64} << 20, input_bytes * 16)) {}
  QueltResult<void> spend(std::uint64_t bytes) {
    used_ += bytes;
    if (used_ > limit_) return Err(fmt::format("QLT values exceed {} bytes of text", limit_));
    return Ok{};
  }

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
};

using ClassTable = std::unordered_map<std::uint64_t, std::vector<QueltFieldDef>>;

struct ValueReadContext {
  QueltNameDictionary& dictionary;
  Bytes collections_bin;
  TextBudget& budget;
};

const QueltFieldDef* find_field(const std::vector<QueltFieldDef>& fields, std::uint64_t key) {
  for (const QueltFieldDef& f : fields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

QueltResult<std::string> read_text_item(ValueReadContext& ctx, Bytes bytes, std::uint64_t at) {
  const std::uint32_t offset = TARVO2_TRY(u32_at(bytes, at));
  std::string text = TARVO2_TRY(read_quelt_text(ctx.collections_bin, offset));
  TARVO2_TRY(ctx.budget.spend(text.size()));
  return text;
}

// Decodes one value of a collection into its field map. `bytes` is the
// collections ".qlt" for an inline value (the entry's value word) and the
// collections ".bin" otherwise.
QueltResult<void> read_quelt_field_value(ValueReadContext& ctx,
                                         const std::vector<QueltFieldDef>& class_fields,
                                         std::uint64_t field_key, Bytes bytes, std::uint64_t offset,
                                         bool is_inline, collections::FieldMap& fields) {
  const QueltFieldDef* def = find_field(class_fields, field_key);
  if (def == nullptr) return Err(fmt::format("Unknown schema field {:x}", field_key));
  collections::Field field;
  field.type = resolve_quelt_name(ctx.dictionary, def->type_key);
  const bool is_array = (def->flags & tarvo2::formats::attrib::kDefinitionArray) != 0;
  const bool is_text = field.type == kQueltTextType;

  if (!is_array && is_text) {
    field.data = TARVO2_TRY(read_text_item(ctx, bytes, offset));
    if (is_ascii(field.data)) add_quelt_name(ctx.dictionary, field.data);
  } else {
    const std::uint64_t size = is_inline ? 4 : def->size;
    TARVO2_TRY(need(bytes, offset, size));
    TARVO2_TRY(ctx.budget.spend(size * 2));
    field.data = upper_hex(bytes.subspan(static_cast<std::size_t>(offset), size));
    if (is_array) {
      const std::uint16_t capacity = TARVO2_TRY(u16_at(bytes, offset));
      const std::uint16_t count = TARVO2_TRY(u16_at(bytes, offset + 2));
      const std::uint16_t element_size = TARVO2_TRY(u16_at(bytes, offset + 4));
      if (def->byte > kMaxAlignmentExponent || element_size == 0 || count > capacity ||
          element_size != def->size) {
        return Err(fmt::format("Invalid QLT array at {:#x}", offset));
      }
      // Slots start on multiples of the alignment counted from the start of
      // the file; with a constant element size they form a regular run, so
      // the whole run is checked without walking it.
      const std::uint64_t alignment = std::uint64_t{1} << def->byte;
      const std::uint64_t first = round_up(offset + 8, alignment);
      const std::uint64_t stride = round_up(element_size, alignment);
      if (capacity > 0) {
        const std::uint64_t last = first + (capacity - 1) * stride;
        if (last + element_size > bytes.size()) {
          std::uint64_t failing = 0;
          if (first + element_size <= bytes.size()) {
            failing = (bytes.size() - element_size - first) / stride + 1;
          }
          return Err(truncated(first + failing * stride, element_size));
        }
      }
      collections::FieldArray array;
      if (is_text) {
        if (count > 0 && element_size < 4) return Err(std::string("Short QLT text item"));
        array.text_items.reserve(count);
        for (std::uint64_t k = 0; k < count; ++k) {
          array.text_items.push_back(TARVO2_TRY(read_text_item(ctx, bytes, first + k * stride)));
        }
      } else {
        TARVO2_TRY(ctx.budget.spend(std::uint64_t{count} * element_size * 2));
        array.raw_items.reserve(count);
        for (std::uint64_t k = 0; k < count; ++k) {
          array.raw_items.push_back(
              upper_hex(bytes.subspan(static_cast<std::size_t>(first + k * stride), element_size)));
        }
      }
      field.array = std::move(array);
    }
  }
  fields.insert_or_assign(resolve_quelt_name(ctx.dictionary, field_key), std::move(field));
  return Ok{};
}

QueltResult<ClassTable> read_classes(const QueltChunkFile& schema) {
  ClassTable classes;
  for (const QueltExport& e : schema.exports) {
    if (e.kind != kQueltClassKind) continue;
    const std::uint64_t key = TARVO2_TRY(u64_at(schema.qlt, e.offset));
    const std::uint32_t count = TARVO2_TRY(u32_at(schema.qlt, std::uint64_t{e.offset} + 12));
    const std::uint32_t table = TARVO2_TRY(u32_at(schema.qlt, std::uint64_t{e.offset} + 16));
    const std::uint64_t table_size = std::uint64_t{count} * 24;
    TARVO2_TRY(need(schema.bin, table, table_size));
    const tarvo2::formats::attrib::AttributeDefinitionTable definitions{
        0, table, Bytes(schema.bin).subspan(table, static_cast<std::size_t>(table_size))};
    std::vector<QueltFieldDef> fields;
    for (std::size_t i = 0; i < definitions.count(); ++i) {
      const QueltFieldDef def = definitions.at(i);
      auto same = std::find_if(fields.begin(), fields.end(),
                               [&](const QueltFieldDef& f) { return f.key == def.key; });
      if (same != fields.end()) {
        *same = def;
      } else {
        fields.push_back(def);
      }
    }
    classes.insert_or_assign(key, std::move(fields));
  }
  return classes;
}

struct ReadCollection {
  std::string class_name;
  std::uint64_t key = 0;
  std::uint64_t parent = 0;
  collections::FieldMap fields;
};

}  // namespace

QueltResult<QueltChunkFile> read_quelt_chunks(Bytes qlt, Bytes bin) {
  QueltChunkFile file;
  file.qlt.assign(qlt.begin(), qlt.end());
  file.bin.assign(bin.begin(), bin.end());
  std::uint64_t offset = 0;
  while (offset < file.qlt.size()) {
    const Bytes q(file.qlt);
    const auto chunk =
        tarvo2::formats::attrib::read_attribute_chunk(q, static_cast<std::size_t>(offset));
    if (!chunk) return Err(describe_chunk_error(q, chunk.error()));
    const std::string_view tag(chunk->tag.data(), chunk->tag.size());
    const std::uint32_t length = chunk->size;
    if (tag == "ExpN") {
      const std::uint64_t count = TARVO2_TRY(u64_at(q, offset + 8));
      const std::uint64_t room = length < 16 ? 0 : (length - 16) / 24;
      if (count > room) return Err(std::string("Invalid QLT export count"));
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(offset + 16 + 24 * i);
        file.exports.push_back({load_u64_be(q, at), load_u64_be(q, at + 8), load_u32_be(q, at + 16),
                                load_u32_be(q, at + 20)});
      }
    } else if (tag == "PtrN") {
      const std::uint64_t entries = (std::uint64_t{length} - 8 + 15) / 16;
      bool to_bin = true;
      for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t at = offset + 8 + 16 * i;
        const std::uint32_t position = TARVO2_TRY(u32_at(file.qlt, at));
        const std::uint16_t kind = TARVO2_TRY(u16_at(file.qlt, at + 4));
        if (kind > 4) return Err(fmt::format("Unknown QLT pointer kind {}", kind));
        if (kind == 0) break;
        if (kind == 2) {
          to_bin = TARVO2_TRY(u16_at(file.qlt, at + 6)) != 0;
          continue;
        }
        if (kind == 4) continue;
        std::uint32_t value = 0;
        if (kind == 3) value = static_cast<std::uint32_t>(TARVO2_TRY(u64_at(file.qlt, at + 8)));
        std::vector<std::uint8_t>& target = to_bin ? file.bin : file.qlt;
        TARVO2_TRY(need(target, position, 4));
        store_u32(target, position, value);
      }
    } else if (tag == "EndC") {
      break;
    }
    offset += length;
  }
  return file;
}

void add_quelt_name(QueltNameDictionary& dictionary, std::string_view name) {
  dictionary.names.insert_or_assign(tarvo2::formats::attrib::hash_name64(name), std::string(name));
}

std::string resolve_quelt_name(const QueltNameDictionary& dictionary, std::uint64_t key) {
  if (key == 0) return {};
  if (const auto it = dictionary.names.find(key); it != dictionary.names.end()) return it->second;
  return fmt::format("Hash_{:016X}", key);
}

void harvest_quelt_names(Bytes bytes, std::vector<std::string>& names) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!is_name_start(bytes[i])) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < bytes.size() && is_name_continue(bytes[end])) ++end;
    if (end >= bytes.size() || bytes[end] != 0) {
      i = end;
      continue;
    }
    const std::size_t length = end - i;
    if (length >= 2 && length <= kMaxHarvestedName) {
      names.emplace_back(reinterpret_cast<const char*>(bytes.data() + i), length);
      i = end + 1;
      continue;
    }
    // Too short, or too long: scanning on from each next byte would find
    // the same terminated run, so go straight to the first start byte from
    // which it is short enough.
    i = std::max(i + 1, end > kMaxHarvestedName ? end - kMaxHarvestedName : 0);
    while (i < end && !is_name_start(bytes[i])) ++i;
    if (end - i < 2) i = end;
  }
}

QueltResult<std::string> read_quelt_text(Bytes bin, std::uint32_t offset) {
  if (offset == 0) return std::string();
  if (offset > bin.size()) return Err(fmt::format("QLT text at {:#x} outside its bin", offset));
  const auto start = bin.begin() + offset;
  const auto zero = std::find(start, bin.end(), std::uint8_t{0});
  if (zero == bin.end()) return Err(fmt::format("Unterminated QLT text at {:#x}", offset));
  const Bytes text(start, zero);
  if (auto failure = tarvo2::base::check_utf8(text)) return Err(describe_utf8_failure(*failure));
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

QueltResult<std::vector<collections::Collection>> parse_engine_attribute_database(
    Bytes schema_qlt, Bytes schema_bin, Bytes collections_qlt, Bytes collections_bin) {
  const QueltChunkFile schema = TARVO2_TRY(read_quelt_chunks(schema_qlt, schema_bin));
  const QueltChunkFile data = TARVO2_TRY(read_quelt_chunks(collections_qlt, collections_bin));

  QueltNameDictionary dictionary;
  {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
      const std::size_t end = kQueltBuiltInNames.find('\n', start);
      names.emplace_back(kQueltBuiltInNames.substr(start, end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    harvest_quelt_names(schema.bin, names);
    harvest_quelt_names(data.bin, names);
    for (const std::string& name : names) add_quelt_name(dictionary, name);
  }

  const ClassTable classes = TARVO2_TRY(read_classes(schema));
  const std::string digest = sha256_hex(collections_qlt);
  TextBudget budget(std::uint64_t{schema_qlt.size()} + schema_bin.size() + collections_qlt.size() +
                    collections_bin.size());
  ValueReadContext ctx{dictionary, data.bin, budget};
  const Bytes q(data.qlt);
  const Bytes b(data.bin);

  std::vector<ReadCollection> read;
  for (const QueltExport& e : data.exports) {
    if (e.kind != kQueltCollectionKind) continue;
    const std::uint64_t at = e.offset;
    ReadCollection c;
    c.key = TARVO2_TRY(u64_at(q, at));
    const std::uint64_t class_key = TARVO2_TRY(u64_at(q, at + 8));
    c.parent = TARVO2_TRY(u64_at(q, at + 16));
    const std::uint32_t entry_count = TARVO2_TRY(u32_at(q, at + 32));
    const std::uint16_t type_count = TARVO2_TRY(u16_at(q, at + 38));
    const std::uint32_t layout = TARVO2_TRY(u32_at(q, at + 40));
    const auto cls = classes.find(class_key);
    if (cls == classes.end()) {
      return Err(fmt::format("Collection of unknown class {:016X}", class_key));
    }
    const std::vector<QueltFieldDef>& fields = cls->second;
    if (layout != 0) {
      for (const QueltFieldDef& f : fields) {
        if ((f.flags & tarvo2::formats::attrib::kDefinitionLaidOut) == 0) continue;
        TARVO2_TRY(read_quelt_field_value(
            ctx, fields, f.key, b, std::uint64_t{layout} + f.layout_offset, false, c.fields));
      }
    }
    const std::uint64_t entries = at + 48 + 8 * std::uint64_t{type_count};
    for (std::uint64_t j = 0; j < entry_count; ++j) {
      const std::uint64_t entry = entries + 16 * j;
      const std::uint64_t field_key = TARVO2_TRY(u64_at(q, entry));
      TARVO2_TRY(need(q, entry + 8, 4));
      const QueltFieldDef* def = find_field(fields, field_key);
      if (def == nullptr) return Err(fmt::format("Unknown schema field {:x}", field_key));
      const bool is_inline =
          def->size <= 4 && (def->flags & tarvo2::formats::attrib::kDefinitionArray) == 0;
      if (is_inline) {
        TARVO2_TRY(read_quelt_field_value(ctx, fields, field_key, q, entry + 8, true, c.fields));
      } else {
        const std::uint32_t value_offset = load_u32_be(q, static_cast<std::size_t>(entry + 8));
        TARVO2_TRY(
            read_quelt_field_value(ctx, fields, field_key, b, value_offset, false, c.fields));
      }
    }
    c.class_name = resolve_quelt_name(dictionary, class_key);
    read.push_back(std::move(c));
  }

  std::vector<collections::Collection> out;
  out.reserve(read.size());
  for (ReadCollection& c : read) {
    out.push_back({std::move(c.class_name), resolve_quelt_name(dictionary, c.key),
                   resolve_quelt_name(dictionary, c.parent), std::move(c.fields),
                   "skatercollections.qlt", digest});
  }
  return out;
}

}  // namespace tarvo::data::quelt
