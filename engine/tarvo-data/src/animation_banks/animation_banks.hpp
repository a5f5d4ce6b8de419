#pragma once

// The sequel's two stock animation banks, on-board and off-board, loaded
// under a data root ("private/stock/data/anim/{OnBoard,OffBoard}.abin"),
// checked to share one skeleton hierarchy and identified by the SHA-256 of
// their files; and their merged catalogue.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tarvo-data/src/abin/bank.hpp"
#include "engine/tarvo-data/src/animation_metadata/catalogue.hpp"

namespace tarvo::data::animation_banks {

struct AnimationBankSet {
  // Always two: index 0 the on-board bank, 1 the off-board bank.
  std::vector<std::shared_ptr<const abin::AnimationBank>> banks;
  std::vector<std::string> digests;  // lower-case hexadecimal SHA-256 of each file
};

tarvo2::base::Result<AnimationBankSet, std::string> load_animation_banks(std::string_view root);
animation_metadata::CatalogueResult build_stock_animation_catalogue(const AnimationBankSet& set);

}  // namespace tarvo::data::animation_banks
