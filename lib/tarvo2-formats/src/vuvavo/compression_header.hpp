#pragma once

// Bone transforms and the compression headers of clip and pose parts. A
// record's compression word picks the form of every part's header: RAW
// (uncompressed frames behind a 32-byte header of channel masks), VBR
// (variable-bit-rate blocks behind a header of channel ranges and a constant
// dictionary, with a prelude at the start of the part's data), or a word
// this reader does not know, whose header bytes are kept as they are.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "lib/tarvo2-formats/src/vuvavo/vuvavo_error.hpp"

namespace tarvo2::formats::vuvavo {

// One bone's transform: scale (x, y, z, 1), rotation quaternion (x, y, z, w)
// and translation (x, y, z, 1).
struct VuvavoSqt {
  std::array<float, 4> scale{1.0f, 1.0f, 1.0f, 1.0f};
  std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 4> translation{0.0f, 0.0f, 0.0f, 1.0f};
  bool operator==(const VuvavoSqt&) const = default;
};

inline VuvavoSqt vuvavo_sqt_identity() { return VuvavoSqt{}; }

inline constexpr std::uint32_t kRawCompressionWord = 0x00004452;
inline constexpr std::uint32_t kVbrCompressionWord = 0x00524256;

// The 32 bytes of a RAW part's header, big-endian.
struct RawCompressionHeader {
  std::array<std::uint8_t, 32> bytes{};

  std::uint32_t word(std::size_t index) const;  // index 0-5: the channel masks
  std::uint32_t scale_mask() const { return word(0); }
  std::uint32_t rotation_mask() const { return word(2); }
  std::uint32_t translation_mask() const { return word(4); }
  std::uint16_t declared_stride() const;
  std::uint8_t bone_byte() const { return bytes[26]; }
  std::uint8_t selector() const { return bytes[27]; }
  std::uint8_t rotation_format() const { return bytes[28]; }
  // 12 per stored scale or translation, 16 (or 4 packed) per rotation.
  std::uint64_t computed_stride() const;
  std::vector<std::uint64_t> channel_masks() const;
  std::vector<std::uint64_t> format_flags() const;
  bool operator==(const RawCompressionHeader&) const = default;
};

struct VbrChannelDescription {
  std::uint16_t animated_count = 0;
  std::uint16_t constant_count = 0;
  float minimum = 0;
  float maximum = 0;
  std::uint8_t components = 0;
  std::array<std::uint8_t, 3> unnamed{};
};

struct VbrCompressionHeader {
  std::uint16_t constant_run_bytes = 0;
  std::uint16_t frame_count = 0;
  float quantization_scale_a = 0;
  float quantization_scale_b = 0;
  std::uint8_t channel_count = 0;
  std::uint8_t dictionary_size = 0;
  std::array<std::uint8_t, 2> reserved{};
  std::vector<float> constant_dictionary;
  std::vector<std::uint16_t> block_sizes;
  std::vector<std::uint8_t> alignment_padding;
  std::vector<VbrChannelDescription> channels;
  std::vector<std::uint8_t> trailing;
};

struct VbrPrelude {
  std::vector<std::vector<float>> constant_values;  // one list per channel
  std::vector<std::uint8_t> constant_map;           // 1 = constant, channel-major
  std::vector<std::uint8_t> width_table;            // 4 bytes per coefficient row
  std::vector<std::pair<std::size_t, std::size_t>> block_ranges;
  std::vector<std::uint8_t> trailing;
};

// A header of a compression word this reader does not know.
struct OtherCompressionHeader {
  std::uint32_t word = 0;
  std::vector<std::uint8_t> bytes;
};

using CompressionHeader =
    std::variant<RawCompressionHeader, VbrCompressionHeader, OtherCompressionHeader>;

VuvavoResult<VbrCompressionHeader> parse_vbr_compression_header(
    std::span<const std::uint8_t> header);

VuvavoResult<VbrPrelude> parse_vbr_prelude(const VbrCompressionHeader& header,
                                           std::span<const std::uint8_t> data);

// Coefficient rows: the sum over channels of animated_count x components.
VuvavoResult<std::uint64_t> vbr_coefficient_rows(const VbrCompressionHeader& header);

VuvavoResult<CompressionHeader> parse_compression_header(std::uint32_t compression_word,
                                                         std::span<const std::uint8_t> header);

}  // namespace tarvo2::formats::vuvavo
