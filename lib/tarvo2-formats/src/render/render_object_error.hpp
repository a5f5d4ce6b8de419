#pragma once

// RenderObjectError: the failure of reading a processed render object (render
// geometry with its meshes, vertex declarations, vertex and index buffers).
// Its display text, "invalid Tarvo 2 render object: " and the debug form,
// travels through presentation, skeleton and data-check errors unchanged.

#include <cstdint>
#include <string>
#include <variant>

#include "lib/tarvo2-formats/src/arena/object_id.hpp"
#include "lib/tarvo2-formats/src/processed/processed_data_error.hpp"

namespace tarvo2::formats::render {

// The meaning of a vertex element: a named usage with its usage index, or
// `Other` for every usage code without a name of its own.
struct VertexSemantic {
  enum class Kind : std::uint8_t {
    Position,
    BlendWeight,
    BlendIndices,
    Normal,
    TextureCoordinate,
    Tangent,
    Sample,
    Other,
  };
  Kind kind = Kind::Position;
  std::uint8_t index = 0;  // the usage index
  std::uint8_t usage = 0;  // the raw usage code; shown only for `Other`

  // "TextureCoordinate(1)", "Other { usage: 9, index: 2 }"
  std::string debug_form() const;
  bool operator==(const VertexSemantic&) const = default;
};

struct RenderObjectError {
  // The kinds shared with the record-table reads.
  using Truncated = processed::ProcessedDataError::Truncated;
  using IntegerOverflow = processed::ProcessedDataError::IntegerOverflow;
  using MissingOffset = processed::ProcessedDataError::MissingOffset;
  struct UnknownVertexFormat {
    std::uint32_t format;
    bool operator==(const UnknownVertexFormat&) const = default;
  };
  struct UnsupportedPositionFormat {
    std::uint32_t format;
    bool operator==(const UnsupportedPositionFormat&) const = default;
  };
  struct InvalidVertexStride {
    std::uint32_t buffer_size;
    std::uint16_t stride;
    bool operator==(const InvalidVertexStride&) const = default;
  };
  // The kind of the missing link, for example "index buffer".
  struct MissingMeshLink {
    std::string link;
    bool operator==(const MissingMeshLink&) const = default;
  };
  struct MissingArenaObject {
    arena::ObjectId id;
    bool operator==(const MissingArenaObject&) const = default;
  };
  struct WrongArenaObjectType {
    arena::ObjectId id;
    std::uint32_t expected;
    std::uint32_t actual;
    bool operator==(const WrongArenaObjectType&) const = default;
  };
  struct MissingPositionElement {
    bool operator==(const MissingPositionElement&) const = default;
  };
  struct MissingVertexStream {
    std::uint16_t stream;
    bool operator==(const MissingVertexStream&) const = default;
  };
  struct VertexAttributeCountMismatch {
    VertexSemantic semantic;
    std::uint64_t expected;
    std::uint64_t actual;
    bool operator==(const VertexAttributeCountMismatch&) const = default;
  };
  struct IndexOutsideVertexBuffer {
    bool operator==(const IndexOutsideVertexBuffer&) const = default;
  };
  struct DrawOutsideIndexBuffer {
    bool operator==(const DrawOutsideIndexBuffer&) const = default;
  };
  struct InvalidString {
    std::uint64_t offset;
    bool operator==(const InvalidString&) const = default;
  };

  // The names of one object add up to more text than a generous multiple of
  // its size (names shared by many records); the read stops at the name at
  // `offset` instead of letting a small object demand unbounded memory.
  using TextBudgetExceeded = processed::ProcessedDataError::TextBudgetExceeded;

  using Variant = std::variant<Truncated, IntegerOverflow, MissingOffset, UnknownVertexFormat,
                               UnsupportedPositionFormat, InvalidVertexStride, MissingMeshLink,
                               MissingArenaObject, WrongArenaObjectType, MissingPositionElement,
                               MissingVertexStream, VertexAttributeCountMismatch,
                               IndexOutsideVertexBuffer, DrawOutsideIndexBuffer, InvalidString,
                               TextBudgetExceeded>;
  Variant value;

  std::string debug_form() const;
  // "invalid Tarvo 2 render object: " followed by the debug form.
  std::string message() const;
  bool operator==(const RenderObjectError&) const = default;
};

}  // namespace tarvo2::formats::render