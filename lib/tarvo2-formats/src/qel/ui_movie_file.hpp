#pragma once

// UI movies: every front-end and HUD screen is a movie of three files sharing
// a base name. This reader takes the data file (".qel": characters,
// timelines, imports and exports) and the constant file (".const": the
// constant table and where the root movie lies in the data file), checks both
// and decodes them into an owned MovieFile. Playing the timelines is the movie
// host's work; words the host interprets are passed through unchanged.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/qel/qel_asset_error.hpp"

namespace tarvo2::formats::qel {

// One entry of the constant file, by the kind word of its entry.
struct MovieConstant {
  struct Text {  // kind 1
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Empty {  // kind 3
    bool operator==(const Empty&) const = default;
  };
  struct Word4 {
    std::uint32_t value;
    bool operator==(const Word4&) const = default;
  };
  struct Boolean {  // kind 5: the value word is not 0
    bool value;
    bool operator==(const Boolean&) const = default;
  };
  struct Word6 {
    std::uint32_t value;
    bool operator==(const Word6&) const = default;
  };
  struct Word7 {
    std::uint32_t value;
    bool operator==(const Word7&) const = default;
  };
  struct Word8 {
    std::uint32_t value;
    bool operator==(const Word8&) const = default;
  };
  std::variant<Text, Empty, Word4, Boolean, Word6, Word7, Word8> value;
  bool operator==(const MovieConstant&) const = default;
};

struct MovieImport {
  std::string movie;  // path of the movie that supplies the character
  std::string name;
  std::uint32_t character = 0;  // slot of the character table it fills
  bool operator==(const MovieImport&) const = default;
};

struct MovieExport {
  std::string name;
  std::uint32_t character = 0;
  bool operator==(const MovieExport&) const = default;
};

struct MovieClipAction {
  std::uint32_t word0 = 0;
  std::uint32_t word4 = 0;
  std::uint32_t action_offset = 0;  // file offset of the action's byte code
  bool operator==(const MovieClipAction&) const = default;
};

// Placing (or moving) a display object; fields are named by their offset
// within the placement record.
struct MoviePlacement {
  std::uint32_t word0 = 0;
  std::uint32_t word4 = 0;
  std::uint32_t word8 = 0;
  std::array<std::uint32_t, 6> six_words{};  // +12..+35
  std::uint32_t word36 = 0;
  std::uint32_t word40 = 0;
  std::uint32_t word44 = 0;
  // None when the name offset is 0, which differs from an empty name.
  std::optional<std::string> name;
  std::uint32_t word52 = 0;
  std::vector<MovieClipAction> clip_actions;
  // The extended placement's extra word (+60); none for the short form.
  std::optional<std::uint32_t> word60;
  bool operator==(const MoviePlacement&) const = default;
};

struct MovieFrameItem {
  struct Action {  // type 1
    std::uint32_t action_offset;
    bool operator==(const Action&) const = default;
  };
  struct FrameLabel {  // type 2
    std::string label;
    bool operator==(const FrameLabel&) const = default;
  };
  struct Place {  // types 3 and 9 (extended)
    MoviePlacement placement;
    bool operator==(const Place&) const = default;
  };
  struct Remove {  // type 4
    std::uint32_t word;
    bool operator==(const Remove&) const = default;
  };
  struct Background {  // type 5
    std::uint32_t word;
    bool operator==(const Background&) const = default;
  };
  struct InitAction {  // type 8
    std::uint32_t word;
    std::uint32_t action_offset;
    bool operator==(const InitAction&) const = default;
  };
  std::variant<Action, FrameLabel, Place, Remove, Background, InitAction> value;
  bool operator==(const MovieFrameItem&) const = default;
};

using MovieFrame = std::vector<MovieFrameItem>;
using MovieTimeline = std::vector<MovieFrame>;

// One character record, by the type word at its start; fields are named by
// their offset within the record.
struct MovieFileCharacter {
  struct Shape {  // type 1
    std::array<std::uint32_t, 4> words;  // +16..+31
    bool operator==(const Shape&) const = default;
  };
  struct Text {  // type 2
    std::uint32_t word16;
    std::uint32_t word20;
    std::array<std::uint32_t, 2> pair24;
    std::uint32_t word32;
    std::uint32_t word36;
    std::uint32_t word40;
    std::uint32_t word44;
    bool flag48;
    bool flag52;
    bool flag56;
    std::string text60;
    std::string text64;
    bool operator==(const Text&) const = default;
  };
  struct Font {  // type 3
    std::string name;
    std::vector<std::uint32_t> words;
    bool operator==(const Font&) const = default;
  };
  struct Sprite {  // type 5
    MovieTimeline timeline;
    bool operator==(const Sprite&) const = default;
  };
  struct Image {  // type 7
    std::uint32_t word16;
    bool operator==(const Image&) const = default;
  };
  struct Movie {  // type 9
    MovieTimeline timeline;
    bool operator==(const Movie&) const = default;
  };
  std::variant<Shape, Text, Font, Sprite, Image, Movie> value;
  bool operator==(const MovieFileCharacter&) const = default;
};

struct MovieFile {
  // One entry per slot of the root's character table; slot 0 is the root
  // movie itself, a null slot is none.
  std::vector<std::optional<MovieFileCharacter>> characters;
  std::vector<MovieImport> imports;
  std::vector<MovieExport> exports;
  std::vector<MovieConstant> constants;
  std::array<std::uint32_t, 3> root_words{};  // root record +36, +40, +44
  bool operator==(const MovieFile&) const = default;
};

// `data`: the ".qel" file; `constants`: the ".const" file. The first failure
// ends the parse.
base::Result<MovieFile, QelAssetError> parse_ui_movie_file(std::span<const std::uint8_t> data,
                                                           std::span<const std::uint8_t> constants);

// The timeline of a sprite or movie character; null for every other kind,
// which is how the host tells movie clips from other characters.
const MovieTimeline* character_timeline(const MovieFileCharacter& character);

}  // namespace tarvo2::formats::qel
