// The attribute runtime reading a skater database that was shipped as a
// schema half and a collections half and joined at mount time: every value
// of the collections half must be found where its moved bytes now lie.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime.hpp"
#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_mounted.hpp"
#include "lib/tarvo2-core/src/challenge/challenge_attribute_loading.hpp"
#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"
#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"
#include "lib/tarvo2-formats/testing/attrib_writer.hpp"

namespace tarvo2::core::assets::attributes {
namespace {

using formats::attrib::hash_name64;
using formats::testing::AttribCollectionSpec;
using formats::testing::AttribFiles;
using formats::testing::AttribWriter;
using formats::testing::inline_u32_node;
using formats::testing::pointer_node;

constexpr std::uint64_t kSkater = hash_name64("skater");
constexpr std::uint64_t kU32 = hash_name64("u32");
constexpr std::uint64_t kBlob = hash_name64("blob");
constexpr std::uint64_t kSpeed = hash_name64("Speed");
constexpr std::uint64_t kGrip = hash_name64("Grip");
constexpr std::uint64_t kName = hash_name64("Name");
constexpr std::uint64_t kMotto = hash_name64("Motto");

std::vector<std::uint8_t> with_string_chunk(std::vector<std::uint8_t> database) {
  const std::vector<std::uint8_t> payload = {'s', 0};
  const auto chunk = formats::testing::write_chunk("StrN", payload);
  database.insert(database.end(), chunk.begin(), chunk.end());
  return database;
}

// The schema half: the class, a default collection whose motto lies in the
// schema's own data file, and data files and areas of lengths that are not
// multiples of 128, so the collections half moves by uneven amounts.
AttribFiles schema_half() {
  AttribWriter w;
  const auto page = w.add_dependency("skaterschema.bin", 0x51);
  w.append_zeros(page, 301, 1);
  const auto motto_word = w.append_zeros(0, 4);
  w.relocate(motto_word, w.append_text(page, "schema motto"));
  w.append_zeros(0, 77, 1);
  w.add_class(kSkater, {{.key = kSpeed, .type_key = kU32, .size = 4},
                        {.key = kGrip, .type_key = kBlob, .size = 8},
                        {.key = kName, .type_key = kBlob, .size = 4},
                        {.key = kMotto, .type_key = kBlob, .size = 4}});
  AttribCollectionSpec base{.collection = 1, .class_key = kSkater, .type_keys = {kBlob}};
  base.nodes = {pointer_node(kMotto, 0, motto_word)};
  w.add_collection(base);
  AttribFiles files = w.build();
  files.database = with_string_chunk(std::move(files.database));
  return files;
}

// The collections half: collection 10 (parent 1) with a blob in its own data
// area and a name in its own data file; collection 20 overrides the speed.
// `name_at` receives the name's offset in that data file.
AttribFiles collections_half(std::uint32_t& name_at) {
  AttribWriter w;
  const auto page = w.add_dependency("skatercollections.bin", 0xC0);
  w.append_zeros(page, 45, 1);
  w.append_zeros(0, 19, 1);
  const auto grip = w.append(0, std::vector<std::uint8_t>{9, 8, 7, 6, 5, 4, 3, 2});
  const auto name_word = w.append_zeros(0, 4);
  const auto name = w.append_text(page, "Kickflip");
  name_at = name.offset;
  w.relocate(name_word, name);
  AttribCollectionSpec pro{
      .collection = 10, .class_key = kSkater, .parent = 1, .type_keys = {kU32, kBlob}};
  pro.nodes = {inline_u32_node(kSpeed, 0, 100), pointer_node(kGrip, 1, grip),
               pointer_node(kName, 1, name_word)};
  w.add_collection(pro);
  AttribCollectionSpec am{.collection = 20, .class_key = kSkater, .parent = 10, .type_keys = {kU32}};
  am.nodes = {inline_u32_node(kSpeed, 0, 250)};
  w.add_collection(am);
  AttribFiles files = w.build();
  files.database = with_string_chunk(std::move(files.database));
  return files;
}

void install_half(formats::mount::ArchiveTableSet& data, const std::string& name, const AttribFiles& files) {
  data.install_replacement_file("data\\db\\" + name + ".qlt", files.database);
  data.install_replacement_file("data\\db\\" + files.data_files.at(0).first,
                                files.data_files.at(0).second);
}

ReadGameFile reader_of(const formats::mount::ArchiveTableSet& data) {
  return [&data](std::string_view path) -> base::Result<std::vector<std::uint8_t>, std::string> {
    auto bytes = data.read_game_file(path);
    if (!bytes) return base::Err(bytes.error().message());
    return std::move(bytes).value();
  };
}

std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::uint32_t u32_of(std::span<const std::uint8_t> bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

TEST(JoinedSkaterDatabase, RuntimeReadsBothHalvesThroughTheJoinedFiles) {
  formats::mount::ArchiveTableSet data;
  install_half(data, "skaterschema", schema_half());
  std::uint32_t name_at = 0;
  install_half(data, "skatercollections", collections_half(name_at));
  const auto joined = challenge::mount_skater_databases(data);
  ASSERT_TRUE(joined.ok()) << joined.error().message();

  // The runtime names the database by its own spelling of the path.
  const std::vector<std::uint64_t> classes = {kSkater};
  auto mounted = mount_attribute_runtime(reader_of(data), "DATA/DB/Skater.qlt", classes);
  ASSERT_TRUE(mounted.ok()) << mounted.error().message();
  const AttributeDatabase& db = *mounted;

  const auto read = [&](std::uint64_t collection, std::uint64_t key) {
    auto found = lookup_resolved_view(collection_ref(db, kSkater, collection), key);
    EXPECT_TRUE(found.ok() && found->has_value()) << collection << " " << key;
    return found.ok() && found->has_value() ? **found : AttributeValueView{};
  };
  EXPECT_EQ(u32_of(read(10, kSpeed).bytes), 100u);
  EXPECT_EQ(u32_of(read(20, kSpeed).bytes), 250u);
  // A blob in the collections half's data area (moved inside the database).
  const auto grip = read(20, kGrip);
  EXPECT_EQ(grip.page, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(grip.bytes.begin(), grip.bytes.end()),
            (std::vector<std::uint8_t>{9, 8, 7, 6, 5, 4, 3, 2}));
  // Texts in each half's data file: the collections half's lies after the
  // schema half's, padded to 128, inside the one joined data file.
  const auto text = [&](std::uint64_t collection, std::uint64_t key) -> AttributeValueRange {
    const auto ref = collection_ref(db, kSkater, collection);
    auto lookup = lookup_attribute(ref, key);
    EXPECT_TRUE(lookup.ok() && lookup->has_value());
    if (!lookup.ok() || !lookup->has_value()) return {};
    auto found = resolve_attribute_node(ref, **lookup, key, AttributeReadRequest::text());
    EXPECT_TRUE(found.ok() && found->has_value());
    return found.ok() && found->has_value() ? **found : AttributeValueRange{};
  };
  const auto name = text(20, kName);
  EXPECT_EQ(text_of(attribute_value_bytes(name)), "Kickflip");
  EXPECT_EQ(name.start, 384u + name_at);
  const auto motto = text(20, kMotto);  // through the parent in the schema half
  EXPECT_EQ(text_of(attribute_value_bytes(motto)), "schema motto");
  EXPECT_LT(motto.start, 384u);
}

}  // namespace
}  // namespace tarvo2::core::assets::attributes
