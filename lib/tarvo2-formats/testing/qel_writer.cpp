#include "lib/tarvo2-formats/testing/qel_writer.hpp"

#include <stdexcept>
#include <string_view>
#include <variant>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::testing {

namespace {

using qel::MovieFileCharacter;
using qel::MovieFrameItem;

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

std::uint32_t u32(std::size_t value) { return static_cast<std::uint32_t>(value); }

class MovieWriter {
 public:
  explicit MovieWriter(QelMovieBytes& out) : out_(out) {}

  BeBuffer& buffer() { return data_; }

  // Appends `size` zero bytes (4-aligned) and returns where they start.
  std::size_t reserve(std::size_t size) {
    align();
    const std::size_t at = data_.size();
    data_.resize(at + size);
    return at;
  }

  // Appends the text and its zero byte; returns its offset.
  std::uint32_t text(std::string_view text) {
    align();
    return u32(data_.append_text(text));
  }
  // The pointer word for a text: 0 for the empty text.
  void text_field(std::size_t at, std::string_view value) {
    data_.put_u32(at, value.empty() ? 0 : text(value));
  }

  // Writes the count at `at` and the table's pointer at `at` + 4 (0 for an
  // empty table); returns the table's offset.
  std::size_t table(std::size_t at, std::size_t count, std::size_t entry_size) {
    data_.put_u32(at, u32(count));
    if (count == 0) return 0;
    const std::size_t table_at = reserve(count * entry_size);
    data_.put_u32(at + 4, u32(table_at));
    return table_at;
  }

  void timeline(std::size_t at, const qel::MovieTimeline& timeline) {
    const std::size_t frames = table(at, timeline.size(), 8);
    for (std::size_t f = 0; f < timeline.size(); ++f) {
      const std::size_t items = table(frames + 8 * f, timeline[f].size(), 4);
      for (std::size_t i = 0; i < timeline[f].size(); ++i) {
        data_.put_u32(items + 4 * i, item(timeline[f][i]));
      }
    }
  }

  std::uint32_t item(const MovieFrameItem& item) {
    std::size_t at = 0;
    std::visit(Overloaded{
                   [&](const MovieFrameItem::Action& a) {
                     at = reserve(8);
                     data_.put_u32(at, 1);
                     data_.put_u32(at + 4, a.action_offset);
                   },
                   [&](const MovieFrameItem::FrameLabel& l) {
                     at = reserve(8);
                     data_.put_u32(at, 2);
                     text_field(at + 4, l.label);
                   },
                   [&](const MovieFrameItem::Place& p) {
                     const bool extended = p.placement.word60.has_value();
                     at = reserve(extended ? 76 : 64);
                     data_.put_u32(at, extended ? 9 : 3);
                     placement(at + 4, p.placement);
                   },
                   [&](const MovieFrameItem::Remove& r) {
                     at = reserve(8);
                     data_.put_u32(at, 4);
                     data_.put_u32(at + 4, r.word);
                   },
                   [&](const MovieFrameItem::Background& b) {
                     at = reserve(8);
                     data_.put_u32(at, 5);
                     data_.put_u32(at + 4, b.word);
                   },
                   [&](const MovieFrameItem::InitAction& a) {
                     at = reserve(12);
                     data_.put_u32(at, 8);
                     data_.put_u32(at + 4, a.word);
                     data_.put_u32(at + 8, a.action_offset);
                   },
               },
               item.value);
    out_.item_offsets.push_back(u32(at));
    return u32(at);
  }

  void placement(std::size_t at, const qel::MoviePlacement& p) {
    data_.put_u32(at, p.word0);
    data_.put_u32(at + 4, p.word4);
    data_.put_u32(at + 8, p.word8);
    for (std::size_t i = 0; i < 6; ++i) data_.put_u32(at + 12 + 4 * i, p.six_words[i]);
    data_.put_u32(at + 36, p.word36);
    data_.put_u32(at + 40, p.word40);
    data_.put_u32(at + 44, p.word44);
    if (p.name) data_.put_u32(at + 48, text(*p.name));
    data_.put_u32(at + 52, p.word52);
    if (!p.clip_actions.empty()) {
      const std::size_t header = reserve(8);
      data_.put_u32(at + 56, u32(header));
      const std::size_t entries = table(header, p.clip_actions.size(), 12);
      for (std::size_t i = 0; i < p.clip_actions.size(); ++i) {
        data_.put_u32(entries + 12 * i, p.clip_actions[i].word0);
        data_.put_u32(entries + 12 * i + 4, p.clip_actions[i].word4);
        data_.put_u32(entries + 12 * i + 8, p.clip_actions[i].action_offset);
      }
    }
    if (p.word60) data_.put_u32(at + 60, *p.word60);
  }

  std::uint32_t character(const MovieFileCharacter& character) {
    std::size_t at = 0;
    std::visit(Overloaded{
                   [&](const MovieFileCharacter::Shape& s) {
                     at = reserve(32);
                     data_.put_u32(at, 1);
                     for (std::size_t i = 0; i < 4; ++i) data_.put_u32(at + 16 + 4 * i, s.words[i]);
                   },
                   [&](const MovieFileCharacter::Text& t) {
                     at = reserve(68);
                     data_.put_u32(at, 2);
                     const std::uint32_t words[] = {t.word16, t.word20, t.pair24[0], t.pair24[1],
                                                    t.word32, t.word36, t.word40,    t.word44,
                                                    t.flag48, t.flag52, t.flag56};
                     for (std::size_t i = 0; i < std::size(words); ++i) data_.put_u32(at + 16 + 4 * i, words[i]);
                     text_field(at + 60, t.text60);
                     text_field(at + 64, t.text64);
                   },
                   [&](const MovieFileCharacter::Font& f) {
                     at = reserve(28);
                     data_.put_u32(at, 3);
                     text_field(at + 16, f.name);
                     const std::size_t words = table(at + 20, f.words.size(), 4);
                     for (std::size_t i = 0; i < f.words.size(); ++i) data_.put_u32(words + 4 * i, f.words[i]);
                   },
                   [&](const MovieFileCharacter::Sprite& s) {
                     at = reserve(24);
                     data_.put_u32(at, 5);
                     timeline(at + 16, s.timeline);
                   },
                   [&](const MovieFileCharacter::Image& i) {
                     at = reserve(20);
                     data_.put_u32(at, 7);
                     data_.put_u32(at + 16, i.word16);
                   },
                   [&](const MovieFileCharacter::Movie& m) {
                     at = reserve(24);
                     data_.put_u32(at, 9);
                     timeline(at + 16, m.timeline);
                   },
               },
               character.value);
    return u32(at);
  }

 private:
  void align() {
    while (data_.size() % 4 != 0) data_.resize(data_.size() + 1);
  }

  QelMovieBytes& out_;
  BeBuffer data_;
};

std::vector<std::uint8_t> constant_file(const std::vector<qel::MovieConstant>& constants,
                                        std::uint32_t root, std::uint32_t& table_at) {
  BeBuffer file;
  file.put_bytes(0, bytes_of(std::string_view("Qel constant file\x1A\0\0", 20)));
  file.put_u32(20, root);
  file.put_u32(24, u32(constants.size()));
  table_at = constants.empty() ? 0 : 32;
  file.put_u32(28, table_at);
  file.resize(32 + 8 * constants.size());
  for (std::size_t i = 0; i < constants.size(); ++i) {
    const std::size_t entry = 32 + 8 * i;
    std::visit(Overloaded{
                   [&](const qel::MovieConstant::Text& t) {
                     file.put_u32(entry, 1);
                     file.put_u32(entry + 4, t.text.empty() ? 0 : u32(file.append_text(t.text)));
                   },
                   [&](const qel::MovieConstant::Empty&) { file.put_u32(entry, 3); },
                   [&](const qel::MovieConstant::Word4& w) {
                     file.put_u32(entry, 4);
                     file.put_u32(entry + 4, w.value);
                   },
                   [&](const qel::MovieConstant::Boolean& b) {
                     file.put_u32(entry, 5);
                     file.put_u32(entry + 4, b.value ? 1 : 0);
                   },
                   [&](const qel::MovieConstant::Word6& w) {
                     file.put_u32(entry, 6);
                     file.put_u32(entry + 4, w.value);
                   },
                   [&](const qel::MovieConstant::Word7& w) {
                     file.put_u32(entry, 7);
                     file.put_u32(entry + 4, w.value);
                   },
                   [&](const qel::MovieConstant::Word8& w) {
                     file.put_u32(entry, 8);
                     file.put_u32(entry + 4, w.value);
                   },
               },
               constants[i].value);
  }
  return std::move(file.bytes());
}

}  // namespace

QelMovieBytes write_ui_movie(const qel::MovieFile& movie, char version) {
  if (movie.characters.empty() || !movie.characters[0] ||
      !std::holds_alternative<MovieFileCharacter::Movie>(movie.characters[0]->value)) {
    throw std::invalid_argument("slot 0 must hold the root movie");
  }
  QelMovieBytes out;
  MovieWriter writer(out);
  BeBuffer& data = writer.buffer();
  data.put_bytes(0, bytes_of(std::string_view("Qel Data:1:8:4\x1A\0", 16)));
  data.put_u8(11, static_cast<std::uint8_t>(version));

  const std::size_t root = writer.reserve(68);
  out.root_offset = u32(root);
  data.put_u32(root, 9);
  for (std::size_t i = 0; i < 3; ++i) data.put_u32(root + 36 + 4 * i, movie.root_words[i]);

  const std::size_t slots = writer.table(root + 28, movie.characters.size(), 4);
  out.slot_table = u32(slots);
  out.character_offsets.push_back(u32(root));
  data.put_u32(slots, u32(root));
  writer.timeline(root + 16, std::get<MovieFileCharacter::Movie>(movie.characters[0]->value).timeline);
  for (std::size_t i = 1; i < movie.characters.size(); ++i) {
    const std::uint32_t at = movie.characters[i] ? writer.character(*movie.characters[i]) : 0;
    out.character_offsets.push_back(at);
    data.put_u32(slots + 4 * i, at);
  }

  const std::size_t imports = writer.table(root + 48, movie.imports.size(), 16);
  out.import_table = u32(imports);
  for (std::size_t i = 0; i < movie.imports.size(); ++i) {
    writer.text_field(imports + 16 * i, movie.imports[i].movie);
    writer.text_field(imports + 16 * i + 4, movie.imports[i].name);
    data.put_u32(imports + 16 * i + 8, movie.imports[i].character);
  }
  const std::size_t exports = writer.table(root + 56, movie.exports.size(), 8);
  out.export_table = u32(exports);
  for (std::size_t i = 0; i < movie.exports.size(); ++i) {
    writer.text_field(exports + 8 * i, movie.exports[i].name);
    data.put_u32(exports + 8 * i + 4, movie.exports[i].character);
  }

  out.data = std::move(data.bytes());
  out.constants = constant_file(movie.constants, out.root_offset, out.constant_table);
  return out;
}

GeometryBytes write_movie_geometry(const qel::MovieGeometry& geometry) {
  GeometryBytes out;
  BeBuffer file;
  file.put_bytes(0, bytes_of("Trv"));
  file.put_u32(4, u32(geometry.shapes.size()));
  file.resize(8 + 4 * geometry.shapes.size());
  for (std::size_t s = 0; s < geometry.shapes.size(); ++s) {
    const qel::GeoShape& shape = geometry.shapes[s];
    const std::size_t shape_at = file.size();
    out.shape_offsets.push_back(u32(shape_at));
    file.put_u32(8 + 4 * s, u32(shape_at));
    file.put_u32(shape_at, shape.id);
    file.put_u32(shape_at + 4, u32(shape.elements.size()));
    file.resize(shape_at + 8 + 4 * shape.elements.size());
    for (std::size_t e = 0; e < shape.elements.size(); ++e) {
      const qel::GeoElement& element = shape.elements[e];
      const std::size_t at = file.size();
      out.element_offsets.push_back(u32(at));
      file.put_u32(shape_at + 8 + 4 * e, u32(at));
      file.put_u32(at, element.kind);
      for (std::size_t i = 0; i < 4; ++i) file.put_u32(at + 4 + 4 * i, element.words[i]);
      file.put_u32(at + 20, element.word20);
      for (std::size_t i = 0; i < 6; ++i) file.put_u32(at + 24 + 4 * i, element.six_words[i]);
      const std::size_t per_unit = element.kind == 0 ? 2 : 3;
      file.put_u32(at + 48, u32(element.vertices.size() / per_unit));
      for (std::size_t v = 0; v < element.vertices.size(); ++v) {
        file.put_u32(at + 52 + 8 * v, element.vertices[v].x);
        file.put_u32(at + 56 + 8 * v, element.vertices[v].y);
      }
      file.resize(at + 52 + 8 * element.vertices.size());
    }
  }
  out.bytes = std::move(file.bytes());
  return out;
}

}  // namespace tarvo2::formats::testing
