#pragma once

// Builds profile save images (SKATER.P) from readable values: sections from
// tuples, containers from sections, and the whole fixed-size image with its
// root chunk and checksum. Written independently of the reader, so a test
// compares the reader's view with bytes laid out by hand.

#include <cstdint>
#include <span>
#include <vector>

namespace tarvo2::formats::testing {

using SaveBytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kSaveImageSize = 0x400004;

struct SaveSection {
  std::uint32_t tag = 0;
  std::uint32_t version = 0;
  std::vector<SaveBytes> tuples;
};

// Tag, version, length (up to and including the terminator's fifth byte), 0;
// the tuples; five zero bytes; zero fill to 16 + round-up-4(length).
SaveBytes save_section_bytes(const SaveSection& section);

// Tag, 0, content length, 01 00 00 00; content; zero fill to a multiple of 4.
SaveBytes save_container_bytes(std::uint32_t tag, std::span<const std::uint8_t> content);

// A container of the given sections.
SaveBytes save_chunk(std::uint32_t tag, std::span<const SaveSection> sections);

// The save-version chunk every image starts with.
SaveBytes save_version_chunk();

// The top-level chunks of a save that holds every section the system reads
// (the three profile sections, the five PC sections) with non-default
// values, among an unknown section and an unknown chunk's sections: seeds
// for the fuzz targets.
std::vector<SaveBytes> every_section_chunks();

// The whole image: the 16 header bytes at 4, the root chunk over `chunks`
// at 0x14, zero to the end, and the checksum at 0.
SaveBytes save_image(std::span<const SaveBytes> chunks, std::span<const std::uint8_t> header16 = {});

// Recomputes the checksum word after a test patched the image.
void refresh_save_checksum(SaveBytes& image);

// CRC-32/BZIP2 (polynomial 0x04C11DB7, MSB first, initial and final value
// all ones), one bit at a time.
std::uint32_t bitwise_crc32_bzip2(std::span<const std::uint8_t> data);

// The save's checksum by its definition: CRC-32/BZIP2 of all but the last
// four bytes, XOR the last four read big-endian, zero stored as all ones.
std::uint32_t reference_save_checksum(std::span<const std::uint8_t> data);

}  // namespace tarvo2::formats::testing
