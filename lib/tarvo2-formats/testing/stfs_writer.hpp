#pragma once

// Builds STFS content packages for tests: a header with the fields the
// reader uses, a file table, and file data laid out around the hash-table
// blocks, with the level-0 hash entries' next-block fields filled in so that
// fragmented files can be followed. Every field can be overridden to build
// damaged packages.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo2::formats::testing {

struct StfsWriterFile {
  std::string name;
  std::vector<std::uint8_t> data;
  bool directory = false;
  std::int16_t parent = -1;
  // The file's data blocks in order; empty: the next free blocks.
  std::vector<std::uint32_t> blocks;
  // The consecutive flag; by default set when the blocks follow each other.
  std::optional<bool> consecutive;
  std::optional<std::uint32_t> declared_size;
  std::optional<std::uint32_t> declared_allocated_blocks;
  std::optional<std::uint8_t> name_length;  // the raw 6-bit field
};

struct StfsWriterPackage {
  std::array<char, 4> magic{'C', 'O', 'N', ' '};
  std::uint32_t header_size = 0x971A;
  std::uint8_t descriptor_size = 0x24;
  // Bit 0 set: the compact layout (one hash table per level).
  std::uint8_t separation = 1;
  std::uint32_t content_type = 2;
  std::uint32_t title_id = 0x4D5307E6;
  std::array<std::u16string, 18> display_names;
  std::array<std::u16string, 18> descriptions;
  std::vector<StfsWriterFile> files;
  std::uint32_t file_table_first_block = 0;
  std::optional<std::uint16_t> file_table_blocks;
  std::optional<std::uint32_t> allocated_blocks;
  // Bytes to cut from the end of the finished package.
  std::size_t truncate_by = 0;
};

std::vector<std::uint8_t> build_stfs_package(const StfsWriterPackage& package);

// Where data block `block` lies, as the writer places it.
std::uint64_t stfs_writer_block_offset(const StfsWriterPackage& package, std::uint32_t block);

}  // namespace tarvo2::formats::testing
