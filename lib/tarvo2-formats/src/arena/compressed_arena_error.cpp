#include "lib/tarvo2-formats/src/arena/compressed_arena_error.hpp"

#include <fmt/format.h>

#include "lib/tarvo2-formats/src/arena/variant_error.hpp"

namespace tarvo2::formats::arena {

std::string CompressedArenaError::debug_form() const {
  return std::visit(Overloaded{
                        [](const Table& e) { return "Table(" + e.error.message() + ")"; },
                        [](const Vlorex& e) { return "Vlorex(" + e.error.message() + ")"; },
                        [](const SegmentOutsidePayload& e) {
                          return fmt::format("SegmentOutsidePayload {{ index: {} }}", e.index);
                        },
                        [](const SegmentSizeMismatch& e) {
                          return fmt::format(
                              "SegmentSizeMismatch {{ index: {}, expected: {}, actual: {} }}",
                              e.index, e.expected, e.actual);
                        },
                        [](const TrailingData& e) {
                          return fmt::format("TrailingData {{ decoded_end: {}, actual: {} }}",
                                             e.decoded_end, e.actual);
                        },
                    },
                    value);
}

std::string CompressedArenaError::message() const {
  return "invalid Tarvo 2 compressed arena: " + debug_form();
}

std::optional<std::string> CompressedArenaError::source_message() const {
  if (const auto* table = std::get_if<Table>(&value)) {
    return "invalid Tarvo 2 stream table: " + table->error.message();
  }
  if (const auto* vlorex = std::get_if<Vlorex>(&value)) {
    return "invalid Vlorex stream: " + vlorex->error.message();
  }
  return std::nullopt;
}

}  // namespace tarvo2::formats::arena