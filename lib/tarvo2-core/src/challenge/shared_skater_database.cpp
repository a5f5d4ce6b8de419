#include "lib/tarvo2-core/src/challenge/shared_skater_database.hpp"

#include <memory>
#include <span>
#include <utility>

#include "lib/tarvo2-core/src/assets/attributes/shared_skater_database.hpp"
#include "lib/tarvo2-core/src/challenge/challenge_attribute_loading.hpp"

namespace tarvo2::core::challenge {

namespace {

base::Result<assets::attributes::SharedSkaterDatabase, std::string> build_shared(
    const formats::mount::ArchiveTableSet& data, std::span<const std::string> paths) {
  auto built = build_challenge_database(data, paths);
  if (!built) return base::Err(built.error());
  return assets::attributes::SharedSkaterDatabase(share_challenge_database(std::move(built).value()));
}

constexpr assets::attributes::SkaterDatabaseBuilder kChallengeDatabaseBuilder{&build_shared};

}  // namespace

base::Result<SharedChallengeAttributeDatabase, std::string> shared_skater_database(
    const formats::mount::ArchiveTableSet& data) {
  auto shared = assets::attributes::shared_skater_database(data, kChallengeDatabaseBuilder);
  if (!shared) return base::Err(shared.error());
  // Every entry this builder made holds a ChallengeAttributeDatabase.
  return std::static_pointer_cast<const ChallengeAttributeDatabase>(std::move(shared).value());
}

}  // namespace tarvo2::core::challenge
