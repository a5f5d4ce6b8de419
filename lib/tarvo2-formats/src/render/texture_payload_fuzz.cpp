// Arbitrary bytes as a texture object followed by its payload: the first 52
// bytes are the object (its fetch constant), the rest the payload. Every
// decode must end in subresources or an error, never read past the payload
// or allocate beyond what it holds. With TARVO2_FUZZ_SEED_DIR set, the first
// run writes tiled textures from the fixture writer into that folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "lib/tarvo2-formats/src/processed/texture_object.hpp"
#include "lib/tarvo2-formats/src/render/texture_payload.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/texture_writer.hpp"

using namespace tarvo2::formats;

namespace {

// The fetch constant that describes a fixture's header.
std::vector<std::uint8_t> object_bytes(const render::TextureHeader& h) {
  testing::BeBuffer out(processed::kTextureObjectSize);
  const std::uint32_t w0 = ((h.format >> 8) & 1u) << 31 | ((h.format >> 9) & 0xFF) << 2;
  const std::uint32_t w1 = (h.format & 0xFF) | (std::uint32_t{h.endian} << 6);
  const std::uint32_t w2 = (h.width - 1) | ((h.height - 1) << 13);
  const std::uint32_t w3 = (h.format >> 17) & 0x1FFF;
  const std::uint32_t w4 = (h.mip_count - 1) << 6;
  const std::uint32_t dimension = h.texture_type == render::TextureType::Cube ? 3 : 1;
  const std::uint32_t w5 = h.mip_offset | (dimension << 9) | (h.packed_mips ? 1u << 11 : 0u);
  const std::uint32_t words[] = {w0, w1, w2, w3, w4, w5};
  for (std::size_t k = 0; k < 6; ++k) out.put_u32(28 + 4 * k, words[k]);
  return out.bytes();
}

void write_seeds(const std::string& dir) {
  struct Seed {
    const char* name;
    testing::TextureFixtureSpec spec;
  };
  const Seed seeds[] = {
      {"rgba", {64, 32, 7, render::kFormat8888, false, false, render::kEndian8In32, 0}},
      {"dxt1_packed", {64, 64, 7, render::kFormatDxt1, false, true, render::kEndian8In16, 0}},
      {"dxt5_cube", {16, 16, 5, render::kFormatDxt5, true, true, render::kEndianNone, 0}},
      {"rgb565_small", {5, 3, 3, render::kFormat565, false, false, render::kEndian16In32, 0}},
  };
  for (const Seed& s : seeds) {
    const testing::TextureFixture f = testing::tiled_texture(s.spec);
    std::vector<std::uint8_t> file = object_bytes(f.header);
    file.insert(file.end(), f.payload.begin(), f.payload.end());
    testing::write_seed_file(dir + "/" + s.name + ".tex", file);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto object = processed::parse_texture_object(bytes);
  if (!object) return 0;
  const render::TextureHeader header = render::texture_header(*object);
  const auto payload = bytes.subspan(processed::kTextureObjectSize);
  if (auto decoded = render::decode_texture_payload(header, payload)) {
    for (const auto& s : *decoded) {
      if (s.data.size() != std::size_t{s.row_pitch} * s.blocks_down) std::abort();
    }
  } else {
    (void)decoded.error().message();
  }
  return 0;
}
