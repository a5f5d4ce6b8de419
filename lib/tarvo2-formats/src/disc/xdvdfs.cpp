#include "lib/tarvo2-formats/src/disc/xdvdfs.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::formats::disc {

using base::Err;
using base::Result;

namespace {

constexpr std::string_view kMagic = "MICROSOFT*XBOX*MEDIA";
constexpr std::size_t kEntryHeaderSize = 14;
constexpr std::uint16_t kNoChild = 0xFFFF;
constexpr std::uint8_t kDirectoryAttribute = 0x10;

// Shared by every table of one image, so a hostile tree cannot make the walk
// read or keep more than a fixed amount however its tables point at each other.
struct WalkBudget {
  std::uint64_t entries = 0;
  std::uint64_t table_bytes = 0;
};

struct RecordedEntry {
  std::string name;
  std::uint32_t first_sector = 0;
  std::uint32_t size = 0;
  std::uint8_t attributes = 0;
};

std::string ends_early(const IoError& error) {
  return fmt::format("the disc image ends early ({})", error.message());
}

// A range the image file does not hold in full is refused before anything
// is allocated for it.
Result<void, std::string> check_image_range(HostFile& file, std::uint64_t offset, std::uint64_t count) {
  auto length = file.length();
  if (!length) return Err(ends_early(length.error()));
  if (offset > *length || *length - offset < count) return Err(ends_early(IoError::unexpected_eof()));
  return base::Ok{};
}

// The entries of one table in the order the tree is taken: root first, then
// the right subtree before the left one. Damaged entries are skipped.
Result<std::vector<RecordedEntry>, std::string> record_table_entries(
    std::span<const std::uint8_t> table, WalkBudget& budget) {
  std::vector<RecordedEntry> recorded;
  // Every offset reached is a multiple of 4; one mark per such offset.
  std::vector<bool> visited(table.size() / 4 + 1, false);
  std::vector<std::uint32_t> stack{0};
  while (!stack.empty()) {
    const std::uint64_t o = stack.back();
    stack.pop_back();
    if (o + kEntryHeaderSize > table.size()) continue;
    if (visited[o / 4]) continue;
    visited[o / 4] = true;
    const std::uint16_t left = base::load_u16_le(table, o);
    const std::uint16_t right = base::load_u16_le(table, o + 2);
    if ((left & right) == kNoChild) continue;  // a filler slot
    const std::size_t n = table[o + 13];
    if (o + kEntryHeaderSize + n > table.size()) continue;
    if (++budget.entries > kDiscMaxEntries) {
      return Err(std::string("the disc image's directories hold too many entries"));
    }
    recorded.push_back(RecordedEntry{
        base::decode_utf8_lossy(table.subspan(o + kEntryHeaderSize, n)),
        base::load_u32_le(table, o + 4),
        base::load_u32_le(table, o + 8),
        table[o + 12],
    });
    if (left != 0 && left != kNoChild) stack.push_back(std::uint32_t{left} * 4);
    if (right != 0 && right != kNoChild) stack.push_back(std::uint32_t{right} * 4);
  }
  return recorded;
}

Result<DiscDirectory, std::string> walk(HostFile& file, std::uint64_t partition_base,
                                        std::uint32_t first_sector, std::uint32_t size,
                                        std::uint32_t depth, WalkBudget& budget) {
  if (depth > kDiscMaxDepth) return Err(std::string("the disc image's directories nest too deep"));
  DiscDirectory directory;
  if (size == 0) return directory;
  const std::uint64_t offset = partition_base + std::uint64_t{first_sector} * kDiscSectorSize;
  TARVO2_TRY(check_image_range(file, offset, size));
  budget.table_bytes += size;
  if (budget.table_bytes > kDiscMaxTableBytes) {
    return Err(std::string("the disc image's directory tables are too large"));
  }

  std::vector<RecordedEntry> recorded;
  {
    // The table is dropped before the subdirectories are read.
    std::vector<std::uint8_t> table = TARVO2_TRY(read_image_bytes(file, offset, size));
    recorded = TARVO2_TRY(record_table_entries(table, budget));
  }

  directory.entries.reserve(recorded.size());
  for (RecordedEntry& entry : recorded) {
    if (entry.name == "." || entry.name == ".." ||
        entry.name.find_first_of("/\\") != std::string::npos) {
      continue;
    }
    DiscNode node;
    if (entry.attributes & kDirectoryAttribute) {
      node = TARVO2_TRY(walk(file, partition_base, entry.first_sector, entry.size, depth + 1, budget));
    } else {
      node = DiscFile{partition_base + std::uint64_t{entry.first_sector} * kDiscSectorSize, entry.size};
    }
    std::string key = disc_key(entry.name);
    directory.entries.push_back(DiscEntry{std::move(key), std::move(entry.name), std::move(node)});
  }

  // Of entries with one key, the one recorded first stays.
  auto by_key = [](const DiscEntry& a, const DiscEntry& b) { return a.key < b.key; };
  std::stable_sort(directory.entries.begin(), directory.entries.end(), by_key);
  auto same_key = [](const DiscEntry& a, const DiscEntry& b) { return a.key == b.key; };
  directory.entries.erase(std::unique(directory.entries.begin(), directory.entries.end(), same_key),
                          directory.entries.end());
  return directory;
}

}  // namespace

const DiscEntry* DiscDirectory::find(std::string_view key) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const DiscEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries.end() || it->key != key) return nullptr;
  return &*it;
}

std::string disc_key(std::string_view name) { return base::ascii_lower(name); }

Result<std::vector<std::uint8_t>, std::string> read_image_bytes(HostFile& file, std::uint64_t offset,
                                                                std::uint64_t count) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return Err(IoError{IoErrorKind::kInvalidInput, "invalid seek to a negative or overflowing position"}
                   .message());
  }
  auto seeked = file.seek(SeekFrom::start(static_cast<std::int64_t>(offset)));
  if (!seeked) return Err(seeked.error().message());
  // The count comes from the image itself: check it against the file before
  // allocating anything for it.
  TARVO2_TRY(check_image_range(file, offset, count));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  auto read = file.read_exact(bytes);
  if (!read) return Err(ends_early(read.error()));
  return bytes;
}

Result<DiscDirectory, std::string> walk_disc_directory(HostFile& file, std::uint64_t partition_base,
                                                       std::uint32_t first_sector, std::uint32_t size,
                                                       std::uint32_t depth) {
  WalkBudget budget;
  return walk(file, partition_base, first_sector, size, depth, budget);
}

Result<DiscImage, std::string> find_xdvdfs_volume(HostFile file, std::string_view path) {
  std::optional<std::uint64_t> found;
  for (std::uint64_t base : kDiscPartitionBases) {
    std::array<std::uint8_t, kMagic.size()> magic{};
    if (!file.seek(SeekFrom::start(static_cast<std::int64_t>(base + kDiscDescriptorOffset)))) continue;
    if (!file.read_exact(magic)) continue;
    if (std::memcmp(magic.data(), kMagic.data(), kMagic.size()) == 0) {
      found = base;
      break;
    }
  }
  if (!found) return Err(std::string("not an Xbox disc image (no XDVDFS volume)"));

  std::vector<std::uint8_t> descriptor =
      TARVO2_TRY(read_image_bytes(file, *found + kDiscDescriptorOffset, 28));
  const std::uint32_t root_sector = base::load_u32_le(descriptor, 20);
  const std::uint32_t root_size = base::load_u32_le(descriptor, 24);
  DiscDirectory root = TARVO2_TRY(walk_disc_directory(file, *found, root_sector, root_size, 0));
  return DiscImage{std::string(path), *found, std::move(root)};
}

DiscLookup resolve_disc_path(const DiscImage& image, std::span<const std::string> components) {
  const DiscDirectory* current = &image.root;
  const DiscFile* file = nullptr;
  for (const std::string& component : components) {
    if (file != nullptr) return DiscLookup{};  // a file has no children
    const DiscEntry* entry = current->find(component);
    if (entry == nullptr) return DiscLookup{};
    if (const auto* dir = std::get_if<DiscDirectory>(&entry->node)) {
      current = dir;
    } else {
      file = &std::get<DiscFile>(entry->node);
    }
  }
  if (file != nullptr) return DiscLookup{DiscLookup::Kind::kFile, file->offset, file->size};
  return DiscLookup{DiscLookup::Kind::kDirectory, 0, 0};
}

std::vector<DiscListEntry> list_disc_node(const DiscDirectory& directory) {
  std::vector<DiscListEntry> out;
  out.reserve(directory.entries.size());
  for (const DiscEntry& entry : directory.entries) out.push_back({entry.name, entry.is_directory()});
  return out;
}

}  // namespace tarvo2::formats::disc