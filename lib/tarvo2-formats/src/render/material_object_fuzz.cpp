// Arbitrary bytes as a render material object (first byte even) or a
// render-model object (first byte odd). Each parse must end in a record or
// an error within the bytes given; a material's lookups must stay inside its
// channels. With TARVO2_FUZZ_SEED_DIR set, the first run writes a material
// from the fixture writer into that folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "lib/tarvo2-formats/src/render/material_object.hpp"
#include "lib/tarvo2-formats/src/render/render_model.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/material_writer.hpp"

using namespace tarvo2::formats;

namespace {

void write_seeds(const std::string& dir) {
  testing::MaterialObjectSpec spec;
  testing::MaterialChannelSpec diffuse;
  diffuse.name = "Diffuse";
  diffuse.texture_name = "body_d";
  diffuse.key = 0x1234;
  testing::MaterialChannelSpec tint;
  tint.name = "Tint";
  tint.words = {1, 2, 3, 4};
  spec.channels = {diffuse, tint, diffuse};
  spec.materials = {{0, 2, 7}, {2, 1, 8}};
  std::vector<std::uint8_t> file = testing::material_object_bytes(spec);
  file.insert(file.begin(), 0);
  testing::write_seed_file(dir + "/material.bin", file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  if (data[0] % 2 == 1) {
    if (auto model = render::parse_render_model_object(bytes); !model) (void)model.error().message();
    return 0;
  }
  const auto object = render::parse_material_object(bytes);
  if (!object) {
    (void)object.error().message();
    return 0;
  }
  for (std::size_t i = 0; i < object->materials.size(); ++i) {
    const auto offset = render::material_offset(*object, i);
    if (!offset) continue;
    const auto material = render::material_at_offset(*object, *offset);
    if (!material) std::abort();
    (void)render::material_channels(*object, *material);
  }
  return 0;
}
