#include "lib/tarvo2-formats/testing/xdvdfs_writer.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::testing {

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::ofstream create_file(const std::string& path) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot create " + path);
  return file;
}

// Bytes past the current end leave a hole before them.
void write_at(std::ofstream& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("test image write failed");
}

}  // namespace

ScratchDir::ScratchDir() {
  // A fresh folder of our own: creation fails when the name is taken.
  std::random_device seed;
  std::mt19937_64 names(seed());
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / fmt::format("tarvo2-test-{:016x}", names());
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
    if (error) throw std::runtime_error("cannot create a scratch folder: " + error.message());
  }
  throw std::runtime_error("cannot create a scratch folder");
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_bytes_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream file = create_file(path);
  write_at(file, 0, bytes);
}

std::vector<std::uint8_t> encode_xdvdfs_entry(const XdvdfsRawEntry& entry) {
  std::size_t size = (14 + entry.name.size() + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> out(size, 0xFF);
  store_le(out, 0, entry.left, 2);
  store_le(out, 2, entry.right, 2);
  store_le(out, 4, entry.first_sector, 4);
  store_le(out, 8, entry.size, 4);
  out[12] = entry.attributes;
  out[13] = static_cast<std::uint8_t>(entry.name.size());
  std::copy(entry.name.begin(), entry.name.end(), out.begin() + 14);
  return out;
}

void XdvdfsImageWriter::put(std::uint32_t sector, std::vector<std::uint8_t> bytes) {
  std::uint32_t sectors = static_cast<std::uint32_t>((bytes.size() + kSector - 1) / kSector);
  next_sector_ = std::max(next_sector_, sector + std::max<std::uint32_t>(sectors, 1));
  sectors_[sector] = std::move(bytes);
}

std::uint32_t XdvdfsImageWriter::allocate(std::vector<std::uint8_t> bytes) {
  std::uint32_t sector = next_sector_;
  put(sector, std::move(bytes));
  return sector;
}

XdvdfsTable XdvdfsImageWriter::add_raw_table(
    const std::vector<std::pair<std::uint32_t, XdvdfsRawEntry>>& entries) {
  std::vector<std::uint8_t> table;
  for (const auto& [offset, entry] : entries) {
    std::vector<std::uint8_t> bytes = encode_xdvdfs_entry(entry);
    if (table.size() < offset + bytes.size()) table.resize(offset + bytes.size(), 0xFF);
    std::copy(bytes.begin(), bytes.end(), table.begin() + offset);
  }
  XdvdfsTable out{0, static_cast<std::uint32_t>(table.size())};
  out.sector = allocate(std::move(table));
  return out;
}

XdvdfsTable XdvdfsImageWriter::add_directory(const std::vector<XdvdfsItem>& items) {
  // Children first, so each entry knows where its data or table lies.
  std::vector<const XdvdfsItem*> sorted;
  for (const XdvdfsItem& item : items) sorted.push_back(&item);
  std::stable_sort(sorted.begin(), sorted.end(), [](const XdvdfsItem* a, const XdvdfsItem* b) {
    return upper(a->name) < upper(b->name);
  });
  std::vector<XdvdfsRawEntry> raw(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const XdvdfsItem& item = *sorted[i];
    raw[i].name = item.name;
    if (item.directory) {
      XdvdfsTable sub = add_directory(item.children);
      raw[i].first_sector = sub.sector;
      raw[i].size = sub.size;
      raw[i].attributes = 0x10;
    } else {
      raw[i].first_sector = allocate(std::vector<std::uint8_t>(item.data.begin(), item.data.end()));
      raw[i].size = static_cast<std::uint32_t>(item.data.size());
      raw[i].attributes = 0x20;
    }
  }
  if (raw.empty()) return XdvdfsTable{next_sector_, 0};

  // A balanced tree over the sorted entries, stored in pre-order.
  std::vector<std::uint32_t> offsets(raw.size());
  std::vector<std::size_t> order;
  auto visit = [&](auto&& self, std::size_t lo, std::size_t hi) -> void {
    if (lo >= hi) return;
    std::size_t mid = lo + (hi - lo) / 2;
    order.push_back(mid);
    self(self, lo, mid);
    self(self, mid + 1, hi);
  };
  visit(visit, 0, raw.size());
  std::uint32_t at = 0;
  for (std::size_t index : order) {
    offsets[index] = at;
    at += static_cast<std::uint32_t>(encode_xdvdfs_entry(raw[index]).size());
  }
  auto link = [&](auto&& self, std::size_t lo, std::size_t hi) -> std::uint16_t {
    if (lo >= hi) return 0;
    std::size_t mid = lo + (hi - lo) / 2;
    raw[mid].left = self(self, lo, mid);
    raw[mid].right = self(self, mid + 1, hi);
    return static_cast<std::uint16_t>(offsets[mid] / 4);
  };
  link(link, 0, raw.size());
  std::vector<std::pair<std::uint32_t, XdvdfsRawEntry>> placed;
  for (std::size_t index : order) placed.emplace_back(offsets[index], raw[index]);
  return add_raw_table(placed);
}

void XdvdfsImageWriter::write(const std::string& path) const {
  std::ofstream file = create_file(path);
  std::vector<std::uint8_t> descriptor(kSector, 0);
  std::copy(magic_.begin(), magic_.end(), descriptor.begin());
  store_le(descriptor, 20, root_.sector, 4);
  store_le(descriptor, 24, root_.size, 4);
  write_at(file, file_offset(32), descriptor);
  std::uint64_t end = file_offset(33);
  for (const auto& [sector, bytes] : sectors_) {
    write_at(file, file_offset(sector), bytes);
    end = std::max(end, file_offset(sector) + bytes.size());
  }
  // Round the image up to whole sectors; the gaps stay holes.
  end = (end + kSector - 1) / kSector * kSector;
  file.close();
  std::error_code error;
  std::filesystem::resize_file(path, end, error);
  if (error) throw std::runtime_error("cannot size " + path + ": " + error.message());
}

void write_xdvdfs_image(const std::string& path, const std::vector<XdvdfsItem>& root,
                        std::uint64_t partition_base) {
  XdvdfsImageWriter writer(partition_base);
  writer.set_root(writer.add_directory(root));
  writer.write(path);
}

}  // namespace tarvo2::formats::testing
