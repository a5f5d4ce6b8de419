#include "lib/tarvo2-formats/src/location/location_table.hpp"

#include <bit>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarvo2::formats::location {
namespace {

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

constexpr std::string_view kIdentityAt = "1,0,0,0, 0,1,0,0, 0,0,1,0, ";

std::string location(std::string_view name, std::string_view transform,
                     std::string_view extra = "") {
  return fmt::format("<Location><Name>{}</Name>{}<Transform>{}</Transform></Location>\n", name,
                     extra, transform);
}

std::string table(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<LocationTable>\n" + body + "</LocationTable>\n";
}

TEST(LocationTable, ReadsLocationsInFileOrder) {
  std::string doc = table(
      location(" A_JexsPark\n", std::string(kIdentityAt) + "\n 12.5 ,\t-3e1,\r\n0.25,1",
               "<Category> park </Category>") +
      location("Spawn", std::string(kIdentityAt) + "1,2,3,1", "<Category> \t</Category>") +
      location("", "inf,-inf,nan,0,0,0,0,0,0,0,0,0,0,0,0,-0"));
  auto parsed = parse_location_table(bytes(doc));
  ASSERT_TRUE(parsed) << parsed.error().message();
  ASSERT_EQ(parsed->locations.size(), 3u);
  const Location& park = parsed->locations[0];
  EXPECT_EQ(park.name, "A_JexsPark");
  EXPECT_EQ(park.category, std::optional<std::string>("park"));
  EXPECT_EQ(park.transform[0], 1.0f);
  EXPECT_EQ(park.transform[12], 12.5f);
  EXPECT_EQ(park.transform[13], -30.0f);
  EXPECT_EQ(park.transform[14], 0.25f);
  EXPECT_EQ(parsed->locations[1].category, std::nullopt);
  EXPECT_EQ(parsed->locations[1].transform[14], 3.0f);
  // Non-finite components are taken as they stand.
  const Location& odd = parsed->locations[2];
  EXPECT_EQ(odd.name, "");
  EXPECT_TRUE(std::isinf(odd.transform[1]) && odd.transform[1] < 0);
  EXPECT_TRUE(std::isnan(odd.transform[2]));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(odd.transform[15]), 0x80000000u);
}

TEST(LocationTable, NeedsTheRootTagOnly) {
  auto empty = parse_location_table(bytes("<LocationTable>"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->locations.empty());

  auto rootless = parse_location_table(
      bytes("<Locations>" + location("A", std::string(kIdentityAt) + "0,0,0,1") + "</Locations>"));
  ASSERT_FALSE(rootless);
  EXPECT_EQ(rootless.error().message(), "invalid Tarvo 2 location table: MissingRoot");
}

TEST(LocationTable, NamesWhatItCannotRead) {
  const std::string transform15 = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
  struct Case {
    std::string doc;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"<LocationTable>\xFF", "InvalidUtf8"},
      {table("<Location><Name>A</Name>"), "UnterminatedLocation"},
      {table("<Location><Name>A</Name></Location>"), "MissingTransform(\"A\")"},
      {table("<Location><Name>A</Name><Transform>1</Transform>"
             "</Location>"),
       "TransformComponentCount { name: \"A\", actual: 1 }"},
      {table("<Location><Name>A<Transform>" + transform15 + "</Transform></Location>"),
       "MissingName"},
      {table("<Location><Name x=\"1\">A</Name><Transform>0</Transform></Location>"),
       "MissingName"},
      {table(location("A", transform15)),
       "TransformComponentCount { name: \"A\", actual: 15 }"},
      {table(location("A", transform15 + ",0,")),
       "TransformComponentCount { name: \"A\", actual: 17 }"},
      {table(location("A", transform15 + ",0,0,0,0")),
       "TransformComponentCount { name: \"A\", actual: 17 }"},
      {table(location("A\"b", "0,0,,0")),
       "InvalidTransformComponent { name: \"A\\\"b\", component: \"\" }"},
      {table(location("A", "0, 1 2 ,0")),
       "InvalidTransformComponent { name: \"A\", component: \"1 2\" }"},
      // The first failing location decides.
      {table(location("A", "x") + "<Location>"),
       "InvalidTransformComponent { name: \"A\", component: \"x\" }"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_location_table(bytes(c.doc));
    ASSERT_FALSE(parsed) << c.doc;
    EXPECT_EQ(parsed.error().message(), "invalid Tarvo 2 location table: " + c.message) << c.doc;
  }
}

TEST(LocationTable, FindsTheFirstLocationIgnoringAsciiCase) {
  std::string pos = std::string(kIdentityAt);
  auto parsed = parse_location_table(bytes(table(
      location("A_JexsPark", pos + "1,0,0,1") + location("a_jexspark", pos + "2,0,0,1") +
      location("Caf\xC3\xA9", pos + "3,0,0,1"))));
  ASSERT_TRUE(parsed);
  const Location* found = find_location(*parsed, "A_JEXSPARK");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->transform[12], 1.0f);
  EXPECT_NE(find_location(*parsed, "CAF\xC3\xA9"), nullptr);
  EXPECT_EQ(find_location(*parsed, "caf\xC3\x89"), nullptr);
  EXPECT_EQ(find_location(*parsed, "A_JexsPar"), nullptr);
}

TEST(LocationTable, FindsFrameLabelsWithTheSameMatching) {
  struct Record {
    bool is_label;
    std::string text;
  };
  const std::vector<std::vector<Record>> frames = {
      {{false, "intro"}}, {}, {{false, "x"}, {true, "Intro"}}, {{true, "intro"}}};
  auto label_of = [](const Record& r) -> std::optional<std::string_view> {
    if (!r.is_label) return std::nullopt;
    return r.text;
  };
  EXPECT_EQ(find_frame_label(frames, "INTRO", label_of), std::optional<std::size_t>(2));
  EXPECT_EQ(find_frame_label(frames, "x", label_of), std::nullopt);
}

struct FakeError {
  std::string text;
  std::string message() const { return text; }
};

TEST(LocationTable, StartsTheTextureStreamAtANamedLocation) {
  const std::string good = table(location("Spawn", std::string(kIdentityAt) + "4,5,6,1"));
  std::vector<std::string> starts;
  auto start = [&](std::string_view name, float x, float y, float z)
      -> base::Result<std::string, FakeError> {
    starts.push_back(fmt::format("{} {} {} {}", name, x, y, z));
    if (name == "spawn") return base::Err(FakeError{"texture set missing"});
    return std::string("stream");
  };
  auto reading = [](std::string doc) {
    return [doc](std::string_view path) -> base::Result<std::vector<std::uint8_t>, FakeError> {
      if (path != kSimLocationTablePath) return base::Err(FakeError{"wrong path"});
      if (doc.empty()) return base::Err(FakeError{"archive entry not found"});
      return std::vector<std::uint8_t>(doc.begin(), doc.end());
    };
  };

  auto ok = load_sim_location_table(reading(good), start, "SPAWN");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(*ok, "stream");
  EXPECT_EQ(starts, std::vector<std::string>{"SPAWN 4 5 6"});

  struct Case {
    std::string doc;
    std::string_view name;
    std::string_view message;
  };
  const Case failures[] = {
      {"", "Spawn", "archive entry not found"},
      {"<nothing/>", "Spawn", "invalid Tarvo 2 location table: MissingRoot"},
      {good, "Spawn2", "unknown VOQ location Spawn2"},
      {good, "spawn", "texture set missing"},
  };
  for (const auto& c : failures) {
    auto failed = load_sim_location_table(reading(c.doc), start, c.name);
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(failed.error().message(), c.message);
  }
  // Only the successful lookups reached the stream.
  EXPECT_EQ(starts.size(), 2u);
}

}  // namespace
}  // namespace tarvo2::formats::location