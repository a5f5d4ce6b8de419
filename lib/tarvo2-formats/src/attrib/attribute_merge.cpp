#include "lib/tarvo2-formats/src/attrib/attribute_merge.hpp"

#include <cstring>
#include <limits>

#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo2::formats::attrib {

using base::Err;

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr ChunkTag kVers = chunk_tag("Vers");
constexpr ChunkTag kStrN = chunk_tag("StrN");
constexpr ChunkTag kDepN = chunk_tag("DepN");
constexpr ChunkTag kDatN = chunk_tag("DatN");
constexpr ChunkTag kExpN = chunk_tag("ExpN");
constexpr ChunkTag kPtrN = chunk_tag("PtrN");
constexpr ChunkTag kEndC = chunk_tag("EndC");

struct Input {
  Bytes bytes;
  AttributeFile file;
  std::vector<AttributeChunk> chunks;
};

AttributeFileResult<Input> read_input(const AttributeDatabaseBytes& source) {
  Input input;
  input.bytes = source.database;
  input.file = TARVO2_TRY(parse_attribute_database_file(source.database));
  input.chunks = TARVO2_TRY(scan_attribute_chunks(source.database));
  if (input.file.dependencies.size() != 1) {
    return Err(AttributeFileError::invalid_chunk_payload(kDepN));
  }
  return input;
}

AttributeFileResult<const AttributeChunk*> only_chunk(const Input& input, ChunkTag tag) {
  const AttributeChunk* found = nullptr;
  for (const auto& chunk : input.chunks) {
    if (chunk.tag != tag) continue;
    if (found != nullptr) return Err(AttributeFileError::duplicate_chunk(tag));
    found = &chunk;
  }
  if (found == nullptr) return Err(AttributeFileError::missing_chunk(tag));
  return found;
}

class Output {
 public:
  std::size_t size() const { return bytes_.size(); }
  void put(Bytes bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  void put_be(std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
      bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void put_text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
  }
  void pad_to(std::size_t multiple) {
    while (bytes_.size() % multiple != 0) bytes_.push_back(0);
  }
  // Starts a chunk; returns where its tag lies.
  std::size_t begin_chunk(ChunkTag tag) {
    const std::size_t at = bytes_.size();
    bytes_.insert(bytes_.end(), tag.begin(), tag.end());
    put_be(0, 4);
    return at;
  }
  AttributeFileResult<void> end_chunk(std::size_t at) {
    const std::uint64_t length = bytes_.size() - at;
    if (length > std::numeric_limits<std::uint32_t>::max()) {
      return Err(AttributeFileError::integer_overflow(length));
    }
    for (int i = 0; i < 4; ++i) {
      bytes_[at + 4 + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(length >> (8 * (3 - i)));
    }
    return base::Ok{};
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// `value` moved by `delta`, when the result stays inside `limit`.
AttributeFileResult<std::uint64_t> moved(std::uint64_t value, std::int64_t delta,
                                         std::uint64_t limit) {
  if (delta >= 0) {
    const auto up = static_cast<std::uint64_t>(delta);
    if (up > limit || value > limit - up) return Err(AttributeFileError::integer_overflow(value));
    return value + up;
  }
  const std::uint64_t down = 0 - static_cast<std::uint64_t>(delta);
  if (value < down) return Err(AttributeFileError::integer_overflow(value));
  return value - down;
}

}  // namespace

AttributeFileResult<MergedAttributeDatabase> merge_attribute_databases(
    const AttributeDatabaseBytes& first, const AttributeDatabaseBytes& second,
    std::string_view database_name, std::string_view data_name) {
  const Input a = TARVO2_TRY(read_input(first));
  const Input b = TARVO2_TRY(read_input(second));
  const Input* inputs[2] = {&a, &b};

  MergedAttributeDatabase merged;
  merged.data.assign(first.data.begin(), first.data.end());
  while (merged.data.size() % 128 != 0) merged.data.push_back(0);
  const auto second_data_start = static_cast<std::int64_t>(merged.data.size());
  merged.data.insert(merged.data.end(), second.data.begin(), second.data.end());
  const std::int64_t data_file_shift[2] = {0, second_data_start};

  Output out;
  for (const ChunkTag tag : {kVers, kStrN}) {
    const AttributeChunk* chunk = TARVO2_TRY(only_chunk(a, tag));
    out.put(a.bytes.subspan(chunk->header_start, chunk->end - chunk->header_start));
  }

  {
    const AttributeChunk* chunk = TARVO2_TRY(only_chunk(a, kDepN));
    // Checked by the parse: the count word and two identifiers lie inside.
    const std::size_t ids = chunk->payload_start + 8;
    const std::size_t at = out.begin_chunk(kDepN);
    out.put_be(2, 8);
    out.put(a.bytes.subspan(ids, 16));
    out.put_be(0, 4);
    out.put_be(database_name.size() + 1, 4);
    out.put_text(database_name);
    out.put_text(data_name);
    out.pad_to(16);
    TARVO2_TRY(out.end_chunk(at));
  }

  std::int64_t area_shift[2] = {0, 0};
  {
    const std::size_t at = out.begin_chunk(kDatN);
    for (int j = 0; j < 2; ++j) {
      const Input& input = *inputs[j];
      const std::size_t start = input.file.data_start;
      while (out.size() % 128 != start % 128) out.put_be(0, 1);
      area_shift[j] = static_cast<std::int64_t>(out.size()) - static_cast<std::int64_t>(start);
      out.put(input.bytes.subspan(start, input.file.data_end - start));
    }
    out.pad_to(16);
    TARVO2_TRY(out.end_chunk(at));
  }

  {
    const std::size_t at = out.begin_chunk(kExpN);
    out.put_be(a.file.exports.size() + b.file.exports.size(), 8);
    for (int j = 0; j < 2; ++j) {
      for (const AttributeExport& e : inputs[j]->file.exports) {
        const std::uint64_t offset =
            TARVO2_TRY(moved(e.offset, area_shift[j], std::numeric_limits<std::uint32_t>::max()));
        out.put_be(e.key, 8);
        out.put_be(e.type_key, 8);
        out.put_be(e.size, 4);
        out.put_be(offset, 4);
      }
    }
    out.pad_to(16);
    TARVO2_TRY(out.end_chunk(at));
  }

  {
    const std::size_t at = out.begin_chunk(kPtrN);
    for (int j = 0; j < 2; ++j) {
      // Page 0 is the database file, whose data area moved; any other page
      // is the data file, which moved to its place in the merged data file.
      const auto shift_of = [&](std::uint16_t page) {
        return page == 0 ? area_shift[j] : data_file_shift[j];
      };
      std::uint16_t current = 0;
      for (const AttributePointerEntry& e : inputs[j]->file.pointers) {
        std::uint64_t offset = e.fixup_offset;
        std::uint64_t value = e.value;
        const auto kind = static_cast<AttributePointerKind>(e.kind);
        if (kind == AttributePointerKind::kSelectPage) {
          current = e.page;
        } else {
          offset = TARVO2_TRY(
              moved(offset, shift_of(current), std::numeric_limits<std::uint32_t>::max()));
          if (kind == AttributePointerKind::kRelocate) {
            value = TARVO2_TRY(
                moved(value, shift_of(e.page), std::numeric_limits<std::uint64_t>::max()));
          }
        }
        out.put_be(offset, 4);
        out.put_be((std::uint32_t{e.kind} << 16) | e.page, 4);
        out.put_be(value, 8);
      }
    }
    out.put_be(a.file.terminator_words[0], 4);
    out.put_be(a.file.terminator_words[1], 4);
    out.put_be(0, 8);
    out.put_be(0, 8);
    TARVO2_TRY(out.end_chunk(at));
  }

  for (const auto& chunk : a.chunks) {
    if (chunk.tag == kEndC)
      out.put(a.bytes.subspan(chunk.header_start, chunk.end - chunk.header_start));
  }

  merged.database = out.take();
  const AttributeFile check = TARVO2_TRY(parse_attribute_database_file(merged.database));
  const std::size_t lengths[2] = {merged.database.size(), merged.data.size()};
  TARVO2_TRY(build_pointer_fixup_map(check, lengths));
  return merged;
}

}  // namespace tarvo2::formats::attrib