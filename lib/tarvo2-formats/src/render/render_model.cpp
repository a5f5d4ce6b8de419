#include "lib/tarvo2-formats/src/render/render_model.hpp"

#include <limits>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/arena/variant_error.hpp"
#include "lib/tarvo2-formats/src/processed/processed_read.hpp"

namespace tarvo2::formats::render {

namespace {

using E = RenderGeometryError;
using Bytes = std::span<const std::uint8_t>;

base::ErrValue<E> truncated(std::uint64_t offset, std::uint64_t required, std::uint64_t actual) {
  return arena::variant_err<E>(E::Truncated{offset, required, actual});
}

template <std::size_t N>
GeometryResult<std::array<std::uint32_t, N>> read_words(Bytes bytes, std::uint64_t offset) {
  std::array<std::uint32_t, N> out{};
  for (std::size_t k = 0; k < N; ++k) {
    if (offset > std::numeric_limits<std::uint64_t>::max() - 4 * k - 4) {
      return arena::variant_err<E>(E::IntegerOverflow{});
    }
    const std::uint64_t at = offset + 4 * k;
    if (at + 4 > bytes.size()) return truncated(at, at + 4, bytes.size());
    out[k] = base::load_u32_be(bytes, at);
  }
  return out;
}

// A required table: present and inside the object. Offsets and counts are
// 32- and 16-bit, so the end never wraps in 64 bits.
GeometryResult<std::uint32_t> required_table(Bytes bytes, std::size_t field, std::uint64_t count,
                                             std::uint64_t size) {
  const std::uint32_t offset = base::load_u32_be(bytes, field);
  if (offset == 0) return arena::variant_err<E>(E::MissingOffset{field});
  const std::uint64_t end = offset + count * size;
  if (end > bytes.size()) return truncated(offset, end, bytes.size());
  return offset;
}

PresentWord present_word(Bytes bytes, std::size_t at) {
  const std::uint32_t word = base::load_u32_be(bytes, at);
  return {word != 0, word};
}

}  // namespace

GeometryResult<std::array<std::uint32_t, 8>> read_geometry_words8(Bytes bytes, std::uint64_t offset) {
  return read_words<8>(bytes, offset);
}

GeometryResult<std::array<std::uint32_t, 4>> read_geometry_words4(Bytes bytes, std::uint64_t offset) {
  return read_words<4>(bytes, offset);
}

GeometryResult<std::array<std::uint32_t, 2>> read_leading_words(Bytes bytes) {
  if (bytes.size() < 24) return truncated(0, 24, bytes.size());
  return std::array<std::uint32_t, 2>{base::load_u32_be(bytes, 0), base::load_u32_be(bytes, 4)};
}

GeometryResult<std::uint16_t> render_model_reference_count(Bytes bytes) {
  if (bytes.size() < 52) return truncated(50, 52, bytes.size());
  return base::load_u16_be(bytes, 50);
}

GeometryResult<RenderModelObject> parse_render_model_object(Bytes bytes) {
  if (bytes.size() < kRenderModelHeaderSize) return truncated(0, kRenderModelHeaderSize, bytes.size());
  RenderModelObject m;
  m.matrix_table = present_word(bytes, 32);
  m.reference_table = present_word(bytes, 36);
  m.name_table = present_word(bytes, 40);
  m.second_offset = present_word(bytes, 44);
  m.part_extent_table = present_word(bytes, 60);
  m.has_part_table = base::load_u32_be(bytes, 56) != 0;
  m.header_count = base::load_u16_be(bytes, 48);
  m.reference_count = base::load_u16_be(bytes, 50);
  m.matrix_count = base::load_u16_be(bytes, 52);
  m.part_count = base::load_u16_be(bytes, 54);

  if (m.matrix_count != 0) {
    const std::uint32_t matrices = TARVO2_TRY(required_table(bytes, 32, m.matrix_count, 64));
    m.matrices.reserve(m.matrix_count);
    for (std::size_t i = 0; i < m.matrix_count; ++i) {
      std::array<std::uint32_t, 16> matrix{};
      for (std::size_t k = 0; k < 16; ++k) matrix[k] = base::load_u32_be(bytes, matrices + 64 * i + 4 * k);
      m.matrices.push_back(matrix);
    }
    if (!m.name_table.present) return arena::variant_err<E>(E::MissingOffset{40});
    if (!m.second_offset.present) return arena::variant_err<E>(E::MissingOffset{44});
    const std::uint32_t names = TARVO2_TRY(required_table(bytes, 40, m.matrix_count, 4));
    if (m.second_offset.value > bytes.size()) {
      return truncated(m.second_offset.value, m.second_offset.value, bytes.size());
    }
    processed::TextBudget budget(bytes.size());
    m.names.reserve(m.matrix_count);
    for (std::size_t i = 0; i < m.matrix_count; ++i) {
      const std::uint32_t at = base::load_u32_be(bytes, names + 4 * i);
      auto name = processed::read_text_at(bytes, bytes.size(), at);
      if (!name) return arena::variant_err<E>(E::InvalidString{at});
      if (!budget.take(name->size())) return arena::variant_err<E>(E::TextBudgetExceeded{at});
      m.names.push_back(std::move(*name));
    }
  }

  if (m.reference_count != 0) {
    const std::uint32_t references = TARVO2_TRY(required_table(bytes, 36, m.reference_count, 8));
    m.references.reserve(m.reference_count);
    for (std::size_t i = 0; i < m.reference_count; ++i) {
      const std::size_t at = references + 8 * i;
      m.references.push_back({base::load_u32_be(bytes, at + 4) != 0, base::load_u64_be(bytes, at)});
    }
  }

  if (m.part_count != 0) {
    const std::uint32_t parts = TARVO2_TRY(required_table(bytes, 56, m.part_count, 32));
    m.parts.reserve(m.part_count);
    for (std::size_t i = 0; i < m.part_count; ++i) {
      m.parts.push_back(TARVO2_TRY(read_geometry_words8(bytes, parts + 32 * std::uint64_t{i})));
    }
    if (m.part_extent_table.present) {
      const std::uint32_t extents = TARVO2_TRY(required_table(bytes, 60, m.part_count, 16));
      m.part_extents.reserve(m.part_count);
      for (std::size_t i = 0; i < m.part_count; ++i) {
        m.part_extents.push_back(TARVO2_TRY(read_geometry_words4(bytes, extents + 16 * std::uint64_t{i})));
      }
    }
  }

  m.header_words = TARVO2_TRY(read_geometry_words8(bytes, 0));
  return m;
}

}  // namespace tarvo2::formats::render
