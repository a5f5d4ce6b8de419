#include "lib/tarvo2-formats/src/arena/resource_arena.hpp"

#include <ostream>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/arena_writer.hpp"

namespace tarvo2::formats::arena {

void PrintTo(const ArenaError& error, std::ostream* os) {
  *os << error.debug_form();
}

namespace {

using testing::ArenaWriter;
using testing::BeBuffer;

std::vector<std::uint8_t> bytes_of(std::initializer_list<std::uint8_t> list) {
  return list;
}

ArenaError split_error(const std::vector<std::uint8_t>& file) {
  auto result = split_arena_file(file);
  if (result) ADD_FAILURE() << "split succeeded";
  return result ? ArenaError{} : result.error();
}

ArenaError header_error(const ArenaResources& resources) {
  auto result = parse_arena_header(resources);
  if (result) ADD_FAILURE() << "parse succeeded";
  return result ? ArenaError{} : result.error();
}

TEST(ResourceArena, ResolvesObjectsIntoTheResourceTheirTypeSelects) {
  ArenaWriter writer;
  const auto a = bytes_of({1, 2, 3});
  const auto b = bytes_of({4, 5});
  const auto c = bytes_of({6, 7, 8, 9});
  writer.add_object(0x00010034, a);  // not one of the four: resource 0
  writer.add_object(0x00010031, b);
  writer.add_object(0x00010033, c);
  const auto file = writer.file();

  auto resources = split_arena_file(file);
  ASSERT_TRUE(resources) << resources.error().message();
  EXPECT_TRUE(resources->at(1).empty());
  EXPECT_EQ(resources->at(2), b);
  EXPECT_EQ(resources->at(4), c);

  auto arena = parse_arena_header(*resources);
  ASSERT_TRUE(arena) << arena.error().message();
  ASSERT_EQ(arena->dictionary.size(), 3u);
  const std::uint8_t expected_resources[] = {0, 2, 4};
  const std::vector<std::uint8_t>* expected_bytes[] = {&a, &b, &c};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const ArenaObject* object = local_arena_object(*arena, ObjectId{i});
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->resource_index, expected_resources[i]);
    auto view = arena_object_bytes(*resources, *object);
    ASSERT_TRUE(view);
    EXPECT_EQ(std::vector<std::uint8_t>(view->begin(), view->end()), *expected_bytes[i]);
  }
  EXPECT_EQ(local_arena_object(*arena, ObjectId{3}), nullptr);
}

TEST(ResourceArena, BareHeaderParsesAndAnUnbackedResourceIsOutsideTheFile) {
  ArenaWriter writer;
  auto file = writer.file();
  ASSERT_EQ(file.size(), kArenaHeaderSize);
  auto resources = split_arena_file(file);
  ASSERT_TRUE(resources) << resources.error().message();
  auto arena = parse_arena_header(*resources);
  ASSERT_TRUE(arena) << arena.error().message();
  EXPECT_TRUE(arena->dictionary.empty());
  EXPECT_EQ(arena->dictionary_offset, kArenaHeaderSize);

  BeBuffer patched;
  patched.bytes() = file;
  patched.put_u32(76, 16);
  const ArenaError error = split_error(patched.bytes());
  EXPECT_EQ(error, (ArenaError{ArenaError::ResourceOutsideFile{1, {172, 188}, 172}}));
  EXPECT_EQ(error.message(),
            "invalid Tarvo 2 VQ4 arena: ResourceOutsideFile { index: 1, range: 172..188, "
            "file_size: 172 }");
}

TEST(ResourceArena, SplitChecksTheFileStartInOrder) {
  const std::vector<std::uint8_t> header = ArenaWriter().file();
  auto cut = [&](std::size_t n) {
    return std::vector<std::uint8_t>(header.begin(), header.begin() + n);
  };
  auto patched = [&](std::size_t at, std::uint8_t value) {
    auto copy = header;
    copy[at] = value;
    return copy;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    ArenaError expected;
  };
  ArenaError::WrongMagic magic;
  std::copy_n(header.begin(), 12, magic.actual.begin());
  magic.actual[1] = 'X';
  const Case cases[] = {
      {"empty", {}, {ArenaError::Truncated{12, 0}}},
      {"signature only", cut(12), {ArenaError::UnsupportedLittleEndian{}}},
      {"wrong signature", patched(1, 'X'), {magic}},
      {"little endian", patched(12, 0), {ArenaError::UnsupportedLittleEndian{}}},
      {"no pointer size", cut(13), {ArenaError::UnsupportedPointerSize{0}}},
      {"64-bit pointers", patched(13, 64), {ArenaError::UnsupportedPointerSize{64}}},
      {"short of 20", cut(19), {ArenaError::Truncated{20, 19}}},
      {"short of 28", cut(27), {ArenaError::Truncated{28, 27}}},
      {"resource table cut", cut(80), {ArenaError::Truncated{84, 80}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_error(c.file), c.expected);
  }
}

TEST(ResourceArena, SplitIgnoresTrailingBytesAndSkipsEmptyResources) {
  ArenaWriter writer;
  writer.add_object(0x00010032, bytes_of({9, 9}));
  auto file = writer.file();
  file.push_back(0xEE);
  auto resources = split_arena_file(file);
  ASSERT_TRUE(resources) << resources.error().message();
  EXPECT_EQ(resources->at(3), bytes_of({9, 9}));
  EXPECT_TRUE(parse_arena_header(*resources));
}

TEST(ResourceArena, HeaderChecksRejectInconsistentDictionaries) {
  ArenaWriter writer;
  writer.add_object(0x00EB0001, bytes_of({1, 2, 3, 4}));
  writer.add_object(0x00010030, bytes_of({5, 6}));
  const ArenaResources good = writer.resources();
  const std::uint64_t r0_size = good[0].size();

  auto patch = [&](auto&& edit) {
    ArenaResources copy = good;
    BeBuffer r0;
    r0.bytes() = copy[0];
    edit(r0);
    copy[0] = r0.bytes();
    return copy;
  };
  struct Case {
    const char* name;
    ArenaResources resources;
    ArenaError expected;
  };
  ArenaResources short_r0 = good;
  short_r0[0].resize(171);
  ArenaResources grown_r1 = good;
  grown_r1[1].push_back(0);
  const Case cases[] = {
      {"short resource 0", short_r0, {ArenaError::Truncated{172, 171}}},
      {"used above capacity",
       patch([](BeBuffer& b) { b.put_u32(32, 1); }),
       {ArenaError::UsedCountExceedsCapacity{2, 1}}},
      // Entries would fit from 100, but the dictionary may not overlap the header.
      {"dictionary inside header",
       patch([](BeBuffer& b) { b.put_u32(48, 100); }),
       {ArenaError::DictionaryOutsideResource{{100, 148}, r0_size}}},
      {"dictionary past resource",
       patch([](BeBuffer& b) {
         b.put_u32(32, 0xFFFFFFFF);
         b.put_u32(36, 0xFFFFFFFF);
       }),
       {ArenaError::DictionaryOutsideResource{{172, 172 + 24 * 0xFFFFFFFFull}, r0_size}}},
      {"resource size differs", grown_r1, {ArenaError::ResourceSizeMismatch{1, 2, 3}}},
      {"object past its resource",
       patch([](BeBuffer& b) { b.put_u32(172 + 24 + 8, 3); }),
       {ArenaError::ObjectOutsideResource{1, 1, {0, 3}, 2}}},
      {"object offset overflows 32 bits",
       patch([](BeBuffer& b) {
         b.put_u32(172, 0xFFFFFFFF);
         b.put_u32(172 + 8, 0xFFFFFFFF);
       }),
       {ArenaError::ObjectOutsideResource{0, 0, {0xFFFFFFFF, 0x1FFFFFFFEull}, r0_size}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(header_error(c.resources), c.expected);
  }
}

TEST(ResourceArena, ObjectBytesAnswerNoneForRangesOutsideTheResource) {
  ArenaResources resources;
  resources[2] = bytes_of({1, 2, 3, 4});
  ArenaObject object;
  object.resource_index = 2;
  object.start = 1;
  object.end = 4;
  auto view = arena_object_bytes(resources, object);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->size(), 3u);
  EXPECT_EQ((*view)[0], 2);

  ArenaObject past = object;
  past.end = 5;
  ArenaObject reversed = object;
  reversed.start = 3;
  reversed.end = 2;
  ArenaObject bad_resource = object;
  bad_resource.resource_index = 5;
  EXPECT_FALSE(arena_object_bytes(resources, past));
  EXPECT_FALSE(arena_object_bytes(resources, reversed));
  EXPECT_FALSE(arena_object_bytes(resources, bad_resource));
}

TEST(ObjectId, SplitsArenaSelectorAndIndex) {
  const ObjectId id{0x00400005};
  EXPECT_EQ(object_ref_arena(id), kNullArena);
  EXPECT_EQ(object_ref_index(id), 5u);
  EXPECT_EQ(object_ref_arena(ObjectId{0xFFFFFFFF}), 1023u);
  EXPECT_EQ(object_ref_index(ObjectId{0xFFFFFFFF}), 0x3FFFFFu);
  EXPECT_EQ(debug(id), "ObjectId(4194309)");

  ArenaWriter writer;
  for (int i = 0; i < 6; ++i) writer.add_object(0, bytes_of({0}));
  auto arena = parse_arena_header(writer.resources());
  ASSERT_TRUE(arena);
  EXPECT_NE(local_arena_object(*arena, ObjectId{5}), nullptr);
  EXPECT_EQ(local_arena_object(*arena, id), nullptr);
}

TEST(ArenaSections, MapsExternalArenasAndReadsSubreferences) {
  ArenaWriter writer;
  writer.set_sections({0xAAAA0001, 0xBBBB0002}, {{1, 2, 3, 4}, {5, 6, 7, 8}});
  const ArenaResources resources = writer.resources();
  auto arena = parse_arena_header(resources);
  ASSERT_TRUE(arena) << arena.error().message();
  auto sections = parse_arena_subreference_table(*arena, resources[0]);
  ASSERT_TRUE(sections) << sections.error().message();

  ASSERT_EQ(sections->entries.size(), 3u);
  EXPECT_EQ(sections->entries[1].type, kArenaSectionExternalArenas);
  EXPECT_EQ(sections->entries[1].second_word, 5u);
  EXPECT_EQ(sections->manifest_offset, arena->section_manifest_offset);
  const std::optional<std::uint32_t> expected[] = {std::nullopt, std::nullopt, std::nullopt,
                                                   0xAAAA0001,   0xBBBB0002,   std::nullopt};
  for (std::uint16_t i = 0; i < 6; ++i) {
    EXPECT_EQ(external_arena_id(*sections, i), expected[i]) << "arena " << i;
  }
  ASSERT_EQ(sections->subreferences.size(), 2u);
  EXPECT_EQ(sections->subreferences[1], (ArenaSubreference{{5, 6, 7, 8}}));
}

TEST(ArenaSections, RejectsMalformedManifests) {
  ArenaWriter writer;
  writer.set_sections({7}, {{1, 2, 3, 4}});
  ArenaWriter::SectionLayout at;
  const ArenaResources good = writer.resources(&at);
  const std::uint64_t size = good[0].size();
  auto arena = parse_arena_header(good);
  ASSERT_TRUE(arena);

  struct Case {
    const char* name;
    std::size_t at;
    std::uint32_t value;
    ArenaError expected;
  };
  const Case cases[] = {
      {"manifest type",
       at.manifest,
       0x00010005,
       {ArenaError::WrongSectionType{0x00010004, 0x00010005}}},
      {"offset table past end",
       at.manifest + 8,
       0xFFFFFFF0,
       {ArenaError::Truncated{at.manifest + 0xFFFFFFF0ull + 12, size}}},
      {"one section", at.manifest + 4, 1, {ArenaError::MissingExternalArenaSection{}}},
      {"two sections", at.manifest + 4, 2, {ArenaError::MissingSubreferenceSection{}}},
      {"section record past end",
       at.manifest + 16,
       static_cast<std::uint32_t>(size),
       {ArenaError::Truncated{at.manifest + size + 12, size}}},
      {"external section type",
       at.external,
       0x00010008,
       {ArenaError::WrongSectionType{65542, 0x00010008}}},
      {"reserved slots missing",
       at.external + 4,
       2,
       {ArenaError::ExternalArenaReservedEntriesMissing{2}}},
      {"external ids past end",
       at.external + 4,
       1000,
       {ArenaError::Truncated{at.external + 24 + 4 * 997, size}}},
      {"subreference section type",
       at.subreferences,
       0x00010006,
       {ArenaError::WrongSectionType{0x00010007, 0x00010006}}},
      {"subreferences above capacity",
       at.subreferences + 24,
       2,
       {ArenaError::UsedCountExceedsCapacity{2, 1}}},
      {"subreference records past end",
       at.subreferences + 16,
       static_cast<std::uint32_t>(size),
       {ArenaError::Truncated{size + 24, size}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BeBuffer r0;
    r0.bytes() = good[0];
    r0.put_u32(c.at, c.value);
    auto result = parse_arena_subreference_table(*arena, r0.span());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }

  ResourceArena far = *arena;
  far.section_manifest_offset = static_cast<std::uint32_t>(size - 2);
  auto result = parse_arena_subreference_table(far, good[0]);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (ArenaError{ArenaError::Truncated{size + 2, size}}));
  const ArenaError wrong_type{ArenaError::WrongSectionType{65542, 1}};
  EXPECT_EQ(wrong_type.message(),
            "invalid Tarvo 2 VQ4 arena: WrongSectionType { expected: 65542, actual: 1 }");
}

}  // namespace
}  // namespace tarvo2::formats::arena