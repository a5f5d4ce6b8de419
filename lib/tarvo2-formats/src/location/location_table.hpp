#pragma once

// Location tables (".loc"): the named places of the game's world (spawn
// points, parks, ...), each with a 4x4 transform whose fourth row holds the
// position. The files are XML, but only a handful of literal tags matter, so
// they are read by scanning for those tags: this accepts exactly the layout
// the game writes and names what it cannot read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/xml/text_values.hpp"

namespace tarvo2::formats::location {

struct Location {
  std::string name;                     // trimmed; may be empty
  std::optional<std::string> category;  // absent when missing or blank
  // Row by row as stored; components 12, 13 and 14 are the position.
  std::array<float, 16> transform{};
};

struct LocationTable {
  std::vector<Location> locations;  // file order; names need not be unique
};

struct LocationTableError {
  enum class Kind {
    kInvalidUtf8,
    kMissingRoot,
    kUnterminatedLocation,
    kMissingName,
    kMissingTransform,           // name
    kTransformComponentCount,    // name, actual (17 for "more than 16")
    kInvalidTransformComponent,  // name, component (trimmed)
  };
  Kind kind = Kind::kInvalidUtf8;
  std::string name;
  std::size_t actual = 0;
  std::string component;

  // "invalid Tarvo 2 location table: TransformComponentCount { name: \"A\", actual: 17 }"
  std::string message() const;
  bool operator==(const LocationTableError&) const = default;
};

base::Result<LocationTable, LocationTableError> parse_location_table(
    std::span<const std::uint8_t> bytes);

// The first location, in file order, whose name equals `name` with ASCII
// letters compared without case; nullptr when there is none.
const Location* find_location(const LocationTable& table, std::string_view name);

// The first frame of a UI movie that holds a frame label equal to `label`
// under the same comparison. `frames` is a range of frames, each a range of
// records; `label_of(record)` gives the text of a frame-label record and
// nullopt for records of other kinds.
template <typename Frames, typename LabelOf>
std::optional<std::size_t> find_frame_label(const Frames& frames, std::string_view label,
                                            LabelOf&& label_of) {
  std::size_t index = 0;
  for (const auto& frame : frames) {
    for (const auto& record : frame) {
      std::optional<std::string_view> text = label_of(record);
      if (text && base::ascii_equals_ignore_case(*text, label)) return index;
    }
    ++index;
  }
  return std::nullopt;
}

// The city's simulation location table.
inline constexpr std::string_view kSimLocationTablePath =
    "data\\content\\world\\stream\\VOQ\\VOQ_Sim.loc";

// A failure passed on without its type: only its text is kept.
struct LocationLoadError {
  std::string text;
  const std::string& message() const { return text; }
  bool operator==(const LocationLoadError&) const = default;
};

struct SimLocation {
  std::string name;  // as requested
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Parses the simulation table and finds `name` in it: the table's error, or
// "unknown VOQ location <name>".
base::Result<SimLocation, LocationLoadError> find_sim_location(
    std::span<const std::uint8_t> table_bytes, std::string_view name);

// The city's composite start: reads the simulation table through
// `read_game_file(path)` (a Result of a byte container), finds `name`, and
// starts the texture stream there through `start_texture_stream(name, x, y, z)`
// (a Result of the stream). Both callables' errors must have message().
// Failures keep this order: the read, the parse, the lookup, the start.
template <typename ReadGameFile, typename StartTextureStream>
auto load_sim_location_table(ReadGameFile&& read_game_file,
                             StartTextureStream&& start_texture_stream, std::string_view name)
    -> base::Result<typename std::invoke_result_t<StartTextureStream, std::string_view, float,
                                                  float, float>::value_type,
                    LocationLoadError> {
  auto bytes = read_game_file(kSimLocationTablePath);
  if (!bytes) return base::Err(LocationLoadError{std::string(bytes.error().message())});
  auto location = find_sim_location(std::span<const std::uint8_t>(bytes->data(), bytes->size()),
                                    name);
  if (!location) return base::Err(std::move(location).error());
  auto stream = start_texture_stream(std::string_view(location->name), location->x, location->y,
                                     location->z);
  if (!stream) return base::Err(LocationLoadError{std::string(stream.error().message())});
  return std::move(stream).value();
}

}  // namespace tarvo2::formats::location