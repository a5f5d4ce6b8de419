#include "lib/tarvo2-formats/src/render/material_object.hpp"

#include <limits>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/arena/variant_error.hpp"
#include "lib/tarvo2-formats/src/processed/processed_read.hpp"

namespace tarvo2::formats::render {

namespace {

using E = MaterialObjectError;
using Bytes = std::span<const std::uint8_t>;

// The table must fit inside the object; offsets and counts are 32-bit, so
// their 64-bit end never wraps.
MaterialResult<void> check_table(Bytes bytes, std::uint32_t offset, std::uint32_t count,
                                 std::uint64_t record_size) {
  const std::uint64_t end = std::uint64_t{offset} + record_size * count;
  if (end > bytes.size()) return arena::variant_err<E>(E::Truncated{offset, end, bytes.size()});
  return base::Ok{};
}

}  // namespace

std::string MaterialObjectError::debug_form() const {
  return std::visit(
      arena::Overloaded{
          [](const Truncated& e) { return processed::debug_form(e); },
          [](const IntegerOverflow&) { return std::string("IntegerOverflow"); },
          [](const InvalidChannelOffset& e) {
            return fmt::format("InvalidChannelOffset({})", e.offset);
          },
          [](const InvalidChannelSpan& e) {
            return fmt::format("InvalidChannelSpan {{ first: {}, count: {} }}", e.first, e.count);
          },
          [](const UnterminatedString& e) {
            return fmt::format("UnterminatedString {{ offset: {} }}", e.offset);
          },
          [](const InvalidUtf8& e) { return fmt::format("InvalidUtf8 {{ offset: {} }}", e.offset); },
          [](const UnsupportedTextureFormat& e) {
            return fmt::format("UnsupportedTextureFormat({})", e.format);
          },
          [](const UnsupportedTextureType& e) {
            return fmt::format("UnsupportedTextureType({})", e.type);
          },
          [](const UnsupportedTextureBlockSize& e) {
            return fmt::format("UnsupportedTextureBlockSize({})", e.size);
          },
          [](const UnsupportedLinearTextureLayout&) {
            return std::string("UnsupportedLinearTextureLayout");
          },
          [](const TexturePayloadTooSmall& e) {
            return fmt::format("TexturePayloadTooSmall {{ offset: {}, size: {}, actual: {} }}",
                               e.offset, e.size, e.actual);
          },
          [](const TextBudgetExceeded& e) {
            return fmt::format("TextBudgetExceeded {{ offset: {} }}", e.offset);
          },
      },
      value);
}

std::string MaterialObjectError::message() const {
  return "invalid Tarvo 2 material object: " + debug_form();
}

MaterialResult<std::string> read_object_string(Bytes bytes, std::uint32_t offset) {
  auto text = processed::read_nul_string_at(bytes, offset, offset);
  if (text) return std::move(*text);
  return std::visit(
      [](const auto& kind) -> MaterialResult<std::string> {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, E::Truncated> || std::is_same_v<K, E::UnterminatedString> ||
                      std::is_same_v<K, E::InvalidUtf8>) {
          return arena::variant_err<E>(kind);
        } else {
          base::panic("validated: a text read fails only as truncated, unterminated or not UTF-8");
        }
      },
      text.error().value);
}

MaterialResult<MaterialObject> parse_material_object(Bytes bytes) {
  if (bytes.size() < kMaterialHeaderSize) {
    return arena::variant_err<E>(E::Truncated{0, kMaterialHeaderSize, bytes.size()});
  }
  const std::uint32_t material_count = base::load_u32_be(bytes, 0);
  const std::uint32_t channel_count = base::load_u32_be(bytes, 4);
  MaterialObject object;
  object.material_table_offset = base::load_u32_be(bytes, 8);
  object.channel_table_offset = base::load_u32_be(bytes, 12);
  object.object_size = base::load_u32_be(bytes, 16);
  TARVO2_TRY(check_table(bytes, object.material_table_offset, material_count, kMaterialRecordSize));
  TARVO2_TRY(check_table(bytes, object.channel_table_offset, channel_count,
                         kMaterialChannelRecordSize));
  if (object.object_size > bytes.size()) {
    return arena::variant_err<E>(E::Truncated{object.object_size, object.object_size, bytes.size()});
  }

  // Both tables were checked against the object, so the counts are bounded
  // by its length; the texts are bounded by the budget.
  processed::TextBudget budget(bytes.size());
  const auto read_text = [&](std::uint32_t offset) -> MaterialResult<std::string> {
    std::string text = TARVO2_TRY(read_object_string(bytes, offset));
    if (!budget.take(text.size())) return arena::variant_err<E>(E::TextBudgetExceeded{offset});
    return text;
  };
  object.channels.reserve(channel_count);
  for (std::uint64_t i = 0; i < channel_count; ++i) {
    const std::size_t at = object.channel_table_offset + kMaterialChannelRecordSize * i;
    MaterialChannel channel;
    channel.flags = base::load_u16_be(bytes, at + 4);
    channel.second = base::load_u16_be(bytes, at + 6);
    if ((channel.flags & kConstantChannelFlag) != 0) {
      ConstantChannel constant;
      for (std::size_t k = 0; k < 4; ++k) constant.words[k] = base::load_u32_be(bytes, at + 16 + 4 * k);
      channel.source = constant;
    } else {
      TextureChannel texture;
      texture.key = base::load_u64_be(bytes, at + 16);
      texture.extra = base::load_u32_be(bytes, at + 28);
      texture.texture_name = TARVO2_TRY(read_text(base::load_u32_be(bytes, at + 24)));
      channel.source = std::move(texture);
    }
    channel.name = TARVO2_TRY(read_text(base::load_u32_be(bytes, at)));
    object.channels.push_back(std::move(channel));
  }

  object.materials.reserve(material_count);
  for (std::uint64_t i = 0; i < material_count; ++i) {
    const std::size_t at = object.material_table_offset + kMaterialRecordSize * i;
    const std::uint32_t count = base::load_u32_be(bytes, at);
    const std::uint32_t value = base::load_u32_be(bytes, at + 4);
    const std::uint32_t first_offset = base::load_u32_be(bytes, at + 8);
    if (first_offset < object.channel_table_offset ||
        (first_offset - object.channel_table_offset) % kMaterialChannelRecordSize != 0) {
      return arena::variant_err<E>(E::InvalidChannelOffset{first_offset});
    }
    const std::uint64_t first =
        (first_offset - object.channel_table_offset) / kMaterialChannelRecordSize;
    if (first + count > channel_count) return arena::variant_err<E>(E::InvalidChannelSpan{first, count});
    object.materials.push_back(MaterialRecord{first, count, value});
  }
  return object;
}

std::optional<std::uint32_t> material_offset(const MaterialObject& object, std::uint64_t index) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (index > kMax) return std::nullopt;
  const std::uint64_t offset = object.material_table_offset + kMaterialRecordSize * index;
  if (offset > kMax) return std::nullopt;
  return static_cast<std::uint32_t>(offset);
}

std::optional<MaterialRecord> material_at_offset(const MaterialObject& object,
                                                 std::uint32_t offset) {
  if (offset < object.material_table_offset) return std::nullopt;
  const std::uint32_t delta = offset - object.material_table_offset;
  if (delta % kMaterialRecordSize != 0) return std::nullopt;
  const std::size_t index = delta / kMaterialRecordSize;
  if (index >= object.materials.size()) return std::nullopt;
  return object.materials[index];
}

std::span<const MaterialChannel> material_channels(const MaterialObject& object,
                                                   const MaterialRecord& material) {
  if (material.first_channel > object.channels.size() ||
      material.channel_count > object.channels.size() - material.first_channel) {
    base::panic("validated: a material's channel run lies inside its object");
  }
  return std::span<const MaterialChannel>(object.channels)
      .subspan(material.first_channel, material.channel_count);
}

}  // namespace tarvo2::formats::render
