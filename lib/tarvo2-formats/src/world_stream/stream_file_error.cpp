#include "lib/tarvo2-formats/src/world_stream/stream_file_error.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib/tarvo2-formats/src/arena/variant_error.hpp"

namespace tarvo2::formats::world_stream {

std::string StreamTableError::debug_form() const {
  return std::visit(
      arena::Overloaded{
          [](const Truncated&) { return std::string("Truncated"); },
          [](const WrongMagic& e) {
            return fmt::format("WrongMagic {{ expected: [{}], actual: [{}] }}",
                               fmt::join(e.expected, ", "), fmt::join(e.actual, ", "));
          },
          [](const IntegerOverflow&) { return std::string("IntegerOverflow"); },
          [](const TableOutsideFile& e) {
            return fmt::format("TableOutsideFile {{ required: {}, actual: {} }}", e.required,
                               e.actual);
          },
          [](const InvalidFilename& e) {
            return fmt::format("InvalidFilename {{ index: {} }}", e.index);
          },
          [](const StreamAssetOutsideFile& e) {
            return fmt::format("StreamAssetOutsideFile {{ index: {} }}", e.index);
          },
          [](const ZeroAssetStride& e) {
            return fmt::format("ZeroAssetStride {{ index: {} }}", e.index);
          },
          [](const AssetStrideTooLarge& e) {
            return fmt::format("AssetStrideTooLarge {{ index: {}, stride: {}, maximum: {} }}",
                               e.index, e.stride, e.maximum);
          },
          [](const AssetStrideOutsidePayload& e) {
            return fmt::format("AssetStrideOutsidePayload {{ index: {} }}", e.index);
          },
          [](const AssetDataOutsideStride& e) {
            return fmt::format("AssetDataOutsideStride {{ index: {} }}", e.index);
          },
          [](const AssetParseWindowTooSmall& e) {
            return fmt::format("AssetParseWindowTooSmall {{ index: {}, available: {} }}", e.index,
                               e.available);
          },
          [](const AssetCountOutsidePayload& e) {
            return fmt::format("AssetCountOutsidePayload {{ count: {}, payload_len: {} }}", e.count,
                               e.payload_len);
          },
          [](const AssetAllocationFailed& e) {
            return fmt::format("AssetAllocationFailed {{ count: {} }}", e.count);
          },
      },
      value);
}

}  // namespace tarvo2::formats::world_stream