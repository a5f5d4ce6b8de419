// The sequel's game manifest and the asset paths it and the engine name come
// from the user's files: any text must give a value or a failure text. The
// first byte picks the parser. With TARVO2_FUZZ_SEED_DIR set, the first run
// writes manifests and linked asset paths of each form.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/tarvo-data/src/game_manifest.hpp"
#include "engine/tarvo-data/src/linked_assets.hpp"

namespace {

void write_seeds(const std::string& dir) {
  const std::pair<char, std::string> seeds[] = {
      {0, R"({"version":1,"action_graph":"a/b.stategraph","motion_graph":"m.stategraph"})"},
      {0, R"({"version":2,"action_graph":"a/../b.stategraph","motion_graph":"x#y.stategraph"})"},
      {1, "a/b.stategraph"},
      {2, "__tarvo3_linked__/assets/private/stock/data/anim/OnBoard.abin"},
      {2, "__tarvo3_linked__//assets/private//game.json/"},
      {2, "__tarvo3_linked__/assets/private/\xff"},
      {3, "root\\__tarvo3_linked__\\"},
  };
  int n = 0;
  for (const auto& [kind, text] : seeds) {
    std::ofstream out(dir + "/path" + std::to_string(n++), std::ios::binary);
    out.put(kind);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
      (void)tarvo::data::parse_game_manifest(text);
      break;
    case 1:
      (void)tarvo::data::check_manifest_graph_path(text, "action_graph");
      break;
    case 2:
      if (auto key = tarvo::data::parse_linked_asset_key(text); key && key->under_root) {
        (void)tarvo::data::parse_linked_asset_key(tarvo::data::join_asset_path(text, key->key));
      }
      break;
    default:
      (void)tarvo::data::is_linked_asset_root(text);
      (void)tarvo::data::ends_with_linked_asset_root(text);
      (void)tarvo::data::join_asset_path(text, text);
      break;
  }
  return 0;
}
