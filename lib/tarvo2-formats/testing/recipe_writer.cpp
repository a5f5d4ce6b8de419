#include "lib/tarvo2-formats/testing/recipe_writer.hpp"

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::testing {

using namespace cac_parts;

namespace {

void put_string(std::vector<std::uint8_t>& out, const std::string& text) {
  append_be(out, text.size(), 4);
  out.insert(out.end(), text.begin(), text.end());
}

void put_block(std::vector<std::uint8_t>& out, const CharacterCustomization& c) {
  append_be(out, 2, 4);
  out.push_back(c.flag);
  append_be(out, c.word_a, 4);
  append_be(out, c.colours.size(), 4);
  for (const auto& colour : c.colours) {
    for (auto w : colour.words) append_be(out, w, 4);
    for (auto v : colour.values) append_be(out, v, 8);
  }
  append_be(out, c.word_b, 4);
  append_be(out, c.stamps.size(), 4);
  for (const auto& stamp : c.stamps) {
    put_string(out, stamp.name);
    for (auto v : stamp.values) append_be(out, v, 8);
    out.push_back(stamp.flag);
    out.push_back(stamp.value);
  }
  append_be(out, c.word_c, 4);
  append_be(out, c.embedded_stamps.size(), 4);
  for (const auto& pair : c.embedded_stamps) out.insert(out.end(), pair.begin(), pair.end());
  append_be(out, c.morphs.size(), 4);
  for (auto m : c.morphs) append_be(out, m, 4);
}

void put_record(std::vector<std::uint8_t>& out, std::size_t at, const CacPartRecord& r,
                bool wide) {
  store_be(out, at, r.id[0], 8);
  store_be(out, at + 8, r.id[1], 8);
  store_be(out, at + 16, r.part_word, 4);
  if (wide) {
    for (std::size_t b = 0; b < 6; ++b) out[at + 100 + b] = r.part_bytes[b];
    out[at + 107] = r.part_bytes[6];
    out[at + 109] = r.part_bytes[7];
    for (std::size_t s = 0; s < 40; ++s) store_be(out, at + 110 + 2 * s, r.string_slots[s], 2);
    for (std::size_t s = 40; s < 43; ++s)
      store_be(out, at + 192 + 2 * (s - 40), r.string_slots[s], 2);
  } else {
    for (std::size_t b = 0; b < 8; ++b) out[at + 20 + b] = r.part_bytes[b];
    for (std::size_t s = 0; s < 43; ++s) store_be(out, at + 28 + 2 * s, r.string_slots[s], 2);
  }
}

std::size_t round16(std::size_t n) { return (n + 15) / 16 * 16; }

}  // namespace

std::vector<std::uint8_t> customization_bytes(const CharacterCustomization& block) {
  std::vector<std::uint8_t> out;
  put_block(out, block);
  return out;
}

std::vector<std::uint8_t> recipe_bytes(const CharacterRecipe& r) {
  std::vector<std::uint8_t> out;
  append_be(out, r.version, 4);
  put_string(out, r.name);
  for (auto w : r.words) append_be(out, w, 4);
  append_be(out, r.components.size(), 4);
  for (const auto& component : r.components) {
    put_string(out, component.name);
    append_be(out, component.models.size(), 4);
    for (const auto& model : component.models) {
      append_be(out, model.model_id, 8);
      append_be(out, model.lods.size(), 4);
      for (const auto& lod : model.lods) {
        out.push_back(lod.lod_byte);
        append_be(out, lod.lod_value, 8);
        append_be(out, lod.model_file_id, 8);
        append_be(out, lod.material_instances.size(), 4);
        for (const auto& instance : lod.material_instances) {
          append_be(out, instance.materials.size(), 4);
          for (const auto& material : instance.materials) {
            append_be(out, material.material_id, 8);
            append_be(out, material.parameters.size(), 4);
            for (const auto& p : material.parameters) {
              put_string(out, p.name);
              append_be(out, p.value, 8);
            }
          }
        }
      }
    }
  }
  out.push_back(r.has_customization);
  if (r.customization) put_block(out, *r.customization);
  while (out.size() % 4 != 0) out.push_back(0);
  append_be(out, out.size(), 4);
  return out;
}

CharacterRecipe sample_recipe() {
  CharacterRecipe r;
  r.name = "skater_m";
  r.words = {1, 0x20, 0xDEADBEEF};
  RecipeMaterial skin{0x5000, {{"diffuse", 0xA1}, {"normal", 0xA2}}};
  RecipeMaterial plain{0x5001, {}};
  ModelLod lod0{0, 0x10, 0x1A, {MaterialInstance{{skin, plain}}, MaterialInstance{}}};
  ModelLod lod1{1, 0x11, 0x1B, {}};
  r.components = {RecipeComponent{"Torso", {ComponentModel{0x900, {lod0, lod1}}}},
                  RecipeComponent{"Hat", {}}};
  CharacterCustomization c;
  c.flag = 1;
  c.word_a = 3;
  c.colours = {CustomizationColour{{1, 2, 3, 4, 5, 6, 7}, {0x8, 0x9}}};
  c.word_b = 4;
  c.stamps = {CustomizationStamp{"logo", {0xB1, 0xB2, 0xB3}, 1, 7}};
  c.word_c = 5;
  c.embedded_stamps = {{0x01, 0x02}};
  c.morphs = {10, 20, 30};
  r.has_customization = 1;
  r.customization = c;
  return r;
}

CacPartRecord part_record(std::uint64_t id_high, std::uint64_t id_low) {
  CacPartRecord r;
  r.id = {id_high, id_low};
  r.string_slots.fill(kNoString);
  return r;
}

std::vector<std::uint8_t> part_database_bytes(const PartDatabaseFixture& f,
                                              PartDatabaseLayout* layout) {
  PartDatabaseLayout at;
  std::vector<std::uint8_t> out = f.recipe;
  at.string_table = round16(out.size());
  at.strings = at.string_table + 4 + 4 * f.strings.size();
  out.resize(at.strings);
  store_be(out, at.string_table, f.strings.size(), 4);
  for (std::size_t i = 0; i < f.strings.size(); ++i) {
    store_be(out, at.string_table + 4 + 4 * i, out.size(), 4);
    out.insert(out.end(), f.strings[i].begin(), f.strings[i].end());
    out.push_back(0);
  }
  // Without strings the part table starts where the string count is.
  at.part_table = round16(f.strings.empty() ? at.string_table : out.size());
  const bool wide = f.version == 9;
  const std::size_t size = wide ? 208 : 128;
  at.records = round16(at.part_table + 216);
  out.resize(at.records + size * f.records.size() + 4);
  store_be(out, at.part_table, f.records.size(), 4);
  store_be(out, at.part_table + 4, f.version, 4);
  for (std::size_t k = 0; k < kPartCategoryCount; ++k) {
    store_be(out, at.part_table + 8 + 4 * k, f.categories[k][1], 4);
    store_be(out, at.part_table + 112 + 4 * k, f.categories[k][0], 4);
  }
  for (std::size_t i = 0; i < f.records.size(); ++i)
    put_record(out, at.records + size * i, f.records[i], wide);
  store_be(out, out.size() - 4, f.trailer, 4);
  if (layout != nullptr) *layout = at;
  return out;
}

}  // namespace tarvo2::formats::testing
