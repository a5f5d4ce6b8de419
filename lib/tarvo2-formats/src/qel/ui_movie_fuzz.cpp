// Arbitrary bytes as the three files of a UI movie: two little-endian 16-bit
// lengths, then the constant file and the geometry file of those lengths,
// then the data file (lengths past the end are cut to what is left). With
// TARVO2_FUZZ_SEED_DIR set, the first run writes seed movies built by the
// fixture writer into that folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-formats/src/qel/movie_geometry.hpp"
#include "lib/tarvo2-formats/src/qel/ui_movie_file.hpp"
#include "lib/tarvo2-formats/testing/qel_writer.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::qel;

namespace {

using Item = MovieFrameItem;
using Character = MovieFileCharacter;

MovieFile seed_movie() {
  MoviePlacement place;
  place.name = "clip";
  place.six_words = {0x3F800000, 0, 0, 0x3F800000, 10, 20};
  place.clip_actions = {{1, 2, 20}};
  MoviePlacement extended;
  extended.word60 = 3;
  MovieFile movie;
  movie.characters = {
      Character{Character::Movie{{{Item{Item::Place{place}}, Item{Item::Action{20}}}, {Item{Item::FrameLabel{"end"}}}}}},
      Character{Character::Shape{{1, 2, 3, 4}}},
      std::nullopt,
      Character{Character::Text{1, 2, {3, 4}, 5, 6, 7, 8, true, false, true, "Hi", ""}},
      Character{Character::Font{"Body", {65, 66}}},
      Character{Character::Sprite{{{Item{Item::Remove{1}}, Item{Item::Background{2}},
                                     Item{Item::InitAction{3, 24}}, Item{Item::Place{extended}}}}}},
      Character{Character::Image{5}},
  };
  movie.imports = {{"ui\\common.qel", "Button", 2}};
  movie.exports = {{"Shape", 1}};
  movie.constants = {MovieConstant{MovieConstant::Text{"hello"}}, MovieConstant{MovieConstant::Empty{}},
                     MovieConstant{MovieConstant::Word4{4}}, MovieConstant{MovieConstant::Boolean{true}},
                     MovieConstant{MovieConstant::Word8{8}}};
  movie.root_words = {1, 2, 3};
  return movie;
}

MovieGeometry seed_geometry() {
  GeoElement lines{0, {1, 2, 3, 4}, 0, {}, {{1, 2}, {3, 4}}};
  GeoElement solid{1, {1, 2, 3, 0x3F800000}, 0, {}, {{1, 2}, {3, 4}, {5, 6}}};
  GeoElement quad{2, {}, 7, {1, 2, 3, 4, 5, 6}, std::vector<GeoVertex>(6, GeoVertex{1, 1})};
  MovieGeometry geometry;
  geometry.shapes = {{1, {lines, solid}}, {2, {quad}}};
  return geometry;
}

void append_u16_le(std::vector<std::uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void write_seed(const std::string& path, const testing::QelMovieBytes& movie, const std::vector<std::uint8_t>& geo) {
  std::vector<std::uint8_t> out;
  append_u16_le(out, movie.constants.size());
  append_u16_le(out, geo.size());
  out.insert(out.end(), movie.constants.begin(), movie.constants.end());
  out.insert(out.end(), geo.begin(), geo.end());
  out.insert(out.end(), movie.data.begin(), movie.data.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                              static_cast<std::streamsize>(out.size()));
}

void write_seeds(const std::string& dir) {
  const auto geometry = testing::write_movie_geometry(seed_geometry()).bytes;
  write_seed(dir + "/movie.bin", testing::write_ui_movie(seed_movie()), geometry);
  MovieFile minimal;
  minimal.characters = {Character{Character::Movie{}}};
  write_seed(dir + "/minimal.bin", testing::write_ui_movie(minimal, '6'), {'T', 'r', 'v', 0, 0, 0, 0, 0});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::span<const std::uint8_t> input(data, size);
  std::size_t rest = size - 4;
  const std::size_t constants_size = std::min<std::size_t>(input[0] | input[1] << 8, rest);
  rest -= constants_size;
  const std::size_t geometry_size = std::min<std::size_t>(input[2] | input[3] << 8, rest);
  const auto constants = input.subspan(4, constants_size);
  const auto geometry = input.subspan(4 + constants_size, geometry_size);
  const auto movie_data = input.subspan(4 + constants_size + geometry_size);

  if (auto movie = parse_ui_movie_file(movie_data, constants)) {
    // The root is always a movie clip.
    if (movie->characters.empty() || !movie->characters[0] || !character_timeline(*movie->characters[0])) {
      std::abort();
    }
    for (const auto& character : movie->characters) {
      if (character) (void)character_timeline(*character);
    }
  } else {
    (void)movie.error().message();
  }
  if (auto shapes = parse_render_geometry(geometry)) {
    for (const GeoShape& shape : shapes->shapes) {
      if (find_shape(*shapes, shape.id)->id != shape.id) std::abort();
      for (const GeoElement& element : shape.elements) {
        if (element.kind > 3 || (element.kind >= 2 && element.vertices.size() != 6)) std::abort();
      }
    }
  } else {
    (void)shapes.error().message();
  }
  return 0;
}
