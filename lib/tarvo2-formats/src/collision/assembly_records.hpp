#pragma once

// The physical make-up of a dynamic object, kept next to its collision
// volumes: an `Assembly` record naming the other two objects, an
// `AssemblyDefinition` with one 160-byte record per physical part, and a
// `CullingTable` of 32-bit entries. Also the list walks that the collision
// reader shares: records at a stride or at listed offsets, KD entry spans as
// checked ranges, runs of big-endian words, and strip triangulation.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "lib/tarvo2-formats/src/collision/collision_object.hpp"

namespace tarvo2::formats::collision {

struct AssemblyRecord {
  std::array<std::uint32_t, 10> words{};  // 0: culling table, 1: definition
  std::uint32_t word_40 = 0;
  std::array<std::uint16_t, 2> halves{};
  bool has_culling_table() const { return words[0] != 0; }
  std::uint32_t culling_table() const { return words[0]; }
  std::uint32_t definition() const { return words[1]; }
};

// One part: its volume and the eight words around it in the record.
struct AssemblyPartRecord {
  Volume volume;
  std::array<std::uint32_t, 8> extra{};
  bool operator==(const AssemblyPartRecord&) const = default;
};

struct AssemblyDefinition {
  std::uint32_t parts_offset = 0;  // relative to the header
  std::uint32_t part_count = 0;
  std::array<std::uint32_t, 8> words{};
  std::uint32_t word_40 = 0;
  bool has_word_40 = false;
  std::uint32_t word_44 = 0;
  std::vector<AssemblyPartRecord> parts;
};

struct CullingTable {
  std::array<std::uint32_t, 2> words{};
  std::vector<std::uint32_t> entries;
};

inline constexpr std::size_t kAssemblyPartSize = 160;

CollisionResult<AssemblyRecord> read_assembly_record(Bytes bytes);
CollisionResult<AssemblyDefinition> read_assembly_definition(Bytes section,
                                                             std::uint32_t header_offset);
CollisionResult<CullingTable> read_culling_table(Bytes bytes);

// The record from its first byte; `bytes` may run on past it.
CollisionResult<AssemblyPartRecord> read_assembly_part_record(Bytes bytes);
CollisionResult<Matrix4> read_transform_block(Bytes bytes, std::uint64_t offset);
CollisionResult<std::vector<AssemblyPartRecord>> read_record_array(Bytes array,
                                                                   std::uint32_t count);

// V - 2 triangles of a strip, every other one turned to keep the winding.
std::vector<std::array<std::uint8_t, 3>> triangulate_unit_strip(
    std::span<const std::uint8_t> strip);

// A vertex record of a clustered mesh by its kind: kind 1 three u16
// values, kind 2 a u32 and a u64; other kinds have no record.
struct ClusterVertexRecord {
  std::array<std::uint16_t, 3> values16{};
  std::uint32_t word = 0;
  std::uint64_t value64 = 0;
  bool operator==(const ClusterVertexRecord&) const = default;
};
CollisionResult<std::optional<ClusterVertexRecord>> read_cluster_vertex_record(Bytes bytes,
                                                                               std::uint8_t kind);
CollisionResult<std::vector<ClusterVertexRecord>> read_records_at_stride(
    Bytes bytes, std::uint64_t stride, std::uint64_t first, std::uint64_t end, std::uint8_t kind);

// Parses the record at each listed offset with `parse` (bytes from the
// offset to the end; gives a record, none, or an error).
template <typename T, typename Parse>
CollisionResult<std::vector<T>> read_records_at_offsets(Bytes bytes,
                                                        const std::vector<std::uint32_t>& offsets,
                                                        Parse parse) {
  std::vector<T> out;
  for (const std::uint32_t offset : offsets) {
    if (offset > bytes.size()) {
      return base::Err(CollisionObjectError{
          CollisionObjectError::RangeOutsideObject{offset, offset, bytes.size()}});
    }
    std::optional<T> record = TARVO2_TRY(parse(bytes.subspan(offset)));
    if (record) out.push_back(std::move(*record));
  }
  return out;
}

CollisionResult<std::vector<std::pair<std::uint64_t, std::uint64_t>>> kd_entry_ranges(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans, std::uint64_t volume_count);
CollisionResult<std::vector<std::uint32_t>> read_be_word_run(Bytes bytes, std::uint64_t first,
                                                             std::uint64_t end);

}  // namespace tarvo2::formats::collision
