#pragma once

// The profile save section that carries the created character
// (CACBackEnd::Data, in the CAC chunk): a valid-flag tuple, the record, and
// further tuples of the original game that are carried unchanged. These
// functions work on one section's whole chunk bytes; finding the section in
// the save and rebuilding its chunk belong to the profile save document.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/cac_parts/cac_record.hpp"

namespace tarvo2::formats::cac_parts {

inline constexpr std::uint32_t kCacBackendSectionTag = 0x631BF1BC;  // name hash of "CACBackEnd::Data"
inline constexpr std::uint32_t kCacBackendVersion = 7;

// The stored record, or none when the valid flag is 0.
base::Result<std::optional<CacRecord>, CacPayloadError> read_cac_backend_section(
    std::span<const std::uint8_t> section);

// The tuples of the section rewritten to hold `record` (encoded): the flag 1,
// the record, then the tuples after the old record up to the first empty one.
base::Result<std::vector<std::vector<std::uint8_t>>, CacPayloadError> rewrite_cac_backend_tuples(
    std::span<const std::uint8_t> section, std::vector<std::uint8_t> record);

// The fifteen tuples of a section the system creates: the flag 1, the
// record, 00 00 00 02, then four groups of 0x15000 zero bytes, four zero
// bytes and 256 zero bytes.
std::vector<std::vector<std::uint8_t>> new_cac_backend_tuples(std::vector<std::uint8_t> record);

}  // namespace tarvo2::formats::cac_parts
