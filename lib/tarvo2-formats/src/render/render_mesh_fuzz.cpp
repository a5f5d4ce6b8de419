// Arbitrary bytes as an arena file holding render meshes (first byte even)
// or as the bytes of single mesh objects (first byte odd). Every mesh record
// in the arena is decoded with its buffers and both vertex mappings; all
// must end in a value or an error, within the bytes given. With
// TARVO2_FUZZ_SEED_DIR set, the first run writes meshes from the fixture
// writer into that folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "lib/tarvo2-formats/src/render/render_mesh.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/render_mesh_writer.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::render;

namespace {

void write_seed(const std::string& path, const testing::RenderMeshSpec& spec) {
  std::vector<std::uint8_t> file = testing::render_mesh(spec).file;
  file.insert(file.begin(), 0);
  testing::write_seed_file(path, file);
}

void write_seeds(const std::string& dir) {
  testing::RenderMeshSpec spec;
  spec.elements = {{0, 0, kVertexShort4N, 0, 0},
                   {0, 8, kVertexHend3N, 3, 0},
                   {0, 12, kVertexHalf2, 5, 0},
                   {1, 0, kVertexFloat2, 5, 1},
                   {1, 8, kVertexUByte4, 2, 0},
                   {1, 8, kVertexShort2, 1, 0, kVertexIndexMappingType}};
  spec.streams = {std::vector<std::uint8_t>(48, 0x11), std::vector<std::uint8_t>(36, 0x01)};
  spec.indices = {0, 1, 2, 2, 1, 0};
  spec.draws = {{4, 0, 0, 3}, {4, 0, 3, 3}};
  spec.vertex_count = 3;
  write_seed(dir + "/mesh_draws.arena", spec);
  spec.draws.clear();
  spec.index_flags = 0xC0;
  spec.index_link_in_record = false;
  spec.elements[0].format = kVertexFloat3;
  spec.elements[1].format = kVertexHalf4;
  write_seed(dir + "/mesh_wide.arena", spec);
}

void decode_meshes(std::span<const std::uint8_t> file) {
  auto sections = arena::split_arena_file(file);
  if (!sections) return;
  const auto dictionary = arena::parse_arena_header(*sections);
  if (!dictionary) return;
  for (std::uint32_t i = 0; i < dictionary->dictionary.size(); ++i) {
    if (dictionary->dictionary[i].type != kOptimizedRenderMeshType) continue;
    const auto bytes = resolve_arena_object(*dictionary, *sections, i, kOptimizedRenderMeshType);
    if (!bytes) continue;
    const auto record = parse_optimized_render_mesh(*bytes);
    if (!record) {
      (void)record.error().message();
      continue;
    }
    if (auto mesh = parse_mesh_helpers(*record, *dictionary, *sections); !mesh) {
      (void)mesh.error().message();
    } else {
      for (const std::uint32_t index : mesh->indices) {
        if (mesh->draws.empty() && index >= mesh->positions.size()) std::abort();
      }
    }
    (void)read_position_w_indices(*record, *dictionary, *sections);
    (void)read_vertex_index_mapping(*record, *dictionary, *sections);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    decode_meshes(bytes);
    return 0;
  }
  (void)parse_optimized_render_mesh(bytes);
  if (const auto d = parse_vertex_descriptor(bytes)) (void)vertex_stream_strides(*d);
  (void)parse_mesh_helper(bytes);
  return 0;
}
