#pragma once

// The checksum of the profile save (and of the replay archives): CRC-32/BZIP2
// of all but the last four bytes, XORed with those four bytes read
// big-endian; a zero result is stored as 0xFFFFFFFF.

#include <cstdint>
#include <span>

namespace tarvo2::formats::skater_profile {

// 0 for fewer than four bytes.
std::uint32_t memcard_crc32(std::span<const std::uint8_t> data);

}  // namespace tarvo2::formats::skater_profile
