#pragma once

// Appends big-endian numbers to a byte vector: the one encoder behind every
// fixture writer of the engine's big-endian files.

#include <cstdint>
#include <vector>

namespace tarvo::data::testing {

using ByteVector = std::vector<std::uint8_t>;

void put_u16(ByteVector& out, std::uint16_t v);
void put_u32(ByteVector& out, std::uint32_t v);
void put_u64(ByteVector& out, std::uint64_t v);

// One big-endian word on its own, for array elements and similar slots.
ByteVector be32(std::uint32_t v);

}  // namespace tarvo::data::testing
