#include "lib/tarvo2-formats/testing/cac_record_writer.hpp"

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::testing {

std::vector<std::uint8_t> cac_record_bytes(const CacRecordFixture& f, CacRecordLayout* layout) {
  CacRecordLayout at;
  std::vector<std::uint8_t> out;
  const std::uint64_t size = f.recipe_size_word == 0xFFFFFFFF ? f.recipe.size() : f.recipe_size_word;
  append_be(out, 3, 4);
  append_be(out, size, 4);
  append_be(out, 7, 4);
  append_be(out, size, 4);
  out.insert(out.end(), f.recipe.begin(), f.recipe.end());
  for (std::uint32_t i = 0; i < 9; ++i) append_be(out, 0x100 + i, 4);
  out.push_back(f.flag);
  for (std::size_t i = 0; i < 15000; ++i) out.push_back(static_cast<std::uint8_t>(i * 7));
  append_be(out, 0xC0FFEE, 4);
  for (std::uint64_t s = 0; s < 26; ++s) {
    append_be(out, 0xAA00 + s, 8);
    append_be(out, 0xBB00 + s, 8);
  }
  at.owned_lists = out.size();
  std::size_t owned = 0;
  for (std::uint64_t i = 0; i < 26; ++i) {
    append_be(out, f.owned_counts[i], 4);
    for (std::uint64_t k = 0; k < f.owned_counts[i]; ++k) {
      append_be(out, i + 1, 8);
      append_be(out, k + 1, 8);
    }
    owned += f.owned_counts[i];
  }
  const std::size_t unused =
      f.unused_size != static_cast<std::size_t>(-1) ? f.unused_size : 96000 - 16 * owned;
  out.insert(out.end(), unused, f.unused_fill);
  for (std::uint64_t v = 0; v < 12; ++v) append_be(out, 0x1111111111111111ULL * v, 8);
  for (std::size_t i = 0; i < 64; ++i) out.push_back(static_cast<std::uint8_t>(0xE0 + i % 16));
  at.closet = out.size();
  out.insert(out.end(), f.closet.begin(), f.closet.end());
  if (layout != nullptr) *layout = at;
  return out;
}

std::vector<std::uint8_t> closet_bytes(std::uint32_t outfits,
                                       const std::vector<std::uint8_t>& customizations) {
  std::vector<std::uint8_t> out;
  append_be(out, 1, 4);
  append_be(out, 0x11, 4);
  append_be(out, 0x22, 4);
  append_be(out, outfits, 4);
  for (std::uint32_t i = 0; i < outfits; ++i) {
    append_be(out, 3, 4);
    out.insert(out.end(), 17056, static_cast<std::uint8_t>(i + 1));
  }
  out.insert(out.end(), customizations.begin(), customizations.end());
  return out;
}

std::vector<std::uint8_t> section_bytes(std::uint32_t tag, std::uint32_t version,
                                        const std::vector<std::vector<std::uint8_t>>& tuples) {
  std::vector<std::uint8_t> out;
  append_be(out, tag, 4);
  append_be(out, version, 4);
  append_be(out, 0, 4);
  append_be(out, 0, 4);
  for (const auto& t : tuples) {
    append_be(out, t.size(), 4);
    out.insert(out.end(), t.begin(), t.end());
  }
  out.insert(out.end(), 5, 0);
  const std::size_t length = out.size();
  store_be(out, 8, length, 4);
  out.resize(16 + (length + 3) / 4 * 4, 0);
  return out;
}

}  // namespace tarvo2::formats::testing
