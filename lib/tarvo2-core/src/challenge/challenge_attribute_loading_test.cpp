#include "lib/tarvo2-core/src/challenge/challenge_attribute_loading.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-core/src/challenge/challenge_attribute_reads.hpp"
#include "lib/tarvo2-core/src/dlc/unlock_list.hpp"
#include "lib/tarvo2-core/testing/challenge_database_fixture.hpp"
#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"
#include "lib/tarvo2-formats/src/qar/qar_archive.hpp"
#include "lib/tarvo2-formats/testing/qar_writer.hpp"

namespace tarvo2::core::challenge {
namespace {

using formats::attrib::hash_name64;
using formats::testing::AttribFiles;
using formats::testing::AttribWriter;
using formats::testing::be32;
using formats::testing::inline_u32_node;
using testing::install_database;

constexpr std::uint64_t kClass = hash_name64("activity");
constexpr std::uint64_t kValue = hash_name64("Value");
constexpr std::uint64_t kOther = hash_name64("Other");

// One class (with a stored table capacity) and one collection per key.
AttribFiles small_database(std::uint32_t capacity, std::vector<std::uint64_t> collections,
                           std::uint32_t value, std::uint64_t attribute = kValue) {
  AttribWriter w;
  const std::uint32_t class_at = w.add_class(kClass, {{.key = attribute, .size = 4}});
  w.put_u32({0, class_at + 8}, capacity);
  for (const auto key : collections) {
    w.add_collection(
        {.collection = key, .class_key = kClass, .nodes = {inline_u32_node(attribute, 0, value)}});
  }
  return w.build();
}

std::uint32_t value_of(const ChallengeAttributeDatabase& db, std::uint64_t collection,
                       std::uint64_t attribute = kValue) {
  const auto handle = find_challenge_attribute(db, kClass, collection, attribute);
  if (!handle) return 0;
  const auto bytes = read_challenge_attribute_bytes(*handle, 0);
  return bytes ? (std::uint32_t{(*bytes)[2]} << 8 | (*bytes)[3]) : 0;
}

TEST(ChallengeDatabaseLoading, LaterFilesReplaceClassesAndCollections) {
  formats::mount::ArchiveTableSet data;
  install_database(data, "data\\db", "a.qlt", small_database(7, {30, 10, 20}, 1));
  install_database(data, "data\\db", "b.qlt", small_database(9, {20}, 2, kOther));
  const std::vector<std::string> paths = {"data\\db\\a.qlt", "data\\db\\b.qlt"};
  auto built = build_challenge_database(data, paths);
  ASSERT_TRUE(built.ok()) << built.error();
  const auto& db = *built;

  EXPECT_EQ(db.pages.size(), 2u);
  EXPECT_EQ(db.class_table_capacities.at(kClass), 9u);
  EXPECT_EQ(db.class_collection_order.at(kClass), (std::vector<std::uint64_t>{30, 10, 20, 20}));
  EXPECT_EQ(db.class_collections.at(kClass), (std::vector<std::uint64_t>{10, 20, 30}));
  // The class was replaced whole: the first file's attribute is no longer
  // defined, even for collections of the first file.
  EXPECT_EQ(value_of(db, 10), 0u);
  EXPECT_EQ(value_of(db, 20, kOther), 2u);
  const auto handle = find_challenge_attribute(db, kClass, 20, kOther);
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(handle->entry.location->page, 1);
}

TEST(ChallengeDatabaseLoading, AParentFromALaterFileIsFollowed) {
  AttribWriter child;
  child.add_class(kClass, {{.key = kValue, .size = 4}});
  child.add_collection({.collection = 1, .class_key = kClass, .parent = 2});
  formats::mount::ArchiveTableSet data;
  install_database(data, "data\\db", "child.qlt", child.build());
  install_database(data, "data\\db", "parent.qlt", small_database(0, {2}, 8));
  install_database(data, "data\\db", "again.qlt", small_database(0, {2}, 9));

  auto built = build_challenge_database(data, std::vector<std::string>{"data\\db\\child.qlt"});
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(value_of(*built, 1), 0u);
  ASSERT_TRUE(add_challenge_attribute_file(*built, data, "data\\db\\parent.qlt").ok());
  EXPECT_EQ(value_of(*built, 1), 8u);
  // A parent redefined later is the one followed.
  ASSERT_TRUE(add_challenge_attribute_file(*built, data, "data\\db\\again.qlt").ok());
  EXPECT_EQ(value_of(*built, 1), 9u);
}

TEST(ChallengeDatabaseLoading, DependenciesAreReadBesideTheDatabase) {
  struct Case {
    const char* path;
    const char* dependency;
  };
  const Case cases[] = {
      {"data\\db\\x.qlt", "data\\db\\dep.bin"},
      {"data/db/x.qlt", "data\\db\\dep.bin"},
      {"x.qlt", "\\dep.bin"},
      {"\\x.qlt", "\\dep.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    AttribWriter w;
    const auto page = w.add_dependency("dep.bin", 1);
    const auto text = w.append_text(page, "far");
    const auto slot = w.append_zeros(0, 4);
    w.relocate(slot, text);
    w.add_class(kClass, {{.key = kValue, .size = 4}});
    w.add_collection({.collection = 1,
                      .class_key = kClass,
                      .nodes = {formats::testing::pointer_node(kValue, 0, slot)}});
    const AttribFiles files = w.build();
    formats::mount::ArchiveTableSet data;
    data.install_replacement_file(c.path, files.database);
    data.install_replacement_file(c.dependency, files.data_files.at(0).second);
    ChallengeAttributeDatabase db;
    const auto indexed = index_challenge_attribute_file(db, data, c.path);
    ASSERT_TRUE(indexed.ok()) << indexed.error();
    EXPECT_EQ(
        read_optional_challenge_attribute_string(find_challenge_attribute(db, kClass, 1, kValue)),
        "far");
  }
}

TEST(ChallengeDatabaseLoading, FailuresNameThePathAndTheReadersMessage) {
  AttribWriter with_dependency;
  with_dependency.add_dependency("gone.bin", 1);
  AttribWriter bad_class;
  bad_class.add_export(kClass, formats::attrib::kClassExportType, std::vector<std::uint8_t>(39, 0));
  AttribWriter bad_collection;
  bad_collection.add_export(7, formats::attrib::kCollectionExportType,
                            std::vector<std::uint8_t>(48 + 16, 0));
  AttribWriter bad_fixup;
  bad_fixup.add_class(kClass, {});
  bad_fixup.raw_fixup(0, {.value = 0, .fixup_offset = 0xFFFFFF00u, .kind = 3, .page = 0});

  formats::mount::ArchiveTableSet data;
  data.install_replacement_file("data\\db\\junk.qlt", std::vector<std::uint8_t>{1, 2, 3});
  data.install_replacement_file("data\\db\\class.qlt", bad_class.build().database);
  data.install_replacement_file("data\\db\\collection.qlt", bad_collection.build().database);
  data.install_replacement_file("data\\db\\fixup.qlt", bad_fixup.build().database);
  const auto& gone = "data\\db\\gone.bin";
  formats::mount::ArchiveTableSet missing_dependency;
  missing_dependency.install_replacement_file("data\\db\\dep.qlt",
                                              with_dependency.build().database);

  const auto missing_read = data.read_game_file("data\\db\\missing.qlt").error().message();
  const auto gone_read = missing_dependency.read_game_file(gone).error().message();
  const std::string payload = "invalid Quendal chunk file: InvalidChunkPayload(";
  struct Case {
    const formats::mount::ArchiveTableSet* data;
    const char* path;
    std::string message;
  };
  const Case cases[] = {
      {&data, "data\\db\\missing.qlt", "data\\db\\missing.qlt: " + missing_read},
      {&data, "data\\db\\junk.qlt",
       "data\\db\\junk.qlt: invalid Quendal chunk file: TruncatedHeader { offset: 0 }"},
      {&missing_dependency, "data\\db\\dep.qlt", std::string(gone) + ": " + gone_read},
      {&data, "data\\db\\class.qlt", "data\\db\\class.qlt: " + payload + "\"ExpN\")"},
      {&data, "data\\db\\collection.qlt", "data\\db\\collection.qlt: " + payload + "\"ExpN\")"},
      {&data, "data\\db\\fixup.qlt", "data\\db\\fixup.qlt: " + payload + "\"PtrN\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::vector<std::string> paths = {c.path};
    const auto built = build_challenge_database(*c.data, paths);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error(), c.message);
  }
  const auto skater = skater_database_error(
      build_challenge_database(data, std::vector<std::string>{"data\\db\\junk.qlt"}));
  ASSERT_FALSE(skater.ok());
  EXPECT_TRUE(skater.error().starts_with("skater database: data\\db\\junk.qlt: invalid"))
      << skater.error();
}

TEST(ChallengeDatabaseLoading, AFileFailingPartWayLeavesTheDatabaseAsItWas) {
  formats::mount::ArchiveTableSet data;
  install_database(data, "data\\db", "good.qlt", small_database(4, {1, 2}, 5));
  // A collection export is indexed before the broken class export is met.
  AttribWriter broken;
  broken.add_collection(
      {.collection = 3, .class_key = kClass, .nodes = {inline_u32_node(kValue, 0, 6)}});
  broken.add_export(kClass, formats::attrib::kClassExportType, std::vector<std::uint8_t>(40, 0));
  install_database(data, "data\\db", "broken.qlt", broken.build());

  auto built = build_challenge_database(data, std::vector<std::string>{"data\\db\\good.qlt"});
  ASSERT_TRUE(built.ok());
  auto& db = *built;
  EXPECT_FALSE(add_challenge_attribute_file(db, data, "data\\db\\broken.qlt").ok());
  EXPECT_EQ(db.pages.size(), 1u);
  EXPECT_EQ(db.collections.size(), 2u);
  EXPECT_EQ(db.class_collection_order.at(kClass).size(), 2u);
  EXPECT_EQ(value_of(db, 1), 5u);

  install_database(data, "data\\db", "more.qlt", small_database(4, {3}, 6));
  ASSERT_TRUE(add_challenge_attribute_file(db, data, "data\\db\\more.qlt").ok());
  EXPECT_EQ(db.class_collections.at(kClass), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(value_of(db, 3), 6u);
}

std::vector<std::uint8_t> type_names_payload(std::uint32_t count) {
  std::vector<std::uint8_t> payload = be32(0);
  for (const auto word : {0u, count, 0u}) {
    const auto b = be32(word);
    payload.insert(payload.end(), b.begin(), b.end());
  }
  return payload;
}

TEST(ChallengeDatabaseLoading, TypeNamesAreHashedAsStored) {
  AttribWriter w;
  const auto page = w.add_dependency("names.bin", 1);
  const auto names =
      w.append(page, std::vector<std::uint8_t>{'i', 'n', 't', 0, 'b', 0xFF, 'd', 0}, 1);
  const std::uint32_t at = w.add_export(1, formats::attrib::kSummaryExportType, type_names_payload(50));
  w.relocate({0, at + 12}, names);
  // An entry whose name pointer does not resolve is skipped.
  w.add_export(2, formats::attrib::kSummaryExportType, type_names_payload(3));
  const auto db = testing::load_one(w);

  EXPECT_EQ(db.type_names.size(), 2u);
  EXPECT_EQ(db.type_names.at(hash_name64("int")), "int");
  EXPECT_EQ(db.type_names.at(hash_name64("b\xEF\xBF\xBD"
                                         "d")),
            "b\xEF\xBF\xBD"
            "d");
}

TEST(ChallengeDatabaseLoading, LossyTextDecoding) {
  const auto decode = [](std::vector<std::uint8_t> bytes) {
    return base::decode_utf8_lossy(bytes);
  };
  EXPECT_EQ(decode({'a', 0xC3, 0xA9}), "a\xC3\xA9");
  EXPECT_EQ(decode({0xE2, 0x82, 'x', 0x80}), "\xEF\xBF\xBDx\xEF\xBF\xBD");
  EXPECT_EQ(decode({'z', 0xF0, 0x9F}), "z\xEF\xBF\xBD");
}

TEST(ChallengeDatabaseLoading, GameAndDownloadableDatabasesWithUnlockRecords) {
  formats::mount::ArchiveTableSet data;
  install_database(data, "data\\db", "skater.qlt", small_database(0, {1}, 1));
  install_database(data, "data\\db", "ChallengeCore.qlt", small_database(0, {2}, 2));
  install_database(data, "data\\db", "progressioncore.qlt", small_database(0, {3}, 3));

  const AttribFiles dlc = small_database(0, {4}, 4);
  const std::string unlocks = "CHALLENGES,first\nLOCATIONS,park\n";
  std::vector<formats::testing::QarFixtureEntry> entries = {
      {"data\\db\\DLC_Pack.QLT", dlc.database, 0, std::nullopt},
      formats::testing::raw_entry("data\\db\\sub\\ignored.qlt", "x"),
      formats::testing::raw_entry("data\\unlocks\\pack.unlock", unlocks),
      formats::testing::raw_entry("data/unlocks/.unlock", "FMV,intro\n"),
      formats::testing::raw_entry("data\\unlocks\\sub\\x.unlock", "FMV,skipped\n"),
  };
  const auto qar = formats::testing::write_qar(entries, {});
  auto archive = formats::qar::open_archive(formats::testing::memory_source("dlc.qar", qar.bytes));
  ASSERT_TRUE(archive.ok());
  data.mount_archive(std::move(archive).value());

  auto loaded = load_challenge_databases(data);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->pages.size(), 4u);
  for (std::uint64_t collection = 1; collection <= 4; ++collection) {
    EXPECT_EQ(value_of(*loaded, collection), collection);
  }
  auto expected = dlc::parse_unlock_list(formats::testing::bytes_of(unlocks));
  for (auto& record : dlc::parse_unlock_list(formats::testing::bytes_of("FMV,intro\n"))) {
    expected.push_back(record);
  }
  EXPECT_EQ(loaded->dlc_unlocks, expected);

  formats::mount::ArchiveTableSet without_core;
  install_database(without_core, "data\\db", "skater.qlt", small_database(0, {1}, 1));
  const auto failed = load_challenge_databases(without_core);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().starts_with("data\\db\\ChallengeCore.qlt: ")) << failed.error();
}

TEST(ChallengeDatabasePages, InMemoryPagesResolveTheirOwnPointers) {
  ChallengeAttributeDatabase db;
  ChallengeValueBlock block;
  block.bytes = {0, 0, 0, 0, 'o', 'l', 'd', 0, 'n', 'e', 'w', 0};
  // Listed out of order; the slot listed twice keeps the later pair; a pair
  // leaving the block is dropped.
  block.pointers = {{0, 4}, {20, 0}, {0, 8}};
  block.values = {{0x00, 0}, {0x40, 4}};
  const auto entries = add_challenge_data_page(db, block);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[1], (ChallengeAttributeEntry{ChallengeDataLocation{4, 0, 0}, 0, 0x40}));
  EXPECT_EQ(db.pages[0].fixups.size(), 1u);
  EXPECT_EQ(challenge_db_string_at(db, (*entries)[0].location.value()), "new");

  ChallengeAttributeDatabase target;
  ASSERT_TRUE(add_challenge_data_page(target, {}).has_value());
  const auto moved = copy_challenge_pages(target, db.pages, 0, 3);
  EXPECT_EQ(moved, (std::unordered_map<std::uint16_t, std::uint16_t>{{0, 1}}));
  EXPECT_EQ(target.pages[1].blocks[0], db.pages[0].blocks[0]);  // shared, not copied
  EXPECT_EQ(challenge_db_string_at(target, {0, 1, 0}), "new");

  const SharedChallengeAttributeDatabase shared = share_challenge_database(std::move(target));
  EXPECT_EQ(shared.use_count(), 1);
  EXPECT_EQ(shared->pages.size(), 2u);
}

std::vector<std::uint8_t> with_string_chunk(std::vector<std::uint8_t> database) {
  const std::vector<std::uint8_t> payload = {'s', 0, 0, 0};
  const auto chunk = formats::testing::write_chunk("StrN", payload);
  database.insert(database.end(), chunk.begin(), chunk.end());
  return database;
}

// A schema half (the class, its definitions in the data file, and a base
// collection) and a collections half whose collection inherits from it.
void install_split_skater_database(formats::mount::ArchiveTableSet& data, bool corrupt_collections) {
  constexpr std::uint64_t kSkaterClass = hash_name64("skater");
  AttribWriter schema;
  const auto schema_page = schema.add_dependency("skaterschema.bin", 0x5C);
  schema.append_zeros(schema_page, 200, 1);  // the second half's data file moves past this
  const auto base_text = schema.append_text(schema_page, "base name");
  const auto base_slot = schema.append_zeros(0, 4);
  schema.relocate(base_slot, base_text);
  schema.add_class(kSkaterClass, {{.key = kValue, .size = 4}, {.key = kOther, .size = 4}},
                   schema_page);
  schema.add_collection({.collection = hash_name64("base"),
                         .class_key = kSkaterClass,
                         .nodes = {formats::testing::pointer_node(kValue, 0, base_slot)}});

  AttribWriter collections;
  const auto page = collections.add_dependency("skatercollections.bin", 0xC0);
  const auto text = collections.append_text(page, "pro name");
  const auto slot = collections.append_zeros(0, 4);
  collections.relocate(slot, text);
  collections.add_collection({.collection = hash_name64("pro"),
                              .class_key = kSkaterClass,
                              .parent = hash_name64("base"),
                              .nodes = {formats::testing::pointer_node(kOther, 0, slot)}});

  const AttribFiles a = schema.build();
  const AttribFiles b = collections.build();
  data.install_replacement_file("data\\db\\skaterschema.qlt", with_string_chunk(a.database));
  data.install_replacement_file("data\\db\\skaterschema.bin", a.data_files[0].second);
  auto b_database = with_string_chunk(b.database);
  if (corrupt_collections) b_database.resize(10);
  data.install_replacement_file("data\\db\\skatercollections.qlt", b_database);
  data.install_replacement_file("data\\db\\skatercollections.bin", b.data_files[0].second);
}

TEST(SkaterDatabaseMount, SplitDatabaseIsJoinedAndReadBack) {
  constexpr std::uint64_t kSkaterClass = hash_name64("skater");
  formats::mount::ArchiveTableSet data;
  install_split_skater_database(data, false);
  const auto mounted = mount_skater_databases(data);
  ASSERT_TRUE(mounted.ok()) << mounted.error().message();
  ASSERT_TRUE(data.game_file_exists("data\\db\\skater.bin"));

  auto built = build_challenge_database(data, std::vector<std::string>{"data\\db\\skater.qlt"});
  ASSERT_TRUE(built.ok()) << built.error();
  const auto& db = *built;
  EXPECT_EQ(db.pages.size(), 1u);
  EXPECT_EQ(db.pages[0].blocks.size(), 2u);
  const auto pro = hash_name64("pro");
  EXPECT_EQ(read_optional_challenge_attribute_string(
                find_challenge_attribute(db, kSkaterClass, pro, kOther)),
            "pro name");
  EXPECT_EQ(read_optional_challenge_attribute_string(
                find_challenge_attribute(db, kSkaterClass, pro, kValue)),
            "base name");

  // Once joined, the joined database is what the game data holds.
  const auto joined = data.read_game_file("data\\db\\skater.qlt").value();
  EXPECT_TRUE(mount_skater_databases(data).ok());
  EXPECT_EQ(data.read_game_file("data\\db\\skater.qlt").value(), joined);
}

TEST(SkaterDatabaseMount, NothingToDoOrAFailureNamingTheJoinedPath) {
  formats::mount::ArchiveTableSet whole;
  install_split_skater_database(whole, false);
  whole.install_replacement_file("data\\db\\skater.qlt", {1, 2, 3});
  EXPECT_TRUE(mount_skater_databases(whole).ok());
  EXPECT_FALSE(whole.game_file_exists("data\\db\\skater.bin"));

  formats::mount::ArchiveTableSet none;
  EXPECT_TRUE(mount_skater_databases(none).ok());

  formats::mount::ArchiveTableSet broken;
  install_split_skater_database(broken, true);
  const auto failed = mount_skater_databases(broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(
      failed.error().message().starts_with("data\\db\\skater.qlt: invalid Quendal chunk file"))
      << failed.error().message();
  EXPECT_FALSE(broken.game_file_exists("data\\db\\skater.qlt"));
}

}  // namespace
}  // namespace tarvo2::core::challenge
