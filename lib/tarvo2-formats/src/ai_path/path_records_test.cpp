#include "lib/tarvo2-formats/src/ai_path/path_records.hpp"

#include <chrono>
#include <ostream>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/arena_writer.hpp"
#include "lib/tarvo2-platform/src/clock/cpu_time.hpp"

namespace tarvo2::formats::ai_path {

void PrintTo(const PathDataError& error, std::ostream* os) {
  *os << error.message();
}

namespace {

using testing::BeBuffer;
using P = PathDataError;

PathDataError error_of(const BeBuffer& blob) {
  auto result = parse_path_records(blob.span());
  if (result) {
    ADD_FAILURE() << "parse succeeded";
    return P{P::TooManyRecords{0, 0}};
  }
  return result.error();
}

// One path at 8: two nodes at 104 (the second with an extension at 192), one
// group at 232 with `items` items at 244.
BeBuffer one_path_blob(std::uint32_t items = 2) {
  BeBuffer b;
  b.put_u32(0, 1);
  b.put_u32(4, 8);
  const std::size_t rec = 8;
  for (std::uint32_t w = 0; w < 8; ++w) b.put_u32(rec + 4 * w, 0x100 + w);
  b.put_bytes(rec + 32,
              std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  b.put_u32(rec + 48, 96);  // nodes at 104
  b.put_u32(rec + 52, 2);
  b.put_u32(rec + 56, 1);
  b.put_u32(rec + 60, 224);  // groups at 232
  b.put_u32(rec + 64, 1);
  b.put_u32(rec + 68, 0x68);
  b.put_u64(rec + 72, 0x7272727272727272);
  b.put_u32(rec + 80, 0x80);
  b.put_u32(rec + 88, 0x88);
  b.put_u32(rec + 92, 0x92);

  const std::size_t node0 = 104;
  const std::size_t node1 = node0 + 44;
  b.put_u32(node0, 0xA0);
  b.put_u64(node0 + 4, 0xA4A4A4A4A4A4A4A4);
  b.put_u32(node1 + 12, 0xB12);
  b.put_u32(node1 + 32, 192 - node1);  // extension at 192
  const std::size_t ext = 192;
  b.put_u32(ext, 0xE0);
  b.put_u64(ext + 28, 0xE28);
  b.put_u16(ext + 36, 0xE36);
  b.put_u8(ext + 38, 0x38);
  b.put_u8(ext + 39, 0x39);

  const std::size_t group = 232;
  b.put_u32(group, 12);  // items at 244
  b.put_u32(group + 4, items);
  b.put_u32(group + 8, 0x6E);
  for (std::uint32_t m = 0; m < items; ++m) {
    const std::size_t item = 244 + 24 * m;
    b.put_bytes(item, std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF});
    b.put_u32(item + 16, m);
    b.put_u32(item + 20, 0x2000 + m);
  }
  b.resize(244 + 24 * items);
  return b;
}

TEST(PathRecords, ParsesPathsWithNodesExtensionsAndGroups) {
  auto paths = parse_path_records(one_path_blob().span());
  ASSERT_TRUE(paths) << paths.error().message();
  ASSERT_EQ(paths->size(), 1u);
  const PathRecord& path = (*paths)[0];
  EXPECT_EQ(path.block_0, (std::array<std::uint32_t, 4>{0x100, 0x101, 0x102, 0x103}));
  EXPECT_EQ(path.block_16[3], 0x107u);
  // Stored words keep the blob's byte order.
  EXPECT_EQ(path.stored_32, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(path.stored_44, (std::array<std::uint8_t, 4>{13, 14, 15, 16}));
  EXPECT_TRUE(path.flag());
  EXPECT_EQ(path.value_72, 0x7272727272727272u);
  EXPECT_EQ(path.words_80, (std::array<std::uint32_t, 3>{0x80, 0, 0x88}));
  EXPECT_EQ(path.word_92, 0x92u);

  ASSERT_EQ(path.nodes.size(), 2u);
  EXPECT_EQ(path.nodes[0].value_4, 0xA4A4A4A4A4A4A4A4u);
  EXPECT_FALSE(path.nodes[0].extension);
  ASSERT_TRUE(path.nodes[1].extension);
  EXPECT_EQ(path.nodes[1].word_12, 0xB12u);
  EXPECT_EQ(*path.nodes[1].extension,
            (PathNodeExtension{0xE0, 0, 0, 0, 0, 0xE28, 0xE36, 0x38, 0x39}));

  ASSERT_EQ(path.groups.size(), 1u);
  EXPECT_EQ(path.groups[0].value, 0x6Eu);
  ASSERT_EQ(path.groups[0].items.size(), 2u);
  EXPECT_EQ(path.groups[0].items[1].stored_0,
            (std::array<std::uint8_t, 4>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(path.groups[0].items[1].words_16, (std::array<std::uint32_t, 2>{1, 0x2001}));
}

TEST(PathRecords, GroupWithManyItemsParsesThemAll) {
  auto paths = parse_path_records(one_path_blob(100).span());
  ASSERT_TRUE(paths) << paths.error().message();
  ASSERT_EQ((*paths)[0].groups[0].items.size(), 100u);
  EXPECT_EQ((*paths)[0].groups[0].items[99].words_16[1], 0x2000u + 99);
}

TEST(PathRecords, EmptyTableOffsetMeansNoPaths) {
  BeBuffer b(8);
  b.put_u32(0, 1000);
  auto none = parse_path_records(b.span());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  b.put_u32(4, 8);
  EXPECT_EQ(error_of(b), (P{P::PointerOutsideObject{4, 8}}));
}

TEST(PathRecords, ReportsTheFirstStructuralFault) {
  const std::size_t rec = 8;
  const std::size_t node1 = 104 + 44;
  const std::size_t group = 232;
  const std::uint64_t len = one_path_blob().size();
  const auto u32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::uint32_t>> patches;
    P expected;
  };
  const Case cases[] = {
      {"record cut", {{4, u32(len - 95)}}, {P::Truncated{len - 95, 96, len}}},
      {"node count negative", {{rec + 52, 0x80000000u}}, {P::NegativeCount{rec + 52, INT32_MIN}}},
      {"group count negative", {{rec + 64, 0xFFFFFFFFu}}, {P::NegativeCount{rec + 64, -1}}},
      {"nodes past end",
       {{rec + 48, u32(len - rec)}},
       {P::PointerOutsideObject{rec + 48, u32(len - rec)}}},
      {"second node cut", {{rec + 48, u32(len - 50 - rec)}}, {P::Truncated{len - 6, 44, len}}},
      {"extension in the last 39 bytes",
       {{node1 + 32, u32(len - 39 - node1)}},
       {P::Truncated{len - 39, 40, len}}},
      {"extension past end",
       {{node1 + 32, u32(len - node1)}},
       {P::PointerOutsideObject{node1 + 32, u32(len - node1)}}},
      {"groups past end while empty",
       {{rec + 64, 0}, {rec + 60, u32(len - rec)}},
       {P::PointerOutsideObject{rec + 60, u32(len - rec)}}},
      {"items past end while empty",
       {{group + 4, 0}, {group, u32(len - group)}},
       {P::PointerOutsideObject{group, u32(len - group)}}},
      {"third item cut", {{group + 4, 3}}, {P::Truncated{244 + 48, 24, len}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BeBuffer b = one_path_blob();
    for (auto [at, value] : c.patches) b.put_u32(at, value);
    EXPECT_EQ(error_of(b), c.expected);
  }
}

TEST(PathRecords, DisplayTextsUseBareLowerCaseHex) {
  BeBuffer two(2);
  EXPECT_EQ(error_of(two).message(), "AI path data truncated: 4 bytes at 0x0 of 0x2");
  BeBuffer six(6);
  EXPECT_EQ(error_of(six), (P{P::Truncated{4, 4, 6}}));
  EXPECT_EQ((P{P::PointerOutsideObject{0x3c, 0xABCDEF}}).message(),
            "AI path pointer 0xabcdef at 0x3c leaves the object");
  EXPECT_EQ((P{P::NegativeCount{0x3c, INT32_MIN}}).message(),
            "AI path count -2147483648 at 0x3c is negative");
  EXPECT_EQ((P{P::NegativeCount{0, -1}}).message(), "AI path count -1 at 0x0 is negative");
}

// Paths, nodes, groups and items each claiming the largest count in a small
// blob: reserving for the claim would make every such blob cost a large
// allocation, so thousands of them would take seconds.
TEST(PathRecords, HugeCountsInSmallBlobsCostNothingUpFront) {
  const std::size_t count_fields[] = {0, 8 + 52, 8 + 64, 232 + 4};
  for (const std::size_t field : count_fields) {
    BeBuffer b = one_path_blob();
    b.put_u32(field, 0x7FFFFFFFu);
    const auto start = platform::clock::thread_cpu_time();
    for (int round = 0; round < 2000; ++round) EXPECT_FALSE(parse_path_records(b.span()));
    EXPECT_LT(platform::clock::thread_cpu_time() - start, std::chrono::seconds(1)) << field;
  }
}

TEST(PathRecords, SharedArraysCannotMultiplyTheBlob) {
  // Many paths that all point at the same large item group: each item is
  // read once per path, so the parse would otherwise hold paths x items.
  BeBuffer b;
  const std::uint32_t paths = 200;
  const std::uint32_t items = 200;
  b.put_u32(0, paths);
  b.put_u32(4, 8);
  const std::size_t group = 8 + 96 * paths;
  for (std::uint32_t i = 0; i < paths; ++i) {
    const std::size_t rec = 8 + 96 * i;
    b.put_u32(rec + 60, static_cast<std::uint32_t>(group - rec));
    b.put_u32(rec + 64, 1);
  }
  b.put_u32(group, 12);
  b.put_u32(group + 4, items);
  b.resize(group + 12 + 24 * items);
  const PathDataError error = error_of(b);
  ASSERT_TRUE(std::holds_alternative<P::TooManyRecords>(error.value)) << error.message();
}

}  // namespace
}  // namespace tarvo2::formats::ai_path