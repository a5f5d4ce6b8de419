#include "lib/tarvo2-formats/src/collision/assembly_records.hpp"

#include <bit>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/collision/cluster_decode.hpp"

namespace tarvo2::formats::collision {

namespace {

using E = CollisionObjectError;

// The word at `offset` of a record with `available` bytes.
CollisionResult<std::uint32_t> record_word(Bytes bytes, std::size_t offset) {
  if (bytes.size() < offset + 4) return base::Err(E{E::Truncated{offset + 4, bytes.size()}});
  return base::load_u32_be(bytes, offset);
}

}  // namespace

CollisionResult<AssemblyRecord> read_assembly_record(Bytes bytes) {
  if (bytes.size() < 48) return base::Err(E{E::Truncated{48, bytes.size()}});
  AssemblyRecord r;
  for (std::size_t k = 0; k < 10; ++k) r.words[k] = base::load_u32_be(bytes, 4 * k);
  r.word_40 = base::load_u32_be(bytes, 40);
  r.halves = {base::load_u16_be(bytes, 44), base::load_u16_be(bytes, 46)};
  return r;
}

CollisionResult<Matrix4> read_transform_block(Bytes bytes, std::uint64_t offset) {
  return read_matrix4(bytes, offset);
}

CollisionResult<AssemblyPartRecord> read_assembly_part_record(Bytes bytes) {
  AssemblyPartRecord r;
  auto& v = r.volume;
  r.extra[0] = TARVO2_TRY(record_word(bytes, 0));
  v.vtable_offset = TARVO2_TRY(record_word(bytes, 16));
  for (std::size_t k = 0; k < 3; ++k) v.shape_words[k] = TARVO2_TRY(record_word(bytes, 20 + 4 * k));
  v.radius = std::bit_cast<float>(TARVO2_TRY(record_word(bytes, 32)));
  v.group_id = TARVO2_TRY(record_word(bytes, 36));
  v.surface_id = TARVO2_TRY(record_word(bytes, 40));
  v.flags = TARVO2_TRY(record_word(bytes, 44));
  r.extra[1] = TARVO2_TRY(record_word(bytes, 48));
  r.extra[2] = TARVO2_TRY(record_word(bytes, 52));
  v.transform = TARVO2_TRY(read_transform_block(bytes, 64));
  for (std::size_t k = 0; k < 5; ++k) r.extra[3 + k] = TARVO2_TRY(record_word(bytes, 128 + 4 * k));
  return r;
}

CollisionResult<std::vector<AssemblyPartRecord>> read_record_array(Bytes array,
                                                                   std::uint32_t count) {
  std::vector<AssemblyPartRecord> parts;
  parts.reserve(std::min<std::size_t>(count, array.size() / kAssemblyPartSize + 1));
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t at = std::min<std::uint64_t>(kAssemblyPartSize * k, array.size());
    parts.push_back(
        TARVO2_TRY(read_assembly_part_record(array.subspan(static_cast<std::size_t>(at)))));
  }
  return parts;
}

CollisionResult<AssemblyDefinition> read_assembly_definition(Bytes section,
                                                             std::uint32_t header_offset) {
  const std::uint64_t o = header_offset;
  if (o + 48 > section.size())
    return base::Err(E{E::RangeOutsideObject{o, o + 48, section.size()}});
  const auto header = section.subspan(header_offset, 48);
  AssemblyDefinition d;
  d.parts_offset = base::load_u32_be(header, 0);
  d.part_count = base::load_u32_be(header, 4);
  for (std::size_t k = 0; k < 8; ++k) d.words[k] = base::load_u32_be(header, 8 + 4 * k);
  d.word_40 = base::load_u32_be(header, 40);
  d.has_word_40 = d.word_40 != 0;
  d.word_44 = base::load_u32_be(header, 44);
  // The parts' offset counts from the header and wraps as the console's did.
  const std::uint32_t parts = d.parts_offset + header_offset;
  const std::uint64_t end = parts + std::uint64_t{kAssemblyPartSize} * d.part_count;
  if (end > section.size()) return base::Err(E{E::RangeOutsideObject{parts, end, section.size()}});
  d.parts = TARVO2_TRY(read_record_array(section.subspan(parts, end - parts), d.part_count));
  return d;
}

CollisionResult<CullingTable> read_culling_table(Bytes bytes) {
  if (bytes.size() < 12) return base::Err(E{E::Truncated{12, bytes.size()}});
  const std::uint32_t count = base::load_u32_be(bytes, 8);
  const std::uint64_t required = 12 + std::uint64_t{4} * count;
  if (required > bytes.size()) return base::Err(E{E::Truncated{required, bytes.size()}});
  CullingTable table;
  table.words = {base::load_u32_be(bytes, 0), base::load_u32_be(bytes, 4)};
  table.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    table.entries.push_back(base::load_u32_be(bytes, 12 + 4 * i));
  return table;
}

std::vector<std::array<std::uint8_t, 3>> triangulate_unit_strip(
    std::span<const std::uint8_t> strip) {
  std::vector<std::array<std::uint8_t, 3>> out;
  if (strip.size() >= 3) out.reserve(strip.size() - 2);
  for_each_strip_triangle(strip, [&](std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    out.push_back({a, b, c});
  });
  return out;
}

CollisionResult<std::optional<ClusterVertexRecord>> read_cluster_vertex_record(Bytes bytes,
                                                                               std::uint8_t kind) {
  ClusterVertexRecord r;
  if (kind == 1) {
    if (bytes.size() < 6) return base::Err(E{E::Truncated{6, bytes.size()}});
    r.values16 = {base::load_u16_be(bytes, 0), base::load_u16_be(bytes, 2),
                  base::load_u16_be(bytes, 4)};
    return std::optional<ClusterVertexRecord>(r);
  }
  if (kind == 2) {
    if (bytes.size() < 12) return base::Err(E{E::Truncated{12, bytes.size()}});
    r.word = base::load_u32_be(bytes, 0);
    r.value64 = base::load_u64_be(bytes, 4);
    return std::optional<ClusterVertexRecord>(r);
  }
  return std::optional<ClusterVertexRecord>();
}

CollisionResult<std::vector<ClusterVertexRecord>> read_records_at_stride(
    Bytes bytes, std::uint64_t stride, std::uint64_t first, std::uint64_t end, std::uint8_t kind) {
  std::vector<ClusterVertexRecord> out;
  for (std::uint64_t i = first; i < end; ++i) {
    const std::uint64_t start = i * stride;
    if (stride != 0 && start / stride != i) return base::Err(E{E::IntegerOverflow{}});
    if (start > bytes.size())
      return base::Err(E{E::RangeOutsideObject{start, start, bytes.size()}});
    auto record = TARVO2_TRY(
        read_cluster_vertex_record(bytes.subspan(static_cast<std::size_t>(start)), kind));
    if (record) out.push_back(*record);
  }
  return out;
}

CollisionResult<std::vector<std::pair<std::uint64_t, std::uint64_t>>> kd_entry_ranges(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans, std::uint64_t volume_count) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  out.reserve(spans.size());
  for (const auto& [first, count] : spans) {
    const std::uint64_t end = std::uint64_t{first} + count;
    if (end > volume_count) {
      return base::Err(E{E::KdEntryOutsideMappedArray{first, end, volume_count}});
    }
    out.emplace_back(first, end);
  }
  return out;
}

CollisionResult<std::vector<std::uint32_t>> read_be_word_run(Bytes bytes, std::uint64_t first,
                                                             std::uint64_t end) {
  std::vector<std::uint32_t> out;
  if (end > first) out.reserve(std::min<std::uint64_t>(end - first, bytes.size() / 4 + 1));
  for (std::uint64_t i = first; i < end; ++i) {
    const std::uint64_t word_end = 4 * i + 4;
    if (i > (UINT64_MAX - 4) / 4) return base::Err(E{E::IntegerOverflow{}});
    if (word_end > bytes.size()) return base::Err(E{E::Truncated{word_end, bytes.size()}});
    out.push_back(base::load_u32_be(bytes, static_cast<std::size_t>(4 * i)));
  }
  return out;
}

}  // namespace tarvo2::formats::collision
