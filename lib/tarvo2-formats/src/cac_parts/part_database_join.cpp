#include "lib/tarvo2-formats/src/cac_parts/part_database_join.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace tarvo2::formats::cac_parts {

using base::Err;
using base::Result;
using Error = CacPartDatabaseError;

namespace {

// Slots whose texts mean something only inside the other game's data.
constexpr std::array<std::size_t, 2> kDroppedSlots = {37, 41};

RecipeComponent* find_component(std::vector<RecipeComponent>& components, std::string_view name) {
  for (RecipeComponent& c : components) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

void join_recipes(CharacterRecipe& result, const CharacterRecipe& other,
                  std::span<const std::size_t> categories) {
  std::vector<RecipeComponent> other_components = other.components;
  for (const std::size_t k : categories) {
    if (k >= kPartCategoryCount) continue;
    const RecipeComponent* from = find_component(other_components, kPartCategoryNames[k]);
    if (from == nullptr) continue;
    RecipeComponent* into = find_component(result.components, kPartCategoryNames[k]);
    if (into == nullptr) {
      result.components.push_back(*from);
      continue;
    }
    for (const ComponentModel& model : from->models) {
      const bool known = std::any_of(into->models.begin(), into->models.end(),
                                     [&](const ComponentModel& m) { return m.model_id == model.model_id; });
      if (!known) into->models.push_back(model);
    }
  }
}

class JoinedStrings {
 public:
  explicit JoinedStrings(std::vector<std::string>& strings) : strings_(strings) {
    // Texts past the 16-bit positions cannot be named by a record.
    for (std::size_t i = 0; i < strings_.size() && i < kMaxPartStrings; ++i)
      positions_.emplace(strings_[i], static_cast<std::uint16_t>(i));
  }

  Result<std::uint16_t, Error> position_of(const std::string& text) {
    if (const auto it = positions_.find(text); it != positions_.end()) return it->second;
    if (strings_.size() >= kMaxPartStrings) return Err(Error{Error::Invalid{"joined strings capacity"}});
    const auto position = static_cast<std::uint16_t>(strings_.size());
    strings_.push_back(text);
    positions_.emplace(text, position);
    return position;
  }

 private:
  std::vector<std::string>& strings_;
  std::unordered_map<std::string, std::uint16_t> positions_;
};

}  // namespace

Result<CacPartDatabase, Error> join_part_databases(const CacPartDatabase& base,
                                                   const CacPartDatabase& other,
                                                   std::span<const std::size_t> categories) {
  CacPartDatabase joined;
  joined.recipe = base.recipe;
  join_recipes(joined.recipe, other.recipe, categories);
  joined.strings = base.strings;
  JoinedStrings strings(joined.strings);

  for (std::size_t k = 0; k < kPartCategoryCount; ++k) {
    const std::size_t begin = joined.records.size();
    const auto own = character_part_category(base, k);
    joined.records.insert(joined.records.end(), own.begin(), own.end());
    const std::size_t joined_begin = joined.records.size();
    if (std::find(categories.begin(), categories.end(), k) != categories.end()) {
      for (const CacPartRecord& rec : character_part_category(other, k)) {
        const bool known = std::any_of(own.begin(), own.end(),
                                       [&](const CacPartRecord& r) { return r.id == rec.id; });
        if (known) continue;
        CacPartRecord copy = rec;
        for (const std::size_t s : kDroppedSlots) copy.string_slots[s] = kNoString;
        for (std::uint16_t& slot : copy.string_slots) {
          if (slot == kNoString) continue;
          if (slot >= other.strings.size()) return Err(Error{Error::StringIndex{slot}});
          slot = TARVO2_TRY(strings.position_of(other.strings[slot]));
        }
        joined.records.push_back(copy);
      }
    }
    joined.category_ranges[k] = {begin, joined.records.size()};
    joined.joined_ranges[k] = {joined_begin, joined.records.size()};
  }
  return joined;
}

}  // namespace tarvo2::formats::cac_parts
