#include "lib/tarvo2-formats/src/qel/ui_movie_file.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/qel_writer.hpp"

namespace tarvo2::formats::qel {
namespace {

using testing::BeBuffer;
using testing::QelMovieBytes;
using testing::store_be;
using testing::write_ui_movie;
using Bytes = std::vector<std::uint8_t>;
using Character = MovieFileCharacter;
using Item = MovieFrameItem;

constexpr std::uint32_t kAction = 20;  // an action offset inside every written movie

MoviePlacement sample_placement(bool extended) {
  MoviePlacement p;
  p.word0 = 1;
  p.word4 = 2;
  p.word8 = 3;
  p.six_words = {0x3F800000, 0, 0, 0x3F800000, 100, 200};
  p.word36 = 36;
  p.word40 = 40;
  p.word44 = 44;
  p.word52 = 52;
  if (extended) {
    p.name = "";  // present but empty: not the same as no name
    p.word60 = 60;
  } else {
    p.name = "button";
    p.clip_actions = {{1, 2, kAction}, {3, 4, kAction + 4}};
  }
  return p;
}

MovieFile sample_movie() {
  MovieFile movie;
  MovieTimeline root = {
      {Item{Item::Place{sample_placement(false)}}, Item{Item::Action{kAction}}},
      {Item{Item::FrameLabel{"loop"}}, Item{Item::Remove{3}}},
      {},
  };
  MovieTimeline sprite = {
      {Item{Item::Background{0xFF112233}}, Item{Item::InitAction{2, kAction}},
       Item{Item::Place{sample_placement(true)}}, Item{Item::FrameLabel{""}}},
  };
  Character::Text text{};
  text.word16 = 16;
  text.word20 = 20;
  text.pair24 = {24, 28};
  text.word32 = 32;
  text.word36 = 36;
  text.word40 = 40;
  text.word44 = 44;
  text.flag48 = true;
  text.flag56 = true;
  text.text60 = "Press Start";
  movie.characters = {
      Character{Character::Movie{root}},
      Character{Character::Shape{{1, 2, 3, 4}}},
      std::nullopt,
      Character{text},
      Character{Character::Font{"Body", {65, 66, 67}}},
      Character{Character::Sprite{sprite}},
      Character{Character::Image{9}},
  };
  movie.imports = {{"ui\\common\\buttons.qel", "Button", 2}};
  movie.exports = {{"Title", 5}, {"Logo", 6}};
  movie.constants = {
      MovieConstant{MovieConstant::Text{"hello"}}, MovieConstant{MovieConstant::Empty{}},
      MovieConstant{MovieConstant::Word4{4}},      MovieConstant{MovieConstant::Boolean{true}},
      MovieConstant{MovieConstant::Word6{6}},      MovieConstant{MovieConstant::Word7{7}},
      MovieConstant{MovieConstant::Word8{8}},      MovieConstant{MovieConstant::Text{""}},
  };
  movie.root_words = {10, 20, 30};
  return movie;
}

QelAssetError parse_error(const QelMovieBytes& m) {
  auto parsed = parse_ui_movie_file(m.data, m.constants);
  if (parsed) {
    ADD_FAILURE() << "parsed";
    return {};
  }
  return parsed.error();
}

TEST(UiMovieFile, ReadsEveryKindOfCharacterItemAndConstant) {
  const MovieFile movie = sample_movie();
  for (char version : {'6', '7', '8'}) {
    const QelMovieBytes bytes = write_ui_movie(movie, version);
    auto parsed = parse_ui_movie_file(bytes.data, bytes.constants);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(*parsed, movie);
  }
}

TEST(UiMovieFile, TellsMovieClipsFromOtherCharacters) {
  const MovieFile movie = sample_movie();
  EXPECT_EQ(character_timeline(*movie.characters[0])->size(), 3u);
  EXPECT_EQ(character_timeline(*movie.characters[5])->size(), 1u);
  EXPECT_EQ(character_timeline(*movie.characters[1]), nullptr);
  EXPECT_EQ(character_timeline(*movie.characters[4]), nullptr);
}

TEST(UiMovieFile, RefusesOtherMagicsAndShortHeaders) {
  const MovieFile movie = sample_movie();
  for (char version : {'5', '9'}) {
    EXPECT_EQ(parse_error(write_ui_movie(movie, version)), (QelAssetError{QelAssetError::Magic{"QEL"}}));
  }
  QelMovieBytes bytes = write_ui_movie(movie);
  bytes.constants[17] = 0x1B;
  EXPECT_EQ(parse_error(bytes), (QelAssetError{QelAssetError::Magic{"CONST"}}));
  bytes.constants.resize(19);
  EXPECT_EQ(parse_error(bytes), (QelAssetError{QelAssetError::Bounds{0, 20}}));
  bytes.data.resize(15);
  EXPECT_EQ(parse_error(bytes), (QelAssetError{QelAssetError::Bounds{0, 16}}));
}

TEST(UiMovieFile, AcceptsAMinimalConstantFile) {
  MovieFile movie;
  movie.characters = {Character{Character::Movie{}}};
  const QelMovieBytes bytes = write_ui_movie(movie);
  ASSERT_EQ(bytes.constants.size(), 32u);
  auto parsed = parse_ui_movie_file(bytes.data, bytes.constants);
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_TRUE(parsed->constants.empty());
  EXPECT_EQ(*parsed, movie);
}

// Each case patches one word of the written sample and names the failure.
TEST(UiMovieFile, ReportsBrokenRecordsWithTheirOffsets) {
  const QelMovieBytes base = write_ui_movie(sample_movie());
  const std::uint32_t root = base.root_offset;
  const std::uint32_t place = base.item_offsets[0];           // root frame 0, short placement
  const std::uint32_t extended = base.item_offsets[6];        // sprite's extended placement
  const std::uint32_t import = base.import_table;
  const std::uint32_t size = static_cast<std::uint32_t>(base.data.size());
  struct Case {
    const char* name;
    bool in_constants;
    std::size_t at;
    std::uint32_t value;
    QelAssetError expected;
  };
  const Case cases[] = {
      {"root offset 0", true, 20, 0, {QelAssetError::NullTable{}}},
      {"root past the end", true, 20, size - 60, {QelAssetError::Bounds{size - 60, 68}}},
      {"root not a movie", false, root, 5, {QelAssetError::Invalid{root, "root type", 5}}},
      {"slot 0 empty", false, base.slot_table, 0,
       {QelAssetError::Invalid{base.slot_table, "root character slot", root}}},
      {"no slots", false, root + 28, 0,
       {QelAssetError::Invalid{base.slot_table, "root character slot", root}}},
      {"slot table without pointer", false, root + 32, 0, {QelAssetError::NullTable{}}},
      {"slot table past the end", false, root + 28, size, {QelAssetError::Bounds{base.slot_table, 4ull * size}}},
      {"character of type 4", false, base.character_offsets[1], 4,
       {QelAssetError::Unsupported{base.character_offsets[1], "character", 4}}},
      {"character of type 10", false, base.character_offsets[1], 10,
       {QelAssetError::Unsupported{base.character_offsets[1], "character", 10}}},
      {"item of type 6", false, place, 6, {QelAssetError::Unsupported{place, "control", 6}}},
      {"item of type 0", false, place, 0, {QelAssetError::Unsupported{place, "control", 0}}},
      {"action offset 0", false, base.item_offsets[1] + 4, 0, {QelAssetError::NullTable{}}},
      {"action offset at the end", false, base.item_offsets[1] + 4, size, {QelAssetError::Bounds{size, 1}}},
      {"placement filters", false, extended + 4 + 64, 1,
       {QelAssetError::Unsupported{extended + 4 + 64, "placement filters", 1}}},
      {"import names the slot count", false, import + 8, 7, {QelAssetError::Invalid{import + 8, "character id", 7}}},
      {"export names the slot count", false, base.export_table + 4, 7,
       {QelAssetError::Invalid{base.export_table + 4, "character id", 7}}},
      {"constant of kind 2", true, base.constant_table, 2,
       {QelAssetError::Unsupported{base.constant_table, "constant", 2}}},
      {"constant of kind 9", true, base.constant_table, 9,
       {QelAssetError::Unsupported{base.constant_table, "constant", 9}}},
      {"constant table without pointer", true, 28, 0, {QelAssetError::NullTable{}}},
  };
  for (const Case& c : cases) {
    QelMovieBytes bytes = base;
    store_be(c.in_constants ? bytes.constants : bytes.data, c.at, c.value, 4);
    EXPECT_EQ(parse_error(bytes), c.expected) << c.name << ": " << parse_error(bytes).message();
  }
}

TEST(UiMovieFile, ChecksAnImportsCharacterBeforeItsTexts) {
  QelMovieBytes bytes = write_ui_movie(sample_movie());
  const std::uint32_t import = bytes.import_table;
  store_be(bytes.data, import, 0xFFFFFF00, 4);  // the movie path now points past the end
  EXPECT_EQ(parse_error(bytes), (QelAssetError{QelAssetError::Bounds{0xFFFFFF00, 1}}));
  store_be(bytes.data, import + 8, 7, 4);
  EXPECT_EQ(parse_error(bytes), (QelAssetError{QelAssetError::Invalid{import + 8, "character id", 7}}));
}

TEST(UiMovieFile, TellsAMissingPlacementNameFromAnEmptyOne) {
  const QelMovieBytes bytes = write_ui_movie(sample_movie());
  const MovieFile parsed = parse_ui_movie_file(bytes.data, bytes.constants).value();
  const auto& sprite = std::get<Character::Sprite>(parsed.characters[5]->value);
  EXPECT_EQ(std::get<Item::Place>(sprite.timeline[0][2].value).placement.name, std::optional<std::string>(""));
  QelMovieBytes unnamed = bytes;
  store_be(unnamed.data, bytes.item_offsets[6] + 4 + 48, 0, 4);
  const MovieFile reparsed = parse_ui_movie_file(unnamed.data, unnamed.constants).value();
  const auto& place = std::get<Item::Place>(
      std::get<Character::Sprite>(reparsed.characters[5]->value).timeline[0][2].value);
  EXPECT_EQ(place.placement.name, std::nullopt);
}

// Frames may share item tables and slots may share records, so a small file
// can name far more entries than it holds; the reader refuses to decode them.
TEST(UiMovieFile, RefusesSharedTablesThatWouldDecodeFarBeyondTheFileSize) {
  MovieFile movie;
  movie.characters = {Character{Character::Movie{MovieTimeline{{Item{Item::Remove{1}}}}}}};
  QelMovieBytes bytes = write_ui_movie(movie);
  const std::uint32_t item = bytes.item_offsets[0];
  constexpr std::uint32_t kFrames = 3000;
  constexpr std::uint32_t kItems = 3000;
  BeBuffer data;
  data.bytes() = bytes.data;
  const std::size_t items = data.size();
  for (std::uint32_t i = 0; i < kItems; ++i) data.append_u32(item);
  const std::size_t frames = data.size();
  for (std::uint32_t f = 0; f < kFrames; ++f) {
    data.append_u32(kItems);
    data.append_u32(static_cast<std::uint32_t>(items));
  }
  data.put_u32(bytes.root_offset + 16, kFrames);
  data.put_u32(bytes.root_offset + 20, static_cast<std::uint32_t>(frames));
  bytes.data = data.bytes();
  const QelAssetError error = parse_error(bytes);
  const auto* invalid = std::get_if<QelAssetError::Invalid>(&error.value);
  ASSERT_NE(invalid, nullptr) << error.message();
  EXPECT_EQ(invalid->field, "decoded size");

  // A few frames sharing one table is fine.
  data.put_u32(bytes.root_offset + 16, 4);
  bytes.data = data.bytes();
  auto parsed = parse_ui_movie_file(bytes.data, bytes.constants);
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(character_timeline(*parsed->characters[0])->at(3).size(), kItems);
}

}  // namespace
}  // namespace tarvo2::formats::qel
