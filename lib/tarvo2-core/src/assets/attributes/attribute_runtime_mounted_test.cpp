#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_mounted.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tarvo2-core/testing/attribute_test_support.hpp"
#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"
#include "lib/tarvo2-formats/testing/attrib_writer.hpp"

namespace tarvo2::core::assets::attributes {
namespace {

using formats::attrib::hash_name64;
using formats::testing::AttribCollectionSpec;
using formats::testing::AttribDefinitionSpec;
using formats::testing::AttribWriter;
using formats::testing::inline_u32_node;
using test_support::mount;
using test_support::mount_ok;

constexpr std::uint64_t kSkater = hash_name64("skater");
constexpr std::uint64_t kBoard = hash_name64("board");
constexpr std::uint64_t kU32Type = hash_name64("u32");
constexpr std::uint64_t kSpeed = hash_name64("Speed");

const std::vector<AttribDefinitionSpec> kDefs = {{.key = kSpeed, .type_key = kU32Type, .size = 4}};

AttribCollectionSpec collection(std::uint64_t cls, std::uint64_t key, std::uint64_t parent = 0) {
  AttribCollectionSpec spec;
  spec.class_key = cls;
  spec.collection = key;
  spec.parent = parent;
  spec.type_keys = {kU32Type};
  spec.nodes = {inline_u32_node(kSpeed, 0, 1)};
  return spec;
}

AttributeError quelt_error(const AttribWriter& w, const std::vector<std::uint64_t>& classes) {
  auto mounted = mount(w.build(), classes);
  EXPECT_FALSE(mounted.ok());
  if (mounted.ok()) return {};
  EXPECT_EQ(mounted.error().kind, AttributeMountError::Kind::kQuelt) << mounted.error().message();
  return mounted.error().error;
}

TEST(AttributeMount, IndexesOnlyTheRequestedClasses) {
  AttribWriter w;
  w.add_class(kSkater, kDefs);
  w.add_class(kBoard, kDefs);
  w.add_collection(collection(kSkater, 10));
  w.add_collection(collection(kSkater, 11, 10));
  w.add_collection(collection(kBoard, 20));
  // The board class is not requested; a class the file lacks is ignored.
  const auto db = mount_ok(w, {kSkater, kSkater, hash_name64("absent")});

  EXPECT_TRUE(collection_ref(db, kSkater, 11).present);
  EXPECT_FALSE(collection_ref(db, kBoard, 20).present);
  EXPECT_FALSE(collection_ref(db, hash_name64("absent"), 10).present);
  EXPECT_TRUE(has_collection(*db, kBoard, 20));
  EXPECT_FALSE(has_collection(*db, kBoard, 21));

  auto keys = list_class_collections(*db, kSkater);
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(*keys, (std::vector<std::uint64_t>{10, 11}));
  auto unmounted = list_class_collections(*db, kBoard);
  ASSERT_FALSE(unmounted.ok());
  EXPECT_EQ(unmounted.error(), AttributeError::missing_class(kBoard));
}

TEST(AttributeMount, RejectsInconsistentClassesAndCollections) {
  struct Case {
    const char* name;
    std::function<void(AttribWriter&)> build;
    AttributeError error;
  };
  const Case cases[] = {
      {"parent absent",
       [](AttribWriter& w) {
         w.add_class(kSkater, kDefs);
         w.add_collection(collection(kSkater, 10, 99));
       },
       AttributeError::missing_parent(kSkater, 10, 99)},
      {"parent of a parent absent",
       [](AttribWriter& w) {
         w.add_class(kSkater, kDefs);
         w.add_collection(collection(kSkater, 5, 7));
         w.add_collection(collection(kSkater, 7, 99));
       },
       AttributeError::missing_parent(kSkater, 7, 99)},
      {"own parent",
       [](AttribWriter& w) {
         w.add_class(kSkater, kDefs);
         w.add_collection(collection(kSkater, 10, 10));
       },
       AttributeError::parent_cycle(kSkater, 10)},
      {"cycle of three, reported from its lowest member",
       [](AttribWriter& w) {
         w.add_class(kSkater, kDefs);
         w.add_collection(collection(kSkater, 30, 10));
         w.add_collection(collection(kSkater, 10, 20));
         w.add_collection(collection(kSkater, 20, 30));
       },
       AttributeError::parent_cycle(kSkater, 10)},
      {"collection of a class without export",
       [](AttribWriter& w) { w.add_collection(collection(kSkater, 10)); },
       AttributeError::missing_class(kSkater)},
      {"class stored under another key",
       [](AttribWriter& w) { w.add_class_as(kSkater, kBoard, kDefs); },
       AttributeError::class_identity(kSkater, kBoard)},
      {"class twice",
       [](AttribWriter& w) {
         w.add_class(kSkater, kDefs);
         w.add_class(kSkater, kDefs);
       },
       AttributeError::duplicate_class(kSkater)},
      {"definition twice",
       [](AttribWriter& w) {
         w.add_class(kSkater,
                     {{.key = 3, .size = 4}, {.key = 1, .size = 4}, {.key = 3, .size = 4}});
       },
       AttributeError::duplicate_definition(kSkater, 3)},
      {"collection twice",
       [](AttribWriter& w) {
         w.add_class(kSkater, kDefs);
         w.add_collection(collection(kSkater, 10));
         w.add_collection(collection(kSkater, 10));
       },
       AttributeError::duplicate_collection(kSkater, 10)},
      {"node twice",
       [](AttribWriter& w) {
         w.add_class(kSkater, kDefs);
         auto spec = collection(kSkater, 10);
         spec.nodes = {inline_u32_node(7, 0, 1), inline_u32_node(8, 0, 1), inline_u32_node(8, 0, 2),
                       inline_u32_node(7, 0, 2)};
         w.add_collection(spec);
       },
       AttributeError::duplicate_node(kSkater, 10, 8)},
  };
  for (const auto& c : cases) {
    AttribWriter w;
    c.build(w);
    EXPECT_EQ(quelt_error(w, {kSkater}), c.error) << c.name;
  }

  // Problems in classes that were not requested do not stop a mount.
  AttribWriter unrequested;
  unrequested.add_class(kSkater, kDefs);
  unrequested.add_collection(collection(kBoard, 10, 99));
  unrequested.add_collection(collection(kBoard, 10, 99));
  EXPECT_TRUE(mount(unrequested.build(), {kSkater}).ok());
}

TEST(AttributeMount, ReadsDependenciesFromTheDatabaseFolder) {
  AttribWriter w;
  const auto page = w.add_dependency("test.bin", 0x77);
  w.add_class(kSkater, kDefs, page);
  const auto built = w.build();
  ASSERT_TRUE(mount(built, {kSkater}).ok());

  test_support::GameFiles files(built);
  files.files.erase("data\\db\\test.bin");
  auto missing = mount_attribute_runtime(files.reader(), test_support::kDatabasePath, {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "mounted Quelt data\\db\\test.bin: entry not found");

  // Forward slashes name the same folder.
  test_support::GameFiles slashed(built);
  const std::vector<std::uint64_t> classes = {kSkater};
  EXPECT_TRUE(mount_attribute_runtime(slashed.reader(), "data/db/test.qlt", classes).ok());

  auto no_db = mount_attribute_runtime(files.reader(), "data\\db\\none.qlt", {});
  ASSERT_FALSE(no_db.ok());
  EXPECT_EQ(no_db.error().kind, AttributeMountError::Kind::kRead);
  EXPECT_EQ(no_db.error().path, "data\\db\\none.qlt");
}

TEST(AttributeMount, RefusesUnboundAndAmbiguousDependencies) {
  AttribWriter unbound;
  unbound.add_dependency("a.bin", 1);
  unbound.add_dependency("b.bin", 0);
  auto mounted = mount(unbound.build(), {});
  ASSERT_FALSE(mounted.ok());
  EXPECT_EQ(mounted.error().message(), "Quelt dependency 1 (b.bin) needs cross-Quelt resolution");

  AttribWriter twice;
  twice.add_dependency("a.bin", 1);
  twice.add_dependency("c.bin", 2);
  twice.add_dependency("a.bin", 1);
  EXPECT_EQ(quelt_error(twice, {}), AttributeError::dependency_binding(0));

  // A dependency names a file beside the database, never a path elsewhere.
  for (const char* name : {"..\\..\\secret.bin", "x/y.bin", "C:z.bin", ".."}) {
    AttribWriter escaping;
    escaping.add_dependency(name, 1);
    EXPECT_EQ(quelt_error(escaping, {}), AttributeError::dependency_binding(0)) << name;
  }
}

TEST(AttributeMount, MalformedFileIsMetadataFailure) {
  AttribWriter w;
  auto built = w.build();
  built.database.resize(built.database.size() - 3);
  auto mounted = mount(built, {});
  ASSERT_FALSE(mounted.ok());
  EXPECT_EQ(mounted.error().kind, AttributeMountError::Kind::kQuelt);
  EXPECT_EQ(mounted.error().error.kind, AttributeError::Kind::kMetadata);
  // The 8-byte end chunk lost three bytes.
  EXPECT_EQ(mounted.error().message(),
            "mounted Quelt: attribute metadata: invalid Quendal chunk file: TruncatedHeader { "
            "offset: " +
                std::to_string(built.database.size() - 5) + " }");
}

}  // namespace
}  // namespace tarvo2::core::assets::attributes
