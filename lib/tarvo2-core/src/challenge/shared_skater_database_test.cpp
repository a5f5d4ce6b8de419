#include "lib/tarvo2-core/src/challenge/shared_skater_database.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tarvo2-core/src/challenge/challenge_attribute_reads.hpp"
#include "lib/tarvo2-core/testing/challenge_database_fixture.hpp"
#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"
#include "lib/tarvo2-formats/src/qar/qar_archive.hpp"
#include "lib/tarvo2-formats/testing/qar_writer.hpp"

namespace tarvo2::core::challenge {
namespace {

using formats::attrib::hash_name64;

constexpr std::uint64_t kClass = hash_name64("skater");
constexpr std::uint64_t kValue = hash_name64("Value");

formats::testing::AttribFiles one_collection(std::uint64_t collection, std::uint32_t value) {
  formats::testing::AttribWriter w;
  w.add_class(kClass, {{.key = kValue, .size = 4}});
  w.add_collection({.collection = collection,
                    .class_key = kClass,
                    .nodes = {formats::testing::inline_u32_node(kValue, 0, value)}});
  return w.build();
}

bool has_collection(const challenge::ChallengeAttributeDatabase& db, std::uint64_t collection) {
  return challenge::find_challenge_attribute(db, kClass, collection, kValue).has_value();
}

TEST(SharedSkaterDatabase, BuiltOncePerMountAndContentList) {
  formats::mount::ArchiveTableSet data;
  challenge::testing::install_database(data, "data\\db", "skater.qlt", one_collection(1, 1));
  const auto first = shared_skater_database(data);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ((*first)->pages.size(), 1u);

  // A second call reads no file: a broken replacement goes unnoticed.
  data.install_replacement_file("data\\db\\skater.qlt", {0});
  const auto second = shared_skater_database(data);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->get(), first->get());

  // Linking content changes the list: a new database with the content
  // database after the base one.
  challenge::testing::install_database(data, "data\\db", "skater.qlt", one_collection(1, 1));
  const auto dlc = one_collection(2, 2);
  const std::vector<formats::testing::QarFixtureEntry> entries = {
      {"data\\db\\pack.qlt", dlc.database, 0, std::nullopt}};
  auto archive = formats::qar::open_archive(
      formats::testing::memory_source("pack.qar", formats::testing::write_qar(entries, {}).bytes));
  ASSERT_TRUE(archive.ok());
  data.mount_archive(std::move(archive).value());
  const auto linked = shared_skater_database(data);
  ASSERT_TRUE(linked.ok()) << linked.error();
  EXPECT_NE(linked->get(), first->get());
  EXPECT_EQ((*linked)->pages.size(), 2u);
  EXPECT_TRUE(has_collection(**linked, 2));
  EXPECT_EQ((*linked)->pages[1].blocks[0]->size(), dlc.database.size());
}

TEST(SharedSkaterDatabase, AnotherMountIsBuiltAfreshAndFailuresAreNotKept) {
  formats::mount::ArchiveTableSet one;
  challenge::testing::install_database(one, "data\\db", "skater.qlt", one_collection(1, 1));
  const auto first = shared_skater_database(one);
  ASSERT_TRUE(first.ok());

  formats::mount::ArchiveTableSet other;
  const auto missing = shared_skater_database(other);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("data\\db\\skater.qlt: ")) << missing.error();

  challenge::testing::install_database(other, "data\\db", "skater.qlt", one_collection(3, 3));
  const auto rebuilt = shared_skater_database(other);
  ASSERT_TRUE(rebuilt.ok()) << rebuilt.error();
  EXPECT_TRUE(has_collection(**rebuilt, 3));
  EXPECT_FALSE(has_collection(**rebuilt, 1));
}

}  // namespace
}  // namespace tarvo2::core::challenge
