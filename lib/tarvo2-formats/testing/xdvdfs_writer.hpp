#pragma once

// Builds XDVDFS disc images for tests: trees described by name and content
// are laid out as the console's search-tree directory tables, and raw
// entries can be placed anywhere to build damaged or hostile tables. Images
// are written as sparse files, so a volume at a large partition base costs
// almost nothing on disk.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarvo2::formats::testing {

// A folder in the system's temporary directory, removed with its contents
// when dropped.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

void write_bytes_file(const std::string& path, std::span<const std::uint8_t> bytes);

// One directory entry exactly as stored (child offsets in 4-byte units).
struct XdvdfsRawEntry {
  std::uint16_t left = 0;
  std::uint16_t right = 0;
  std::uint32_t first_sector = 0;
  std::uint32_t size = 0;
  std::uint8_t attributes = 0;
  std::string name;
};

// The entry's bytes, padded with 0xFF to a multiple of 4.
std::vector<std::uint8_t> encode_xdvdfs_entry(const XdvdfsRawEntry& entry);

struct XdvdfsItem {
  std::string name;
  bool directory = false;
  std::string data;                 // a file's content
  std::vector<XdvdfsItem> children;  // a directory's entries

  static XdvdfsItem file(std::string name, std::string data) {
    return XdvdfsItem{std::move(name), false, std::move(data), {}};
  }
  static XdvdfsItem dir(std::string name, std::vector<XdvdfsItem> children) {
    return XdvdfsItem{std::move(name), true, {}, std::move(children)};
  }
};

struct XdvdfsTable {
  std::uint32_t sector = 0;
  std::uint32_t size = 0;
};

class XdvdfsImageWriter {
 public:
  static constexpr std::uint64_t kSector = 2048;

  explicit XdvdfsImageWriter(std::uint64_t partition_base = 0) : base_(partition_base) {}

  // Bytes at a sector counted from the partition base.
  void put(std::uint32_t sector, std::vector<std::uint8_t> bytes);
  // Bytes at the next free sectors; the first sector.
  std::uint32_t allocate(std::vector<std::uint8_t> bytes);
  // A table of raw entries at the next free sectors, each entry at the byte
  // offset given with it.
  XdvdfsTable add_raw_table(const std::vector<std::pair<std::uint32_t, XdvdfsRawEntry>>& entries);
  // Lays out `items` (files, subdirectories) as one balanced search tree.
  XdvdfsTable add_directory(const std::vector<XdvdfsItem>& items);
  void set_root(XdvdfsTable root) { root_ = root; }
  void set_magic(std::string magic) { magic_ = std::move(magic); }

  std::uint64_t partition_base() const { return base_; }
  std::uint64_t file_offset(std::uint32_t sector) const { return base_ + sector * kSector; }

  void write(const std::string& path) const;

 private:
  std::uint64_t base_;
  std::string magic_ = "MICROSOFT*XBOX*MEDIA";
  XdvdfsTable root_;
  std::uint32_t next_sector_ = 33;  // the descriptor is sector 32
  std::map<std::uint32_t, std::vector<std::uint8_t>> sectors_;
};

// An image whose root directory holds `root`.
void write_xdvdfs_image(const std::string& path, const std::vector<XdvdfsItem>& root,
                        std::uint64_t partition_base = 0);

}  // namespace tarvo2::formats::testing
