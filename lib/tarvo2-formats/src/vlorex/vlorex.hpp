#pragma once

// Vlorex: the game's LZ77-family packing of archive entries, chunks and arena
// segments. A short header declares the unpacked size; a stream of commands
// follows, each copying a few literal bytes from the input and then a run of
// earlier output. The decoder is strict: it never writes past the declared
// size, never reads past the input, and names each malformation.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::vlorex {

struct VlorexError {
  // Fewer than 2 bytes, or fewer than the header needs.
  struct TruncatedHeader {
    bool operator==(const TruncatedHeader&) const = default;
  };
  // The first two bytes (big-endian) fail the signature test.
  struct InvalidSignature {
    std::uint16_t signature = 0;
    bool operator==(const InvalidSignature&) const = default;
  };
  // A command, its operands or its literals run past the input, or the input
  // ends before a stop command.
  struct TruncatedInput {
    bool operator==(const TruncatedInput&) const = default;
  };
  // A back reference reaches before the start of the output.
  struct InvalidBackReference {
    std::uint64_t distance = 0;
    std::uint64_t output_len = 0;
    bool operator==(const InvalidBackReference&) const = default;
  };
  // A copy would make the output longer than declared; `actual` is the length
  // it would reach.
  struct OutputTooLarge {
    std::uint64_t declared = 0;
    std::uint64_t actual = 0;
    bool operator==(const OutputTooLarge&) const = default;
  };
  // The stop command came before the declared size was produced.
  struct SizeMismatch {
    std::uint64_t declared = 0;
    std::uint64_t actual = 0;
    bool operator==(const SizeMismatch&) const = default;
  };

  std::variant<TruncatedHeader, InvalidSignature, TruncatedInput, InvalidBackReference,
               OutputTooLarge, SizeMismatch>
      value;

  // Structure-dump form: "OutputTooLarge { declared: 3, actual: 4 }".
  std::string message() const;
  bool operator==(const VlorexError&) const = default;
};

// True when the stored bytes carry the packing signature: at least two bytes,
// (first & 0x3E) == 0x10 and second == 0xFB.
bool has_vlorex_signature(std::span<const std::uint8_t> bytes);

// Unpacks one stream into exactly its declared size. Bytes after the stop
// command are ignored.
base::Result<std::vector<std::uint8_t>, VlorexError> decompress_packed_entry(
    std::span<const std::uint8_t> input);

}  // namespace tarvo2::formats::vlorex