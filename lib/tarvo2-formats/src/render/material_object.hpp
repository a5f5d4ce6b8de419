#pragma once

// Render material objects: the materials of one model, each a run of
// consecutive channels. A channel is a named shader input that is either a
// texture reference (texture name and 64-bit key) or a constant of four
// 32-bit words. Mesh data names a material by the byte offset of its record
// inside the object, which `material_at_offset` resolves.
//
// MaterialObjectError is also the failure of decoding texture payloads.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/processed/processed_data_error.hpp"

namespace tarvo2::formats::render {

struct MaterialObjectError {
  using Truncated = processed::ProcessedDataError::Truncated;
  using IntegerOverflow = processed::ProcessedDataError::IntegerOverflow;
  struct InvalidChannelOffset {
    std::uint32_t offset;
    bool operator==(const InvalidChannelOffset&) const = default;
  };
  struct InvalidChannelSpan {
    std::uint64_t first;
    std::uint64_t count;
    bool operator==(const InvalidChannelSpan&) const = default;
  };
  using UnterminatedString = processed::ProcessedDataError::UnterminatedString;
  using InvalidUtf8 = processed::ProcessedDataError::InvalidUtf8;
  struct UnsupportedTextureFormat {
    std::uint32_t format;
    bool operator==(const UnsupportedTextureFormat&) const = default;
  };
  struct UnsupportedTextureType {
    std::uint8_t type;
    bool operator==(const UnsupportedTextureType&) const = default;
  };
  struct UnsupportedTextureBlockSize {
    std::uint32_t size;
    bool operator==(const UnsupportedTextureBlockSize&) const = default;
  };
  struct UnsupportedLinearTextureLayout {
    bool operator==(const UnsupportedLinearTextureLayout&) const = default;
  };
  struct TexturePayloadTooSmall {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t actual;
    bool operator==(const TexturePayloadTooSmall&) const = default;
  };

  // The channels name more text than a generous multiple of the object's
  // size (names shared by many channels); the parse stops at the text at
  // `offset` instead of letting a small object demand unbounded memory.
  using TextBudgetExceeded = processed::ProcessedDataError::TextBudgetExceeded;

  using Variant =
      std::variant<Truncated, IntegerOverflow, InvalidChannelOffset, InvalidChannelSpan,
                   UnterminatedString, InvalidUtf8, UnsupportedTextureFormat,
                   UnsupportedTextureType, UnsupportedTextureBlockSize,
                   UnsupportedLinearTextureLayout, TexturePayloadTooSmall, TextBudgetExceeded>;
  Variant value;

  // "InvalidChannelSpan { first: 3, count: 1 }", "UnsupportedTextureType(4)"
  std::string debug_form() const;
  // "invalid Tarvo 2 material object: " followed by the debug form.
  std::string message() const;
  bool operator==(const MaterialObjectError&) const = default;
};

template <typename T>
using MaterialResult = base::Result<T, MaterialObjectError>;

struct MaterialRecord {
  std::uint64_t first_channel = 0;  // index into MaterialObject::channels
  std::uint64_t channel_count = 0;
  std::uint32_t value = 0;
  bool operator==(const MaterialRecord&) const = default;
};

struct TextureChannel {
  std::string texture_name;
  std::uint64_t key = 0;
  std::uint32_t extra = 0;
  bool operator==(const TextureChannel&) const = default;
};

struct ConstantChannel {
  std::array<std::uint32_t, 4> words{};
  bool operator==(const ConstantChannel&) const = default;
};

struct MaterialChannel {
  std::string name;
  std::variant<TextureChannel, ConstantChannel> source;
  std::uint16_t flags = 0;
  std::uint16_t second = 0;
  bool operator==(const MaterialChannel&) const = default;
};

inline constexpr std::uint16_t kConstantChannelFlag = 0x2;

// Invariant of a parsed object: every material's channel run lies inside
// `channels`.
struct MaterialObject {
  std::vector<MaterialRecord> materials;
  std::vector<MaterialChannel> channels;
  std::uint32_t material_table_offset = 0;
  std::uint32_t channel_table_offset = 0;
  std::uint32_t object_size = 0;
};

inline constexpr std::size_t kMaterialHeaderSize = 20;
inline constexpr std::size_t kMaterialRecordSize = 12;
inline constexpr std::size_t kMaterialChannelRecordSize = 32;

MaterialResult<MaterialObject> parse_material_object(std::span<const std::uint8_t> bytes);

// The byte offset of material `index`'s record; none when it does not fit in
// 32 bits.
std::optional<std::uint32_t> material_offset(const MaterialObject& object, std::uint64_t index);

// The material whose record starts at `offset`; none for an offset outside
// the table or between records.
std::optional<MaterialRecord> material_at_offset(const MaterialObject& object,
                                                 std::uint32_t offset);

std::span<const MaterialChannel> material_channels(const MaterialObject& object,
                                                   const MaterialRecord& material);

// The zero-terminated UTF-8 text at `offset`, without its terminator.
MaterialResult<std::string> read_object_string(std::span<const std::uint8_t> bytes,
                                               std::uint32_t offset);

}  // namespace tarvo2::formats::render
