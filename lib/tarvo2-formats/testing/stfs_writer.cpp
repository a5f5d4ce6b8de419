#include "lib/tarvo2-formats/testing/stfs_writer.hpp"

#include <algorithm>
#include <stdexcept>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::testing {

namespace {

constexpr std::uint64_t kBlock = 4096;

void put_text(std::vector<std::uint8_t>& out, std::size_t at, const std::u16string& text) {
  for (std::size_t i = 0; i < text.size() && i < 64; ++i) store_be(out, at + 2 * i, text[i], 2);
}

std::uint32_t shift_of(const StfsWriterPackage& p) { return (p.separation & 1) ? 0 : 1; }

std::uint64_t data_base_of(const StfsWriterPackage& p) {
  return (std::uint64_t{p.header_size} + kBlock - 1) / kBlock * kBlock;
}

std::uint32_t blocks_for(std::size_t bytes) { return static_cast<std::uint32_t>((bytes + kBlock - 1) / kBlock); }

}  // namespace

std::uint64_t stfs_writer_block_offset(const StfsWriterPackage& package, std::uint32_t block) {
  // Hash tables that precede the block: its own group's level-0 table and
  // those of earlier groups, the level-1 table after the first group and one
  // per later group of 170 groups, and the level-2 table once past the first
  // such group.
  const std::uint64_t b = block;
  std::uint64_t tables = b / 170 + 1;
  if (b >= 170) tables += 1 + b / 28900;
  if (b >= 28900) tables += 1;
  return data_base_of(package) + kBlock * (b + (tables << shift_of(package)));
}

std::vector<std::uint8_t> build_stfs_package(const StfsWriterPackage& package) {
  const std::uint32_t table_blocks =
      std::max<std::uint32_t>(1, static_cast<std::uint32_t>((package.files.size() + 63) / 64));
  std::vector<std::uint32_t> table_chain;
  for (std::uint32_t i = 0; i < table_blocks; ++i) table_chain.push_back(package.file_table_first_block + i);

  std::uint32_t next_free = package.file_table_first_block + table_blocks;
  std::vector<std::vector<std::uint32_t>> chains;
  for (const StfsWriterFile& file : package.files) {
    std::vector<std::uint32_t> chain = file.blocks;
    if (chain.empty()) {
      for (std::uint32_t i = 0; i < blocks_for(file.data.size()); ++i) chain.push_back(next_free++);
    }
    for (std::uint32_t b : chain) next_free = std::max(next_free, b + 1);
    chains.push_back(std::move(chain));
  }
  const std::uint32_t total_blocks = next_free;

  std::size_t length = std::max<std::size_t>(0x1611, data_base_of(package));
  length = std::max<std::size_t>(length, stfs_writer_block_offset(package, total_blocks - 1) + kBlock);
  std::vector<std::uint8_t> out(length, 0);

  std::copy(package.magic.begin(), package.magic.end(), out.begin());
  store_be(out, 0x340, package.header_size, 4);
  store_be(out, 0x344, package.content_type, 4);
  store_be(out, 0x360, package.title_id, 4);
  out[0x379] = package.descriptor_size;
  out[0x37B] = package.separation;
  store_le(out, 0x37C, package.file_table_blocks.value_or(static_cast<std::uint16_t>(table_blocks)), 2);
  store_le(out, 0x37E, package.file_table_first_block, 3);
  store_be(out, 0x395, package.allocated_blocks.value_or(total_blocks), 4);
  for (std::size_t i = 0; i < 18; ++i) {
    put_text(out, 0x411 + 128 * i, package.display_names[i]);
    put_text(out, 0xD11 + 128 * i, package.descriptions[i]);
  }

  for (std::size_t i = 0; i < package.files.size(); ++i) {
    const StfsWriterFile& file = package.files[i];
    const std::vector<std::uint32_t>& chain = chains[i];
    const std::size_t at =
        stfs_writer_block_offset(package, table_chain[i / 64]) + (i % 64) * 64;
    const std::size_t name_length = std::min<std::size_t>(file.name.size(), 40);
    std::copy_n(file.name.begin(), name_length, out.begin() + static_cast<std::ptrdiff_t>(at));
    bool consecutive = true;
    for (std::size_t k = 1; k < chain.size(); ++k) consecutive &= chain[k] == chain[k - 1] + 1;
    std::uint8_t flags = file.name_length.value_or(static_cast<std::uint8_t>(name_length)) & 0x3F;
    if (file.consecutive.value_or(consecutive)) flags |= 0x40;
    if (file.directory) flags |= 0x80;
    out[at + 40] = flags;
    const std::uint32_t allocated = file.declared_allocated_blocks.value_or(static_cast<std::uint32_t>(chain.size()));
    store_le(out, at + 41, allocated, 3);
    store_le(out, at + 44, allocated, 3);
    store_le(out, at + 47, chain.empty() ? 0 : chain.front(), 3);
    store_be(out, at + 50, static_cast<std::uint16_t>(file.parent), 2);
    store_be(out, at + 52, file.declared_size.value_or(static_cast<std::uint32_t>(file.data.size())), 4);

    for (std::size_t k = 0; k < chain.size(); ++k) {
      const std::size_t begin = k * kBlock;
      const std::size_t end = std::min(file.data.size(), begin + kBlock);
      if (begin >= end) break;
      std::copy(file.data.begin() + static_cast<std::ptrdiff_t>(begin),
                file.data.begin() + static_cast<std::ptrdiff_t>(end),
                out.begin() + static_cast<std::ptrdiff_t>(stfs_writer_block_offset(package, chain[k])));
    }
  }

  // Next-block fields of the level-0 hash entries (the compact layout's
  // chains run through them).
  if (shift_of(package) == 0) {
    chains.push_back(table_chain);
    for (const std::vector<std::uint32_t>& chain : chains) {
      for (std::size_t k = 0; k < chain.size(); ++k) {
        const std::uint32_t b = chain[k];
        const std::uint32_t next = k + 1 < chain.size() ? chain[k + 1] : 0xFFFFFF;
        const std::uint64_t table = stfs_writer_block_offset(package, b - b % 170) - kBlock;
        store_be(out, static_cast<std::size_t>(table + (b % 170) * 24 + 21), next, 3);
      }
    }
  }

  if (package.truncate_by > out.size()) throw std::runtime_error("truncating past the start");
  out.resize(out.size() - package.truncate_by);
  return out;
}

}  // namespace tarvo2::formats::testing
