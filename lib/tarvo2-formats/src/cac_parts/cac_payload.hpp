#pragma once

// The created character in the profile save document: finding its backend
// section among the CAC chunks, reading the record out of it, and storing a
// record back with every other chunk, section and tuple kept byte for byte.

#include <optional>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/cac_parts/cac_record.hpp"
#include "lib/tarvo2-formats/src/skater_profile/profile_save.hpp"

namespace tarvo2::formats::cac_parts {

// The stored record; none when no backend section exists or its valid flag
// is 0.
base::Result<std::optional<CacRecord>, CacPayloadError> parse_cac_payload(
    const skater_profile::ProfileSaveDocument& document);

// Rewrites every backend section to hold `record`, or appends a CAC chunk
// with a new section when there is none. The record is encoded and every
// section rewritten before the document changes, so on failure it is left
// exactly as it was.
base::Result<void, CacPayloadError> put_cac_payload(skater_profile::ProfileSaveDocument& document,
                                                    const CacRecord& record);

}  // namespace tarvo2::formats::cac_parts
