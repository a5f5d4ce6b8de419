#pragma once

// The two block shapes every part of the profile save is made of, built from
// values. A list block (a section: tag, version, then length-prefixed tuples
// and a terminator) and a data block (a container: tag, then content). Both
// start with a 16-byte header and are zero-filled to a multiple of 4.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvo2::formats::skater_profile {

using Bytes = std::vector<std::uint8_t>;

// A, B, the length word (L + 5, where L is the offset at which the five-byte
// terminator begins) and 0; each string as a big-endian u32 count and its
// bytes; five zero bytes; zero fill to round-up-4(L + 5) + 16 bytes.
Bytes build_save_list_block(std::uint32_t a, std::uint32_t b, std::span<const Bytes> strings);

// A, 0, the length of `data`, the bytes 01 00 00 00; `data`; zero fill to a
// multiple of 4.
Bytes build_save_data_block(std::uint32_t a, std::span<const std::uint8_t> data);

// The big-endian low word first, then the big-endian high word.
std::array<Bytes, 2> split_u64_be_words(std::uint64_t value);

// A section chunk of the profile save is a list block keyed by its tag and
// version; a container chunk is a data block holding its sub-chunks.
inline Bytes build_section_chunk(std::uint32_t tag, std::uint32_t version,
                                 std::span<const Bytes> tuples) {
  return build_save_list_block(tag, version, tuples);
}
inline Bytes build_container_chunk(std::uint32_t tag, std::span<const std::uint8_t> content) {
  return build_save_data_block(tag, content);
}

// The chunks back to back, in order.
Bytes concat_chunks(std::span<const Bytes> chunks);

// A top-level chunk rebuilt around new sections. The header words this
// system does not interpret (version and flag) are kept from `old_chunk`.
Bytes rebuild_container_chunk(std::span<const std::uint8_t> old_chunk, std::uint32_t tag,
                              std::span<const Bytes> sections);

// Appends `value` as four big-endian bytes.
void append_u32_be(Bytes& out, std::uint32_t value);

}  // namespace tarvo2::formats::skater_profile
