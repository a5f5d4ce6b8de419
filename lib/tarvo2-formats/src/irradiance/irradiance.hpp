#pragma once

// Irradiance probe arrays: the lighting probes of dynamic objects, a count, an
// offset and that many 160-byte records of forty big-endian words, kept bit
// for bit for the renderer that interprets them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::irradiance {

using IrradianceProbe = std::array<std::uint32_t, 40>;
inline constexpr std::size_t kProbeSize = 160;

enum class IrradianceError {
  kHeaderTruncated,
  kInvalidArrayPointer,
  kArrayTruncated,
};

std::string_view message(IrradianceError error);

base::Result<std::vector<IrradianceProbe>, IrradianceError> parse_irradiance(
    std::span<const std::uint8_t> bytes);

// Whole records of `stride` (160) bytes, each word turned to host order;
// bytes after the last whole record are ignored.
std::vector<IrradianceProbe> convert_irradiance_records(std::span<const std::uint8_t> array,
                                                        std::size_t stride = kProbeSize);

}  // namespace tarvo2::formats::irradiance
