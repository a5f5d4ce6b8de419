#include "engine/tarvo-data/src/animation_banks/animation_banks.hpp"

#include <fmt/format.h>

#include "engine/tarvo-data/src/sha256_hex.hpp"

namespace tarvo::data::animation_banks {

using tarvo2::base::Err;
using tarvo2::base::Result;

Result<AnimationBankSet, std::string> load_animation_banks(std::string_view root) {
  AnimationBankSet set;
  for (const char* name : {"OnBoard", "OffBoard"}) {
    const std::string path =
        join_asset_path(root, fmt::format("private/stock/data/anim/{}.abin", name));
    auto bank = abin::load_abin_bank(path);
    if (!bank) return Err(fmt::format("{}: {}", name, bank.error().display()));
    if (auto checked = abin::check_bank_hierarchy_parts(*bank); !checked) {
      return Err(checked.error().display());
    }
    set.digests.push_back(sha256_hex(abin::bank_bytes(*bank)));
    set.banks.push_back(std::make_shared<const abin::AnimationBank>(std::move(bank).value()));
  }
  const abin::BankHierarchy* on_board = abin::bank_hierarchy(*set.banks[0]);
  if (!on_board) return Err(std::string("OnBoard has no animation hierarchy"));
  const abin::BankHierarchy* off_board = abin::bank_hierarchy(*set.banks[1]);
  if (!off_board) return Err(std::string("OffBoard has no animation hierarchy"));
  if (!on_board->same_skeleton(*off_board)) {
    return Err(std::string("Skater animation bank hierarchies differ"));
  }
  return set;
}

animation_metadata::CatalogueResult build_stock_animation_catalogue(const AnimationBankSet& set) {
  animation_metadata::AnimationCatalogue merged = TARVO2_TRY(
      animation_metadata::read_bank_catalogue(*set.banks[0], "OnBoard.abin", set.digests[0]));
  animation_metadata::AnimationCatalogue off_board = TARVO2_TRY(
      animation_metadata::read_bank_catalogue(*set.banks[1], "OffBoard.abin", set.digests[1]));
  TARVO2_TRY(animation_metadata::merge_animation_catalogue(merged, std::move(off_board)));
  return merged;
}

}  // namespace tarvo::data::animation_banks
