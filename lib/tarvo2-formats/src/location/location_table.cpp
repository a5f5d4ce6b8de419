#include "lib/tarvo2-formats/src/location/location_table.hpp"

#include <fmt/format.h>

#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-base/src/debug_format.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::formats::location {

using base::debug;
using base::Err;
using base::Result;

namespace {

using Kind = LocationTableError::Kind;

LocationTableError error_of(Kind kind, std::string name = {}) {
  LocationTableError e;
  e.kind = kind;
  e.name = std::move(name);
  return e;
}

// The content of the first <tag>...</tag> in `body`: the text between the
// first opening tag and the first closing tag after it. Tags with attributes
// are not recognised.
std::optional<std::string_view> element_content(std::string_view body, std::string_view tag) {
  std::string open = fmt::format("<{}>", tag);
  std::string close = fmt::format("</{}>", tag);
  std::size_t start = body.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  start += open.size();
  std::size_t end = body.find(close, start);
  if (end == std::string_view::npos) return std::nullopt;
  return body.substr(start, end - start);
}

Result<std::array<float, 16>, LocationTableError> parse_transform(std::string_view content,
                                                                  const std::string& name) {
  std::array<float, 16> values{};
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = content.find(',', start);
    std::string_view piece = content.substr(start, comma == std::string_view::npos
                                                        ? std::string_view::npos
                                                        : comma - start);
    if (count == values.size()) {
      LocationTableError e = error_of(Kind::kTransformComponentCount, name);
      e.actual = values.size() + 1;
      return Err(std::move(e));
    }
    std::string_view trimmed = xml::trim_unicode_whitespace(piece);
    std::optional<float> value = xml::parse_decimal_f32(trimmed);
    if (!value) {
      LocationTableError e = error_of(Kind::kInvalidTransformComponent, name);
      e.component = std::string(trimmed);
      return Err(std::move(e));
    }
    values[count++] = *value;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count != values.size()) {
    LocationTableError e = error_of(Kind::kTransformComponentCount, name);
    e.actual = count;
    return Err(std::move(e));
  }
  return values;
}

Result<Location, LocationTableError> parse_location(std::string_view body) {
  std::optional<std::string_view> name = element_content(body, "Name");
  if (!name) return Err(error_of(Kind::kMissingName));
  Location location;
  location.name = std::string(xml::trim_unicode_whitespace(*name));
  if (std::optional<std::string_view> category = element_content(body, "Category")) {
    std::string_view trimmed = xml::trim_unicode_whitespace(*category);
    if (!trimmed.empty()) location.category = std::string(trimmed);
  }
  std::optional<std::string_view> transform = element_content(body, "Transform");
  if (!transform) return Err(error_of(Kind::kMissingTransform, location.name));
  location.transform = TARVO2_TRY(parse_transform(*transform, location.name));
  return location;
}

}  // namespace

std::string LocationTableError::message() const {
  std::string variant;
  switch (kind) {
    case Kind::kInvalidUtf8: variant = "InvalidUtf8"; break;
    case Kind::kMissingRoot: variant = "MissingRoot"; break;
    case Kind::kUnterminatedLocation: variant = "UnterminatedLocation"; break;
    case Kind::kMissingName: variant = "MissingName"; break;
    case Kind::kMissingTransform: variant = fmt::format("MissingTransform({})", debug(name)); break;
    case Kind::kTransformComponentCount:
      variant = fmt::format("TransformComponentCount {{ name: {}, actual: {} }}", debug(name), actual);
      break;
    case Kind::kInvalidTransformComponent:
      variant = fmt::format("InvalidTransformComponent {{ name: {}, component: {} }}", debug(name),
                            debug(component));
      break;
  }
  return "invalid Tarvo 2 location table: " + variant;
}

Result<LocationTable, LocationTableError> parse_location_table(
    std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!base::is_valid_utf8(text)) return Err(error_of(Kind::kInvalidUtf8));
  if (text.find("<LocationTable>") == std::string_view::npos) {
    return Err(error_of(Kind::kMissingRoot));
  }
  constexpr std::string_view kOpen = "<Location>";
  constexpr std::string_view kClose = "</Location>";
  LocationTable table;
  std::size_t cursor = 0;
  for (;;) {
    std::size_t open = text.find(kOpen, cursor);
    if (open == std::string_view::npos) return table;
    std::size_t body_start = open + kOpen.size();
    std::size_t close = text.find(kClose, body_start);
    if (close == std::string_view::npos) return Err(error_of(Kind::kUnterminatedLocation));
    cursor = close + kClose.size();
    table.locations.push_back(
        TARVO2_TRY(parse_location(text.substr(body_start, close - body_start))));
  }
}

const Location* find_location(const LocationTable& table, std::string_view name) {
  for (const Location& location : table.locations) {
    if (base::ascii_equals_ignore_case(location.name, name)) return &location;
  }
  return nullptr;
}

Result<SimLocation, LocationLoadError> find_sim_location(std::span<const std::uint8_t> table_bytes,
                                                         std::string_view name) {
  auto table = parse_location_table(table_bytes);
  if (!table) return Err(LocationLoadError{table.error().message()});
  const Location* location = find_location(*table, name);
  if (location == nullptr) {
    return Err(LocationLoadError{fmt::format("unknown VOQ location {}", name)});
  }
  return SimLocation{std::string(name), location->transform[12], location->transform[13],
                     location->transform[14]};
}

}  // namespace tarvo2::formats::location