#include "lib/tarvo2-formats/src/world_stream/stream_assets.hpp"

#include <new>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/arena/variant_error.hpp"

namespace tarvo2::formats::world_stream {

namespace {

constexpr std::uint64_t kAssetHeaderSize = 24;
constexpr std::size_t kTextureTocHeaderSize = 80;
constexpr std::size_t kTextureTocEntrySize = 16;

}  // namespace

base::Result<StreamAssets, StreamTableError> parse_stream_assets(
    std::span<const std::uint8_t> payload, std::uint64_t count) {
  StreamAssets out;
  if (count == 0) return out;
  const std::uint64_t length = payload.size();
  if (length <= kAssetHeaderSize) {
    return arena::variant_err<StreamTableError>(StreamTableError::AssetParseWindowTooSmall{0, length});
  }
  if ((length - 1) / kAssetHeaderSize < count) {
    return arena::variant_err<StreamTableError>(StreamTableError::AssetCountOutsidePayload{count, length});
  }
  // The count is bounded by the payload length here, so this cannot be huge.
  try {
    out.assets.reserve(count);
  } catch (const std::bad_alloc&) {
    return arena::variant_err<StreamTableError>(StreamTableError::AssetAllocationFailed{count});
  }

  std::uint64_t offset = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t left = length - offset;
    if (left <= kAssetHeaderSize) {
      return arena::variant_err<StreamTableError>(StreamTableError::AssetParseWindowTooSmall{i, left});
    }
    StreamAsset asset;
    asset.record_offset = offset;
    asset.id = base::load_u64_be(payload, offset);
    asset.data_length = base::load_u32_be(payload, offset + 8);
    asset.data_offset = base::load_u32_be(payload, offset + 12);
    asset.record_size = base::load_u32_be(payload, offset + 16);
    if (asset.record_size == 0)
      return arena::variant_err<StreamTableError>(StreamTableError::ZeroAssetStride{i});
    if (asset.record_size > kMaxStreamAssetStride) {
      return arena::variant_err<StreamTableError>(
          StreamTableError::AssetStrideTooLarge{i, asset.record_size, kMaxStreamAssetStride});
    }
    if (asset.record_size > left)
      return arena::variant_err<StreamTableError>(StreamTableError::AssetStrideOutsidePayload{i});
    if (asset.data_offset < kAssetHeaderSize ||
        std::uint64_t{asset.data_offset} + asset.data_length > asset.record_size) {
      return arena::variant_err<StreamTableError>(StreamTableError::AssetDataOutsideStride{i});
    }
    asset.data_start = offset + asset.data_offset;
    asset.data_end = asset.data_start + asset.data_length;
    out.assets.push_back(asset);
    offset += asset.record_size;
  }
  out.end_offset = offset;
  return out;
}

base::Result<TextureTocObject, processed::ProcessedDataError> parse_texture_toc_object(
    std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kTextureTocHeaderSize) {
    return arena::variant_err<processed::ProcessedDataError>(
        processed::ProcessedDataError::Truncated{0, kTextureTocHeaderSize, bytes.size()});
  }
  TextureTocObject object;
  for (std::size_t k = 0; k < object.words.size(); ++k) {
    object.words[k] = base::load_u32_be(bytes, 4 * k);
  }
  const std::uint32_t count = object.entry_count();
  const std::uint64_t at = object.entry_offset();
  if (count != 0 && at == 0)
    return arena::variant_err<processed::ProcessedDataError>(processed::ProcessedDataError::MissingOffset{72});
  const std::uint64_t end = at + kTextureTocEntrySize * std::uint64_t{count};
  if (end > bytes.size())
    return arena::variant_err<processed::ProcessedDataError>(processed::ProcessedDataError::Truncated{at, end, bytes.size()});
  object.entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = at + kTextureTocEntrySize * std::size_t{i};
    object.entries.push_back(
        {{base::load_u32_be(bytes, entry), base::load_u32_be(bytes, entry + 4)},
         base::load_u64_be(bytes, entry + 8)});
  }
  return object;
}

}  // namespace tarvo2::formats::world_stream