#include "engine/tarvo-data/src/animation_metadata/native.hpp"

#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "engine/tarvo-data/src/fast_string.hpp"
#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo::data::animation_metadata {

using tarvo2::base::Err;
using tarvo2::base::Ok;

namespace {

abin::AbinResult<abin::AbinReader> record_reader(const abin::AnimationBank& bank,
                                                 const abin::BankRecord& record) {
  return abin::record_range(bank.reader(), record.offset, record.offset + record.size);
}

std::vector<float> as_floats(const std::vector<std::uint32_t>& words) {
  std::vector<float> out;
  out.reserve(words.size());
  for (std::uint32_t w : words) out.push_back(std::bit_cast<float>(w));
  return out;
}

// The range of `size` bytes that the relative offset stored at `word` points
// to from `base`.
abin::AbinResult<abin::AbinRange> table_at(const abin::AbinReader& reader, std::uint64_t base,
                                           std::uint64_t word, std::uint64_t size) {
  const std::uint32_t relative = TARVO2_TRY(abin::read_u32(reader, word));
  return abin::resolve_relative(reader, base, relative, size);
}

bool finite(float v) {
  return std::isfinite(v);
}

bool all_finite(const std::vector<float>& values) {
  for (float v : values) {
    if (!finite(v)) return false;
  }
  return true;
}

bool canonical(const std::string& name, std::size_t max_len) {
  return validate_canonical_fast_string(name, max_len).has_value();
}

// The first name of the list that is not canonical fails with the
// canonical-name message.
CheckResult check_names(const std::vector<std::string>& names, std::size_t max_len) {
  for (const std::string& name : names) TARVO2_TRY(validate_canonical_fast_string(name, max_len));
  return Ok{};
}

}  // namespace

std::vector<std::uint32_t> payload_words(std::span<const std::uint8_t> payload) {
  std::vector<std::uint32_t> words;
  words.reserve(payload.size() / 4);
  for (std::size_t i = 0; i + 4 <= payload.size(); i += 4) {
    words.push_back(tarvo2::base::load_u32_be(payload, i));
  }
  return words;
}

abin::AbinResult<BlendSpace> read_blend_space(const abin::AnimationBank& bank,
                                              const abin::BankRecord& record) {
  const abin::AbinReader rec = TARVO2_TRY(record_reader(bank, record));
  const std::uint64_t p = record.payload_offset;
  BlendSpace node;
  node.name = record.name;
  node.record_offset = record.offset;
  const std::uint64_t child_count = TARVO2_TRY(abin::read_u32(rec, p));
  const abin::AbinRange children = TARVO2_TRY(table_at(rec, p, p + 4, child_count * 24));
  const std::uint64_t b = TARVO2_TRY(table_at(rec, p, p + 12, 44)).start;
  const std::uint32_t block_size = TARVO2_TRY(abin::read_u32(rec, b));
  const abin::AbinReader block = TARVO2_TRY(record_range(rec, b, b + block_size));
  const std::uint32_t k = TARVO2_TRY(abin::read_u32(block, b + 28));
  const std::uint32_t n = TARVO2_TRY(abin::read_u32(rec, p + 16));
  if (k == 0 || k > 4 || n < k)
    return Err(abin::abin_error_at(b + 28, "invalid BlendSpace dimension"));
  const abin::AbinRange dimensions = TARVO2_TRY(table_at(block, b, b + 32, k * 20));
  const std::uint64_t simplex_count = TARVO2_TRY(abin::read_u32(block, b + 36));
  std::uint64_t s = TARVO2_TRY(table_at(block, b, b + 40, simplex_count * 20)).start;
  const std::uint64_t d = k + 1;
  for (std::uint64_t index = 0; index < simplex_count; ++index) {
    const std::uint32_t size = TARVO2_TRY(abin::read_u32(block, s));
    const abin::AbinReader entry = TARVO2_TRY(record_range(block, s, s + size));
    if (TARVO2_TRY(abin::read_u32(entry, s + 16)) != d) {
      return Err(abin::abin_error_at(s + 16, "BlendSpace matrix dimension mismatch"));
    }
    TARVO2_TRY(abin::read_bytes(entry, s + 20, d * d * 4));
    const std::uint64_t child_at = TARVO2_TRY(table_at(entry, s, s + 4, d * 4)).start;
    const std::uint64_t scalar_at = TARVO2_TRY(table_at(entry, s, s + 8, d * 4)).start;
    const std::uint64_t normal_at = TARVO2_TRY(table_at(entry, s, s + 12, d * d * 4)).start;
    BlendSimplex simplex;
    for (std::uint64_t j = 0; j < d; ++j) {
      const std::uint64_t row = normal_at + 4 * d * j;
      if (TARVO2_TRY(abin::read_u32(entry, row)) != k) {
        return Err(abin::abin_error_at(row, "BlendSpace normal dimension mismatch"));
      }
      simplex.children.push_back(TARVO2_TRY(abin::read_u32(entry, child_at + 4 * j)));
      simplex.scalars.push_back(TARVO2_TRY(abin::read_f32(entry, scalar_at + 4 * j)));
      simplex.matrix_rows.push_back(
          as_floats(TARVO2_TRY(abin::read_blend_matrix_row(entry, s, j, k))));
      simplex.normals.push_back(as_floats(TARVO2_TRY(abin::read_blend_word_table(entry, row, k))));
    }
    node.simplices.push_back(std::move(simplex));
    s += size;
  }
  node.dimension_names = TARVO2_TRY(abin::read_name30_list(block, dimensions.start, 0, k));
  node.child_names = TARVO2_TRY(abin::read_name36_list(rec, children.start, 0, child_count));
  return node;
}

abin::AbinResult<PhaseBlend> read_phase_blend(const abin::AnimationBank& bank,
                                              const abin::BankRecord& record) {
  const abin::AbinReader rec = TARVO2_TRY(record_reader(bank, record));
  const std::uint64_t p = record.payload_offset;
  PhaseBlend node;
  node.name = record.name;
  node.record_offset = record.offset;
  const std::uint32_t count = TARVO2_TRY(abin::read_u32(rec, p + 8));
  node.parameter_name = TARVO2_TRY(abin::read_name(rec, p + 16, 5));
  node.child_names = TARVO2_TRY(abin::read_name36_table(rec, p, 0, count));
  return node;
}

abin::AbinResult<Selector> read_selector(const abin::AnimationBank& bank,
                                         const abin::BankRecord& record) {
  const abin::AbinReader rec = TARVO2_TRY(record_reader(bank, record));
  const std::uint64_t p = record.payload_offset;
  Selector node;
  node.name = record.name;
  node.record_offset = record.offset;
  node.parameter_name = TARVO2_TRY(abin::read_name(rec, p, 5));
  const std::uint64_t count = TARVO2_TRY(abin::read_u32(rec, p + 28));
  // The child table always holds at least the default child.
  const std::uint64_t child_entries = count == 0 ? 1 : count;
  const abin::AbinRange children = TARVO2_TRY(table_at(rec, p, p + 20, child_entries * 24));
  const abin::AbinRange keys = TARVO2_TRY(table_at(rec, p, p + 24, count * 20));
  node.default_child = TARVO2_TRY(abin::read_name(rec, children.start, 6));
  node.child_names = TARVO2_TRY(abin::read_name36_list(rec, children.start, 0, count));
  node.keys = TARVO2_TRY(abin::read_name30_list(rec, keys.start, 0, count));
  return node;
}

abin::AbinResult<SelectionSpace> read_selection_space(const abin::AnimationBank& bank,
                                                      const abin::BankRecord& record) {
  const abin::AbinReader rec = TARVO2_TRY(record_reader(bank, record));
  const std::uint64_t p = record.payload_offset;
  SelectionSpace node;
  node.name = record.name;
  node.record_offset = record.offset;
  const std::uint32_t d = TARVO2_TRY(abin::read_u32(rec, p));
  if (d > 10)
    return Err(abin::abin_error_at(p, "selection parameter array exceeds native capacity"));
  const abin::AbinRange params = TARVO2_TRY(table_at(rec, p, p + 4, std::uint64_t{d} * 40));
  const std::uint64_t n = TARVO2_TRY(abin::read_u32(rec, p + 8));
  const std::uint64_t t = TARVO2_TRY(table_at(rec, p, p + 12, 4)).start;
  const std::uint64_t stride = TARVO2_TRY(abin::read_u32(rec, t));
  TARVO2_TRY(abin::read_bytes(rec, t, n * stride));
  if (stride < 32) return Err(abin::abin_error_at(t, "selection candidate header too small"));
  for (const abin::SelectionParameterEntry& entry :
       TARVO2_TRY(read_selection_parameters(rec, params.start, 0, d))) {
    node.parameters.push_back(SelectionParameter{
        entry.name,
        entry.words[0],
        {std::bit_cast<float>(entry.words[1]), std::bit_cast<float>(entry.words[2]),
         std::bit_cast<float>(entry.words[3])}});
  }
  for (abin::SelectionCandidateEntry& entry :
       TARVO2_TRY(read_selection_candidates(rec, t, stride, d, 0, n))) {
    node.candidates.push_back(SelectionCandidate{std::move(entry.name), as_floats(entry.words)});
  }
  return node;
}

abin::AbinResult<ClipAttributes> read_clip_attributes(const abin::AnimationBank& bank,
                                                      const abin::BankRecord& record) {
  ClipAttributes out;
  out.clip_name = record.name;
  out.record_offset = record.offset;
  const abin::BankClip* clip = record.clip();
  if (!clip) return out;
  const abin::AbinReader rec = TARVO2_TRY(record_reader(bank, record));
  std::uint64_t a = clip->attribute_position;
  for (std::uint32_t i = 0; i < clip->attribute_count(); ++i) {
    const std::uint32_t m = TARVO2_TRY(abin::read_u32(rec, a));
    if (m < 48) return Err(abin::abin_error_at(a, "attribute record smaller than header"));
    std::uint64_t end = 0;
    if (__builtin_add_overflow(a, std::uint64_t{m}, &end)) {
      return Err(abin::abin_error_at(a, "attribute size overflow"));
    }
    TARVO2_TRY(abin::read_bytes(rec, a, m));
    std::uint64_t aligned = 0;
    if (__builtin_add_overflow(a, std::uint64_t{51}, &aligned)) {
      return Err(abin::abin_error_at(a, "attribute alignment overflow"));
    }
    const std::uint64_t u = aligned & ~std::uint64_t{15};
    if (end < u) return Err(abin::abin_error_at(a, "attribute payload outside record"));
    if ((end - u) % 4 != 0) return Err(abin::abin_error_at(a, "unaligned attribute payload"));
    ClipAttributeRecord attribute;
    attribute.record_offset = a;
    attribute.name = TARVO2_TRY(abin::read_name(rec, a + 12, 5));
    attribute.type = TARVO2_TRY(abin::read_u8(rec, a + 32));
    attribute.first = TARVO2_TRY(abin::read_f32(rec, a + 4));
    attribute.second = TARVO2_TRY(abin::read_f32(rec, a + 8));
    attribute.values = as_floats(payload_words(TARVO2_TRY(abin::read_bytes(rec, u, end - u))));
    out.attributes.push_back(std::move(attribute));
    a = end;
  }
  return out;
}

CheckResult validate_blend_space(const BlendSpace& node, std::uint64_t bank_size) {
  TARVO2_TRY(validate_canonical_fast_string(node.name, kFastString36));
  const std::size_t k = node.dimension_names.size();
  if (k < 1 || k > 4 || node.record_offset >= bank_size || k >= node.child_names.size() ||
      node.simplices.empty()) {
    return Err(node.name + ": invalid BlendSpace dimensions/offset");
  }
  TARVO2_TRY(check_names(node.dimension_names, kFastString30));
  TARVO2_TRY(check_names(node.child_names, kFastString36));
  for (const BlendSimplex& simplex : node.simplices) {
    bool valid = simplex.children.size() == k + 1 && simplex.matrix_rows.size() == k + 1 &&
                 simplex.normals.size() == k + 1 && simplex.scalars.size() == k + 1 &&
                 all_finite(simplex.scalars);
    for (std::size_t j = 0; valid && j <= k; ++j) {
      valid = simplex.children[j] < node.child_names.size() && simplex.matrix_rows[j].size() == k &&
              simplex.normals[j].size() == k && all_finite(simplex.matrix_rows[j]) &&
              all_finite(simplex.normals[j]);
    }
    if (!valid) return Err(node.name + ": invalid BlendSpace simplex");
  }
  return Ok{};
}

CheckResult validate_selection_space(const SelectionSpace& node, std::uint64_t bank_size) {
  TARVO2_TRY(validate_canonical_fast_string(node.name, kFastString36));
  const std::size_t d = node.parameters.size();
  if (node.record_offset >= bank_size || d > 10 || node.candidates.empty()) {
    return Err(node.name + ": invalid selection space dimensions");
  }
  for (const SelectionParameter& parameter : node.parameters) {
    if (!canonical(parameter.name, kFastString30) || !finite(parameter.metrics[0]) ||
        !finite(parameter.metrics[1]) || !finite(parameter.metrics[2])) {
      return Err(node.name + ": nonfinite selection metric");
    }
  }
  for (const SelectionCandidate& candidate : node.candidates) {
    if (!canonical(candidate.name, kFastString36) || candidate.values.size() != d ||
        !all_finite(candidate.values)) {
      return Err(node.name + ": invalid selection candidate");
    }
  }
  return Ok{};
}

CheckResult check_phase_blend(const PhaseBlend& node, std::uint64_t bank_size) {
  TARVO2_TRY(validate_canonical_fast_string(node.name, kFastString36));
  TARVO2_TRY(validate_canonical_fast_string(node.parameter_name, kFastString30));
  if (node.child_names.size() < 2) return Err(node.name + ": PhaseBlend needs two children");
  if (node.record_offset >= bank_size) return Err(node.name + ": tree offset outside bank");
  return check_names(node.child_names, kFastString36);
}

CheckResult check_selector(const Selector& node, std::uint64_t bank_size) {
  TARVO2_TRY(validate_canonical_fast_string(node.name, kFastString36));
  TARVO2_TRY(validate_canonical_fast_string(node.parameter_name, kFastString30));
  TARVO2_TRY(validate_canonical_fast_string(node.default_child, kFastString36));
  if (node.keys.size() != node.child_names.size()) {
    return Err(node.name + ": selector key/child count mismatch");
  }
  if (node.record_offset >= bank_size) return Err(node.name + ": tree offset outside bank");
  TARVO2_TRY(check_names(node.child_names, kFastString36));
  return check_names(node.keys, kFastString30);
}

CheckResult check_clip(const ClipAttributes& clip, const abin::BankClip& header,
                       std::uint64_t bank_size) {
  TARVO2_TRY(validate_canonical_fast_string(clip.clip_name, kFastString36));
  const float frames = header.frame_count;
  if (!(finite(header.timing1) && header.timing1 > 0) || !finite(frames) || frames < 1 ||
      !(finite(header.timing2) && header.timing2 > 0) || clip.record_offset >= bank_size) {
    return Err(clip.clip_name + ": invalid clip header");
  }
  std::uint64_t previous = clip.record_offset;
  for (const ClipAttributeRecord& attribute : clip.attributes) {
    TARVO2_TRY(validate_canonical_fast_string(attribute.name, kFastString30));
    if (!finite(attribute.first) || !finite(attribute.second) ||
        attribute.record_offset <= previous || attribute.record_offset >= bank_size) {
      return Err(clip.clip_name + ": invalid attribute record/order");
    }
    std::size_t minimum = 0;
    if (attribute.type == 0) minimum = 1;
    if (attribute.type == 1) minimum = 4;
    if (attribute.type == 3) minimum = 6;
    if (attribute.values.size() < minimum) {
      return Err(fmt::format("{}: truncated {} payload", clip.clip_name, attribute.name));
    }
    previous = attribute.record_offset;
  }
  return Ok{};
}

}  // namespace tarvo::data::animation_metadata
