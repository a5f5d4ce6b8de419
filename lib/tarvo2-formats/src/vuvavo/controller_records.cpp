// Controller records (blend spaces, phase blends, selectors, sequences,
// name pairs) and vector sets.
#include <algorithm>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/vuvavo/vuvavo_database.hpp"

namespace tarvo2::formats::vuvavo {

namespace {

using K = VuvavoErrorKind;
using Bytes = std::span<const std::uint8_t>;

VuvavoResult<std::string> read_name36(Bytes bytes, std::size_t offset) {
  return decode_fast_string36(TARVO2_TRY(read_fast_string36(bytes, offset)));
}

VuvavoResult<std::string> read_name30(Bytes bytes, std::size_t offset) {
  return decode_fast_string30(TARVO2_TRY(read_fast_string30(bytes, offset)));
}

VuvavoResult<VuvavoBlendSpaceEntry> read_blend_space_entry(Bytes element, std::size_t at,
                                                           std::uint32_t& size_out) {
  if (at > element.size() || element.size() - at < 20) return vuvavo_err(K::kTruncated, at, 20);
  const std::uint32_t size = base::load_u32_be(element, at);
  if (size < 20) return vuvavo_err(K::kInvalidBlendSpaceElementSize, size);
  if (size > element.size() - at) return vuvavo_err(K::kTruncated, at, size);
  const std::uint64_t values = base::load_u32_be(element, at + 16);
  if (size < 20 + 4 * values) return vuvavo_err(K::kTruncated, 20, 4 * values);
  VuvavoBlendSpaceEntry entry;
  for (std::size_t i = 0; i < 3; ++i) entry.words[i] = base::load_u32_be(element, at + 4 + 4 * i);
  entry.values.reserve(static_cast<std::size_t>(values));
  for (std::size_t i = 0; i < values; ++i) {
    entry.values.push_back(base::load_u32_be(element, at + 20 + 4 * i));
  }
  entry.bytes.assign(element.begin() + static_cast<std::ptrdiff_t>(at),
                     element.begin() + static_cast<std::ptrdiff_t>(at + size));
  size_out = size;
  return entry;
}

VuvavoResult<VuvavoBlendSpace> parse_blend_space(Bytes payload) {
  if (payload.size() < 20) return vuvavo_err(K::kTruncated, 0, 20);
  VuvavoBlendSpace out;
  out.name_count = base::load_u32_be(payload, 0);
  out.name_table_offset = base::load_u32_be(payload, 4);
  out.element_count = base::load_u32_be(payload, 8);
  out.first_element_offset = base::load_u32_be(payload, 12);
  out.names = TARVO2_TRY(read_fast_string36_array(payload, out.name_table_offset, out.name_count));
  std::size_t q = out.first_element_offset;
  for (std::uint32_t e = 0; e < out.element_count; ++e) {
    if (q > payload.size() || payload.size() - q < 44) return vuvavo_err(K::kTruncated, q, 44);
    const std::uint32_t size = base::load_u32_be(payload, q);
    if (size < 44) return vuvavo_err(K::kInvalidBlendSpaceElementSize, size);
    if (size > payload.size() - q) return vuvavo_err(K::kTruncated, q, size);
    const Bytes element = payload.subspan(q, size);
    const std::uint64_t short_count = base::load_u32_be(element, 28);
    const std::uint64_t short_at = base::load_u32_be(element, 32);
    if (short_at + 20 * short_count > size) {
      return vuvavo_err(K::kTruncated, short_at, 20 * short_count);
    }
    VuvavoBlendSpaceElement out_element;
    out_element.short_names = TARVO2_TRY(read_fast_string30_array(
        element, static_cast<std::size_t>(short_at), short_count));
    const std::uint32_t entry_count = base::load_u32_be(element, 36);
    std::size_t r = base::load_u32_be(element, 40);
    for (std::uint32_t i = 0; i < entry_count; ++i) {
      std::uint32_t entry_size = 0;
      VuvavoBlendSpaceEntry entry = TARVO2_TRY(read_blend_space_entry(element, r, entry_size));
      // The four bytes after the entry, from the payload, when they exist.
      const std::size_t after = q + r + entry_size;
      if (after + 4 <= payload.size()) {
        std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(after), 4,
                    entry.following.begin());
        entry.has_following = true;
      }
      out_element.entries.push_back(std::move(entry));
      r += entry_size;
    }
    out_element.name = TARVO2_TRY(read_name36(element, 4));
    out.elements.push_back(std::move(out_element));
    q += size;
  }
  out.word16 = base::load_u32_be(payload, 16);
  return out;
}

VuvavoResult<VuvavoPhaseBlend> parse_phase_blend(Bytes payload, std::string& name,
                                                 const FastString36& name_words) {
  if (payload.size() < 36) return vuvavo_err(K::kTruncated, 0, 36);
  VuvavoPhaseBlend out;
  out.attributes = TARVO2_TRY(read_vuvavo_attributes(payload, base::load_u32_be(payload, 4),
                                                     base::load_u32_be(payload, 0)));
  const std::uint32_t children = base::load_u32_be(payload, 8);
  name = TARVO2_TRY(decode_fast_string36(name_words));
  out.attribute_name = TARVO2_TRY(read_name30(payload, 16));
  out.children = TARVO2_TRY(read_fast_string36_array(payload, 36, children));
  return out;
}

VuvavoResult<VuvavoSelector> parse_selector(Bytes payload, std::string& name,
                                            const FastString36& name_words) {
  if (payload.size() < 32) return vuvavo_err(K::kTruncated, 0, 32);
  const std::uint32_t count = base::load_u32_be(payload, 28);
  auto attributes =
      TARVO2_TRY(read_fast_string36_array(payload, base::load_u32_be(payload, 20), count));
  auto names = TARVO2_TRY(read_fast_string30_array(payload, base::load_u32_be(payload, 24), count));
  name = TARVO2_TRY(decode_fast_string36(name_words));
  VuvavoSelector out;
  out.attribute_name = TARVO2_TRY(read_name30(payload, 0));
  out.children.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    out.children.push_back(VuvavoSelectorChild{std::move(names[i]), std::move(attributes[i])});
  }
  return out;
}

VuvavoResult<VuvavoSequence> parse_sequence(Bytes payload) {
  if (payload.size() < 4) return vuvavo_err(K::kTruncated, 0, 4);
  const std::size_t count = base::load_u16_be(payload, 0);
  if (28 * count >= payload.size()) return vuvavo_err(K::kTruncated, 4, 28 * count);
  VuvavoSequence out;
  out.flag = payload[2] != 0;
  out.byte = payload[3];
  out.children.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 4 + 28 * i;
    VuvavoSequenceChild child;
    child.name = TARVO2_TRY(read_name36(payload, at));
    child.word = base::load_u32_be(payload, at + 24);
    child.stage = child.word <= 5           ? static_cast<std::uint8_t>(child.word)
                  : child.word == 0x10000000 ? std::uint8_t{6}
                                             : std::uint8_t{7};
    out.children.push_back(std::move(child));
  }
  return out;
}

VuvavoResult<VuvavoNamePairs> parse_name_pairs(Bytes payload) {
  if (payload.size() < 4) return vuvavo_err(K::kTruncated, 0, 4);
  const std::uint64_t count = base::load_u32_be(payload, 0);
  if (44 * count >= payload.size()) return vuvavo_err(K::kTruncated, 4, 44 * count);
  VuvavoNamePairs out;
  out.pairs.reserve(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 4 + 44 * i;
    VuvavoNamePair pair;
    pair.first = TARVO2_TRY(read_name36(payload, at));
    pair.second = TARVO2_TRY(read_name30(payload, at + 24));
    out.pairs.push_back(std::move(pair));
  }
  return out;
}

}  // namespace

VuvavoResult<VuvavoController> parse_vuvavo_controller(std::span<const std::uint8_t> payload,
                                                       std::size_t record_offset,
                                                       const VuvavoRecordHeader& header) {
  VuvavoController out;
  out.record_offset = record_offset;
  switch (header.kind) {
    case kBlendSpaceRecord: {
      auto blend = TARVO2_TRY(parse_blend_space(payload));
      out.name = TARVO2_TRY(decode_fast_string36(header.name));
      out.kind = std::move(blend);
      break;
    }
    case kPhaseBlendRecord:
      out.kind = TARVO2_TRY(parse_phase_blend(payload, out.name, header.name));
      break;
    case kSelectorRecord:
      out.kind = TARVO2_TRY(parse_selector(payload, out.name, header.name));
      break;
    case kSequenceRecord: {
      auto sequence = TARVO2_TRY(parse_sequence(payload));
      out.name = TARVO2_TRY(decode_fast_string36(header.name));
      out.kind = std::move(sequence);
      break;
    }
    case kNamePairsRecord: {
      auto pairs = TARVO2_TRY(parse_name_pairs(payload));
      out.name = TARVO2_TRY(decode_fast_string36(header.name));
      out.kind = std::move(pairs);
      break;
    }
    default:
      return vuvavo_err(K::kUnexpectedControllerType, header.kind);
  }
  return out;
}

VuvavoResult<VuvavoVectorSet> parse_vuvavo_vector_set(std::span<const std::uint8_t> payload,
                                                      std::size_t record_offset,
                                                      const VuvavoRecordHeader& header) {
  if (payload.size() < 16) return vuvavo_err(K::kTruncated, 0, 16);
  const std::uint64_t count = base::load_u32_be(payload, 0);
  if (112 * count >= payload.size()) return vuvavo_err(K::kTruncated, 16, 112 * count);
  VuvavoVectorSet out;
  out.record_offset = record_offset;
  out.entries.reserve(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 16 + 112 * i;
    const FastString30 words = TARVO2_TRY(read_fast_string30(payload, at + 92));
    VuvavoVectorSetEntry entry;
    for (std::size_t b = 0; b < 5; ++b) {
      for (std::size_t k = 0; k < 4; ++k) {
        entry.blocks[b][k] = base::load_u32_be(payload, at + 16 * b + 4 * k);
      }
    }
    for (std::size_t k = 0; k < 3; ++k) entry.words[k] = base::load_u32_be(payload, at + 80 + 4 * k);
    entry.name = TARVO2_TRY(decode_fast_string30(words));
    out.entries.push_back(std::move(entry));
  }
  out.name = TARVO2_TRY(decode_fast_string36(header.name));
  return out;
}

}  // namespace tarvo2::formats::vuvavo
