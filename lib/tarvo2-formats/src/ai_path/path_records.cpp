#include "lib/tarvo2-formats/src/ai_path/path_records.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/arena/variant_error.hpp"

namespace tarvo2::formats::ai_path {

namespace {

using base::load_u16_be;
using base::load_u32_be;
using base::load_u64_be;

constexpr std::uint64_t kPathRecordSize = 96;
constexpr std::uint64_t kNodeSize = 44;
constexpr std::uint64_t kExtensionSize = 40;
constexpr std::uint64_t kGroupSize = 12;
constexpr std::uint64_t kItemSize = 24;


template <std::size_t N>
std::array<std::uint8_t, N> stored(std::span<const std::uint8_t> blob, std::uint64_t at) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(blob.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
  return out;
}

class PathParser {
 public:
  explicit PathParser(std::span<const std::uint8_t> blob) : blob_(blob), len_(blob.size()) {}

  base::Result<std::vector<PathRecord>, PathDataError> parse() {
    TARVO2_TRY(require(0, 4));
    TARVO2_TRY(require(4, 4));
    const std::uint32_t count = load_u32_be(blob_, 0);
    const std::uint32_t table = load_u32_be(blob_, 4);
    std::vector<PathRecord> paths;
    if (table == 0) return paths;
    TARVO2_TRY(require_target(4, 0, table));
    paths.reserve(fitting(count, table, kPathRecordSize));
    for (std::uint64_t i = 0; i < count; ++i) {
      paths.push_back(TARVO2_TRY(parse_path(table + kPathRecordSize * i)));
    }
    return paths;
  }

 private:
  // A count from the file is only a claim: reserve no more records of `size`
  // bytes than fit between `first` and the end of the blob.
  std::size_t fitting(std::uint64_t count, std::uint64_t first, std::uint64_t size) const {
    return static_cast<std::size_t>(std::min(count, (len_ - std::min(first, len_)) / size));
  }

  base::Result<void, PathDataError> require(std::uint64_t offset, std::uint64_t needed) const {
    if (offset > len_ || needed > len_ - offset) {
      return arena::variant_err<PathDataError>(PathDataError::Truncated{offset, needed, len_});
    }
    return base::Ok{};
  }

  // The offset stored at `field` (relative to `base`) must point inside the blob.
  base::Result<std::uint64_t, PathDataError> require_target(std::uint64_t field, std::uint64_t base,
                                                            std::uint32_t pointer) const {
    const std::uint64_t target = base + pointer;
    if (target >= len_)
      return arena::variant_err<PathDataError>(PathDataError::PointerOutsideObject{field, pointer});
    return target;
  }

  base::Result<std::uint32_t, PathDataError> read_count(std::uint64_t field) const {
    const std::uint32_t count = load_u32_be(blob_, field);
    if (count >= 0x80000000u) {
      return arena::variant_err<PathDataError>(
          PathDataError::NegativeCount{field, static_cast<std::int32_t>(count)});
    }
    return count;
  }

  base::Result<void, PathDataError> count_record(std::uint64_t offset) {
    if (++records_ > len_)
      return arena::variant_err<PathDataError>(PathDataError::TooManyRecords{offset, len_});
    return base::Ok{};
  }

  base::Result<PathRecord, PathDataError> parse_path(std::uint64_t rec) {
    TARVO2_TRY(require(rec, kPathRecordSize));
    PathRecord path;

    const std::uint32_t node_count = TARVO2_TRY(read_count(rec + 52));
    if (const std::uint32_t nodes_at = load_u32_be(blob_, rec + 48); nodes_at != 0) {
      const std::uint64_t first = TARVO2_TRY(require_target(rec + 48, rec, nodes_at));
      path.nodes.reserve(fitting(node_count, first, kNodeSize));
      for (std::uint64_t j = 0; j < node_count; ++j) {
        path.nodes.push_back(TARVO2_TRY(parse_node(first + kNodeSize * j)));
      }
    }

    const std::uint32_t group_count = TARVO2_TRY(read_count(rec + 64));
    if (const std::uint32_t groups_at = load_u32_be(blob_, rec + 60); groups_at != 0) {
      const std::uint64_t first = TARVO2_TRY(require_target(rec + 60, rec, groups_at));
      path.groups.reserve(fitting(group_count, first, kGroupSize));
      for (std::uint64_t k = 0; k < group_count; ++k) {
        path.groups.push_back(TARVO2_TRY(parse_group(first + kGroupSize * k)));
      }
    }

    for (std::size_t w = 0; w < 4; ++w) {
      path.block_0[w] = load_u32_be(blob_, rec + 4 * w);
      path.block_16[w] = load_u32_be(blob_, rec + 16 + 4 * w);
    }
    path.stored_32 = stored<4>(blob_, rec + 32);
    path.stored_36 = stored<8>(blob_, rec + 36);
    path.stored_44 = stored<4>(blob_, rec + 44);
    path.flag_word = load_u32_be(blob_, rec + 56);
    path.word_68 = load_u32_be(blob_, rec + 68);
    path.value_72 = load_u64_be(blob_, rec + 72);
    for (std::size_t w = 0; w < 3; ++w) path.words_80[w] = load_u32_be(blob_, rec + 80 + 4 * w);
    path.word_92 = load_u32_be(blob_, rec + 92);
    return path;
  }

  base::Result<PathNode, PathDataError> parse_node(std::uint64_t at) {
    TARVO2_TRY(require(at, kNodeSize));
    TARVO2_TRY(count_record(at));
    PathNode node;
    node.word_0 = load_u32_be(blob_, at);
    node.value_4 = load_u64_be(blob_, at + 4);
    node.word_12 = load_u32_be(blob_, at + 12);
    node.value_16 = load_u64_be(blob_, at + 16);
    node.stored_24 = stored<8>(blob_, at + 24);
    node.extension_offset = load_u32_be(blob_, at + 32);
    node.stored_36 = stored<8>(blob_, at + 36);
    if (node.extension_offset != 0) {
      const std::uint64_t ext = TARVO2_TRY(require_target(at + 32, at, node.extension_offset));
      TARVO2_TRY(require(ext, kExtensionSize));
      node.extension = PathNodeExtension{load_u32_be(blob_, ext),
                                         load_u64_be(blob_, ext + 4),
                                         load_u32_be(blob_, ext + 12),
                                         load_u64_be(blob_, ext + 16),
                                         load_u32_be(blob_, ext + 24),
                                         load_u64_be(blob_, ext + 28),
                                         load_u16_be(blob_, ext + 36),
                                         blob_[ext + 38],
                                         blob_[ext + 39]};
    }
    return node;
  }

  base::Result<PathGroup, PathDataError> parse_group(std::uint64_t at) {
    TARVO2_TRY(require(at, kGroupSize));
    TARVO2_TRY(count_record(at));
    PathGroup group;
    const std::uint32_t items_at = load_u32_be(blob_, at);
    const std::uint32_t item_count = load_u32_be(blob_, at + 4);
    group.value = load_u32_be(blob_, at + 8);
    if (items_at != 0) {
      const std::uint64_t first = TARVO2_TRY(require_target(at, at, items_at));
      group.items.reserve(fitting(item_count, first, kItemSize));
      for (std::uint64_t m = 0; m < item_count; ++m) {
        const std::uint64_t item = first + kItemSize * m;
        TARVO2_TRY(require(item, kItemSize));
        TARVO2_TRY(count_record(item));
        group.items.push_back({stored<4>(blob_, item),
                               stored<8>(blob_, item + 4),
                               stored<4>(blob_, item + 12),
                               {load_u32_be(blob_, item + 16), load_u32_be(blob_, item + 20)}});
      }
    }
    return group;
  }

  std::span<const std::uint8_t> blob_;
  std::uint64_t len_;
  std::uint64_t records_ = 0;
};

}  // namespace

std::string PathDataError::message() const {
  return std::visit(
      arena::Overloaded{
          [](const Truncated& e) {
            return fmt::format("AI path data truncated: {} bytes at {:#x} of {:#x}", e.needed,
                               e.offset, e.len);
          },
          [](const PointerOutsideObject& e) {
            return fmt::format("AI path pointer {:#x} at {:#x} leaves the object", e.pointer,
                               e.offset);
          },
          [](const NegativeCount& e) {
            return fmt::format("AI path count {} at {:#x} is negative", e.count, e.offset);
          },
          [](const TooManyRecords& e) {
            return fmt::format("AI path data names more records than its {:#x} bytes at {:#x}",
                               e.len, e.offset);
          },
      },
      value);
}

base::Result<std::vector<PathRecord>, PathDataError> parse_path_records(
    std::span<const std::uint8_t> blob) {
  return PathParser(blob).parse();
}

}  // namespace tarvo2::formats::ai_path