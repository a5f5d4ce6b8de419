#pragma once

// Disc images of the original console release (XDVDFS), read in place: the
// volume is found inside the image file, the whole directory tree is read
// into memory once, and paths inside the image resolve to absolute byte
// ranges of the image file. The tree holds no open file.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/disc/host_file.hpp"

namespace tarvo2::formats::disc {

inline constexpr std::uint64_t kDiscSectorSize = 2048;
inline constexpr std::uint64_t kDiscDescriptorOffset = 0x10000;
// Where the volume may begin inside the image file, in the order they are tried.
inline constexpr std::uint64_t kDiscPartitionBases[] = {0, 0x18300000, 0xFD90000, 0x2080000};
inline constexpr std::uint32_t kDiscMaxDepth = 32;
// A tree whose tables point back at an ancestor fans out without end below
// the depth limit; these bounds stop it. Real discs stay far below them.
inline constexpr std::uint64_t kDiscMaxEntries = 1u << 18;
inline constexpr std::uint64_t kDiscMaxTableBytes = 64u << 20;

struct DiscFile {
  std::uint64_t offset = 0;  // absolute in the image file
  std::uint64_t size = 0;
};

struct DiscEntry;

// Entries sorted by key (the name with ASCII A-Z lower-cased), keys unique,
// compared byte-wise.
struct DiscDirectory {
  std::vector<DiscEntry> entries;

  const DiscEntry* find(std::string_view key) const;
};

using DiscNode = std::variant<DiscFile, DiscDirectory>;

struct DiscEntry {
  std::string key;
  std::string name;  // as stored on the disc
  DiscNode node;

  bool is_directory() const { return std::holds_alternative<DiscDirectory>(node); }
};

struct DiscImage {
  std::string path;  // host path of the image file
  std::uint64_t partition_base = 0;
  DiscDirectory root;
};

struct DiscLookup {
  enum class Kind { kFile, kDirectory, kNotFound };
  Kind kind = Kind::kNotFound;
  std::uint64_t offset = 0;  // for kFile
  std::uint64_t size = 0;    // for kFile
};

struct DiscListEntry {
  std::string name;
  bool is_directory = false;
};

// Finds the volume and reads the whole tree. The file is closed before
// returning. Failures are whole-sentence messages.
base::Result<DiscImage, std::string> find_xdvdfs_volume(HostFile file, std::string_view path);

// Reads one directory table and everything below it. `depth` is 0 for the root.
base::Result<DiscDirectory, std::string> walk_disc_directory(HostFile& file,
                                                             std::uint64_t partition_base,
                                                             std::uint32_t first_sector,
                                                             std::uint32_t size,
                                                             std::uint32_t depth);

// Exactly `count` bytes at `offset`; a range past the file's end fails
// before anything is allocated.
base::Result<std::vector<std::uint8_t>, std::string> read_image_bytes(HostFile& file,
                                                                      std::uint64_t offset,
                                                                      std::uint64_t count);

// `components` are already ASCII-lower-cased. No components: the root.
DiscLookup resolve_disc_path(const DiscImage& image, std::span<const std::string> components);

std::vector<DiscListEntry> list_disc_node(const DiscDirectory& directory);

// The key of a stored name: ASCII A-Z lower-cased, other bytes unchanged.
std::string disc_key(std::string_view name);

}  // namespace tarvo2::formats::disc