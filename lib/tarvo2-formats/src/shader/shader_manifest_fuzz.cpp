// Arbitrary bytes as a shader manifest. With TARVO2_FUZZ_SEED_DIR set, the
// first run writes seed manifests built by the fixture writer into that
// folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>

#include "lib/tarvo2-formats/src/shader/shader_manifest.hpp"
#include "lib/tarvo2-formats/testing/shader_manifest_writer.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::shader;

namespace {

void write_seeds(const std::string& dir) {
  ShaderManifest m;
  m.version = "1";
  m.vertex_programs = {{0, 512, "vsSkin"}, {1, 256, "vsStatic"}};
  m.pixel_programs = {{0, 300, "psLit"}};
  ManifestPass pass{0, 1, 0, {{"ZEnable", "TRUE"}}, {{"diffuse", {{"MinFilter", "LINEAR"}}}}};
  m.techniques = {{"Lit", {pass, pass}}, {"Empty", {}}};
  std::ofstream(dir + "/manifest.xml") << testing::write_shader_manifest(m);
  std::ofstream(dir + "/comment.xml") << "<!-- a > b --><File version=\"2\"/><Header vbCount=\"+0\" "
                                          "pbCount=\"0\" tecCount=\"0\" />";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto manifest = parse_shader_manifest(std::span<const std::uint8_t>(data, size));
  if (!manifest) {
    (void)manifest.error().message();
    return 0;
  }
  // Attribute texts can hold neither a double quote nor ">", so every
  // manifest that reads can be written out again verbatim and must read back
  // the same.
  const std::string again = testing::write_shader_manifest(*manifest);
  const auto reread = parse_shader_manifest(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(again.data()), again.size()));
  if (!reread || *reread != *manifest) std::abort();
  return 0;
}
