#pragma once

// `chunkref` entries: a list of separately stored chunks, each raw or packed,
// that together make one file. Streaming reads big files this way so that a
// chunk can be unpacked without the rest.

#include <cstdint>
#include <span>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/qar/archive_error.hpp"

namespace tarvo2::formats::qar {

// True when the stored bytes begin with the 8-byte `chunkref` tag.
bool has_chunkref_tag(std::span<const std::uint8_t> stored);

// Assembles the file from the complete stored bytes of a chunked entry.
base::Result<std::vector<std::uint8_t>, ArchiveError> assemble_chunked_entry(
    std::span<const std::uint8_t> stored);

}  // namespace tarvo2::formats::qar