#include "lib/tarvo2-formats/src/render/render_object_error.hpp"

#include <fmt/format.h>

#include "lib/tarvo2-base/src/debug_format.hpp"
#include "lib/tarvo2-formats/src/arena/variant_error.hpp"

namespace tarvo2::formats::render {

std::string VertexSemantic::debug_form() const {
  const char* name = "Other";
  switch (kind) {
    case Kind::Position:
      name = "Position";
      break;
    case Kind::BlendWeight:
      name = "BlendWeight";
      break;
    case Kind::BlendIndices:
      name = "BlendIndices";
      break;
    case Kind::Normal:
      name = "Normal";
      break;
    case Kind::TextureCoordinate:
      name = "TextureCoordinate";
      break;
    case Kind::Tangent:
      name = "Tangent";
      break;
    case Kind::Sample:
      name = "Sample";
      break;
    case Kind::Other:
      return fmt::format("Other {{ usage: {}, index: {} }}", usage, index);
  }
  return fmt::format("{}({})", name, index);
}

std::string RenderObjectError::debug_form() const {
  return std::visit(
      arena::Overloaded{
          [](const Truncated& e) { return formats::processed::debug_form(e); },
          [](const IntegerOverflow&) { return std::string("IntegerOverflow"); },
          [](const MissingOffset& e) { return formats::processed::debug_form(e); },
          [](const UnknownVertexFormat& e) {
            return fmt::format("UnknownVertexFormat({})", e.format);
          },
          [](const UnsupportedPositionFormat& e) {
            return fmt::format("UnsupportedPositionFormat({})", e.format);
          },
          [](const InvalidVertexStride& e) {
            return fmt::format("InvalidVertexStride {{ buffer_size: {}, stride: {} }}",
                               e.buffer_size, e.stride);
          },
          [](const MissingMeshLink& e) { return "MissingMeshLink(" + base::debug(e.link) + ")"; },
          [](const MissingArenaObject& e) { return "MissingArenaObject(" + debug(e.id) + ")"; },
          [](const WrongArenaObjectType& e) {
            return fmt::format("WrongArenaObjectType {{ id: {}, expected: {}, actual: {} }}",
                               debug(e.id), e.expected, e.actual);
          },
          [](const MissingPositionElement&) { return std::string("MissingPositionElement"); },
          [](const MissingVertexStream& e) {
            return fmt::format("MissingVertexStream({})", e.stream);
          },
          [](const VertexAttributeCountMismatch& e) {
            return fmt::format(
                "VertexAttributeCountMismatch {{ semantic: {}, expected: {}, actual: {} }}",
                e.semantic.debug_form(), e.expected, e.actual);
          },
          [](const IndexOutsideVertexBuffer&) { return std::string("IndexOutsideVertexBuffer"); },
          [](const DrawOutsideIndexBuffer&) { return std::string("DrawOutsideIndexBuffer"); },
          [](const InvalidString& e) {
            return fmt::format("InvalidString {{ offset: {} }}", e.offset);
          },
          [](const TextBudgetExceeded& e) {
            return fmt::format("TextBudgetExceeded {{ offset: {} }}", e.offset);
          },
      },
      value);
}

std::string RenderObjectError::message() const {
  return "invalid Tarvo 2 render object: " + debug_form();
}

}  // namespace tarvo2::formats::render