#pragma once

// Digest texts of the engine data: the SHA-256 of some bytes as 64
// lower-case hexadecimal digits, the form the stock documents carry.

#include <cstdint>
#include <span>
#include <string>

namespace tarvo::data {

std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace tarvo::data
