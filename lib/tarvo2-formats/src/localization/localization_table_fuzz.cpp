// Arbitrary bytes as a string table and as a character table; every entry
// found is looked up again and its bytes are touched. An input holding the
// marker below is also cut into a string table and a character table, and
// every text is decoded through that table both ways (row codes and single
// bytes), as the game shows them. With TARVO2_FUZZ_SEED_DIR set, the first
// run writes such pairs built by the fixture writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-formats/src/localization/localization_table.hpp"
#include "lib/tarvo2-formats/src/localization/localized_text.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/localization_writer.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::localization;

namespace {

constexpr std::string_view kSplit = "\n--\n";

void write_seeds(const std::string& dir) {
  std::vector<std::uint16_t> codes(300, 0);
  codes[0x81] = 0x3042;
  codes[0x82] = 2;
  codes[0x84] = 2;
  codes[0x85] = 3;
  codes[261] = 0x00E9;
  const auto characters = testing::write_character_table(codes);
  const testing::StringTableContents contents[] = {
      {"MENU", {{1, "Play"}, {7, "\x81\x82\x85 caf\x84\x85"}, {3, ""}, {9, "\xFF\x01"}}},
      {"HUD", {{2, std::string(40, 'x')}}},
  };
  int n = 0;
  for (const auto& c : contents) {
    auto seed = testing::write_string_table(c);
    seed.insert(seed.end(), kSplit.begin(), kSplit.end());
    seed.insert(seed.end(), characters.begin(), characters.end());
    testing::write_seed_file(dir + "/pair" + std::to_string(n++), seed);
  }
}

void decode_all(const LocalizationTable& table, std::span<const std::uint16_t> histogram) {
  for (const LocalizedEntry& entry : localized_entries(table)) {
    const auto text = find_localized_entry(table, entry.id);
    if (!text) continue;
    for (const bool single : {false, true}) {
      if (auto decoded = decode_localized_text(histogram, *text, 64, single)) {
        if (decoded->units.size() > 64) std::abort();
      } else {
        (void)decoded.error().message();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> file(data, size);
  if (auto table = parse_localization_table(file)) {
    for (const LocalizedEntry& entry : localized_entries(*table)) {
      auto found = find_localized_entry(*table, entry.id);
      if (!found || found->empty() || found->back() != 0) std::abort();
    }
  }
  (void)read_localization_block(file);

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find(kSplit);
  if (cut == std::string_view::npos) return 0;
  auto table = parse_localization_table(file.first(cut));
  auto histogram = read_localization_block(file.subspan(cut + kSplit.size()));
  if (table && histogram) decode_all(*table, *histogram);
  return 0;
}
