#pragma once

// Processed render-model objects (arena type 0x00EB0001): a 64-byte header
// pointing to a table of 4x4 matrices with their names, a table of 8-byte
// references and two tables of per-part records. Also the small word
// readers that the render readers share.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/render/render_object_error.hpp"

namespace tarvo2::formats::render {

// The render readers' shared error; the render-model decoder raises its
// Truncated, IntegerOverflow, MissingOffset, InvalidString and
// TextBudgetExceeded kinds.
using RenderGeometryError = RenderObjectError;
template <typename T>
using GeometryResult = base::Result<T, RenderGeometryError>;

inline constexpr std::uint32_t kRenderModelType = 0x00EB0001;
inline constexpr std::size_t kRenderModelHeaderSize = 64;

struct PresentWord {
  bool present = false;
  std::uint32_t value = 0;
  bool operator==(const PresentWord&) const = default;
};

struct ModelReference {
  bool present = false;  // bytes 4 to 7 of the entry are not all zero
  std::uint64_t value = 0;
  bool operator==(const ModelReference&) const = default;
};

struct RenderModelObject {
  std::array<std::uint32_t, 8> header_words{};
  PresentWord matrix_table;      // word at 32
  PresentWord reference_table;   // word at 36
  PresentWord name_table;        // word at 40
  PresentWord second_offset;     // word at 44
  PresentWord part_extent_table; // word at 60
  bool has_part_table = false;   // word at 56
  std::uint16_t header_count = 0;
  std::uint16_t reference_count = 0;
  std::uint16_t matrix_count = 0;
  std::uint16_t part_count = 0;
  std::vector<std::array<std::uint32_t, 16>> matrices;
  std::vector<std::string> names;  // one per matrix
  std::vector<ModelReference> references;
  std::vector<std::array<std::uint32_t, 8>> parts;
  std::vector<std::array<std::uint32_t, 4>> part_extents;  // empty without the table
};

GeometryResult<RenderModelObject> parse_render_model_object(std::span<const std::uint8_t> bytes);

// The reference count at offset 50, read without decoding the object.
GeometryResult<std::uint16_t> render_model_reference_count(std::span<const std::uint8_t> bytes);

// Eight or four big-endian words from `offset`, word by word.
GeometryResult<std::array<std::uint32_t, 8>> read_geometry_words8(std::span<const std::uint8_t> bytes,
                                                                  std::uint64_t offset);
GeometryResult<std::array<std::uint32_t, 4>> read_geometry_words4(std::span<const std::uint8_t> bytes,
                                                                  std::uint64_t offset);

// The words at 0 and 4 of an object of at least 24 bytes.
GeometryResult<std::array<std::uint32_t, 2>> read_leading_words(std::span<const std::uint8_t> bytes);

}  // namespace tarvo2::formats::render
