#pragma once

// Writer of small render meshes for tests: vertex elements, per-stream
// vertex bytes, indices and draws given as readable values, written as the
// group of arena objects a mesh is made of (vertex descriptor, mesh helper,
// vertex and index buffer headers, data blobs and the mesh record). Tests
// change the mesh description, or patch the objects afterwards, to build faults.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "lib/tarvo2-formats/src/arena/resource_arena.hpp"

namespace tarvo2::formats::testing {

struct MeshElementSpec {
  std::uint16_t stream = 0;
  std::uint16_t offset = 0;
  std::uint32_t format = 0;
  std::uint8_t usage = 0;
  std::uint8_t usage_index = 0;
  std::uint8_t element_type = 0;
};

struct MeshDrawSpec {
  std::uint32_t primitive_type = 4;
  std::int32_t base_vertex = 0;
  std::uint32_t start_index = 0;
  std::uint32_t index_count = 0;
};

struct RenderMeshSpec {
  std::vector<MeshElementSpec> elements;
  // Big-endian vertex bytes of each stream; a stream's buffer size is its
  // byte count unless overridden.
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<std::optional<std::uint32_t>> stream_sizes;
  std::vector<std::uint32_t> indices;
  std::uint8_t index_flags = 0;  // 0xC0: 32-bit indices
  std::optional<std::uint32_t> header_index_count;  // default: the index count
  std::vector<MeshDrawSpec> draws;
  bool index_link_in_record = true;  // else only through the mesh helper
  std::uint32_t vertex_count = 0;
};

struct RenderMeshFixture {
  std::vector<std::uint8_t> file;  // the whole arena file
  arena::ArenaResources sections;
  arena::ResourceArena dictionary;
  std::vector<std::uint8_t> record;  // the optimized render mesh record's bytes
  std::uint32_t record_link = 0;
  std::uint32_t descriptor_link = 0;
  std::uint32_t helper_link = 0;
  std::uint32_t index_header_link = 0;
  std::vector<std::uint32_t> vertex_header_links;
};

RenderMeshFixture render_mesh(const RenderMeshSpec& spec);

// Vertex value writers (big-endian, appended).
void put_f32(std::vector<std::uint8_t>& out, float value);
void put_i16(std::vector<std::uint8_t>& out, std::int16_t value);
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value);
// Three values as signed 11, 11 and 10-bit fractions of 1023, 1023 and 511.
void put_hend3n(std::vector<std::uint8_t>& out, std::int32_t x, std::int32_t y, std::int32_t z);

}  // namespace tarvo2::formats::testing
