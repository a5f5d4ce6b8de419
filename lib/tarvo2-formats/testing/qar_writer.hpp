#pragma once

// Writers of small QAR archives for tests: every table-of-contents layout,
// raw, packed and chunked entries, and in-memory data sources to read them
// from without touching the disk.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-formats/src/qar/game_data_reader.hpp"
#include "lib/tarvo2-formats/src/qar/mounted_archive.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::testing {

enum class QarLayout { kQos4, kNamed, kKq };

struct QarFixtureEntry {
  std::string name;                  // game path with backslashes
  std::vector<std::uint8_t> stored;  // the bytes as the archive stores them
  // The table's unpacked size (`Qos4` and `KQ`); 0 stands for the stored size.
  std::uint32_t unpacked_size = 0;
  // `Qos4`: the key; the DJB2 hash of `name` when absent.
  std::optional<std::uint32_t> hash;
};

struct QarWriterOptions {
  QarLayout layout = QarLayout::kNamed;
  char width_char = '4';       // `QAR`: the width character
  std::uint32_t kq_flags = 0;  // `KQ`: 0x200 = 64-byte offset units, 0x10000 = 20-byte records
  std::uint32_t header_value = 0x01020304;  // bytes 4 to 7 (`Qos4`, `QAR`)
};

struct WrittenQar {
  std::vector<std::uint8_t> bytes;  // the whole archive
  std::size_t table_length = 0;     // its leading table bytes (a sidecar's content)
};

WrittenQar write_qar(std::span<const QarFixtureEntry> entries, const QarWriterOptions& options);

// Convenience: entries whose stored bytes are `text` as it is.
QarFixtureEntry raw_entry(std::string name, std::string_view text);
// An entry stored packed (the table's unpacked size is the text's length).
QarFixtureEntry packed_entry(std::string name, std::string_view text);

// The stored bytes of a `chunkref` entry holding `data` in chunks of
// `chunk_size`; packed chunks unless `raw_chunks`.
std::vector<std::uint8_t> chunkref_bytes(std::span<const std::uint8_t> data,
                                         std::uint32_t chunk_size, bool raw_chunks = false,
                                         std::uint32_t version = 1);

// `bytes` with `patch` written at `at` (growing it when needed): for breaking
// one field of a good fixture.
std::vector<std::uint8_t> patched(std::vector<std::uint8_t> bytes, std::size_t at,
                                  std::initializer_list<std::uint8_t> patch);

// A data source over bytes in memory, named `path`.
std::shared_ptr<const qar::ArchiveDataSource> memory_source(std::string path,
                                                       std::vector<std::uint8_t> bytes);

// An archive of `entries` in `layout`, opened from memory under `path`; a
// fixture that does not open throws.
qar::MountedArchive mounted_qar(std::string path, std::vector<QarFixtureEntry> entries,
                           QarLayout layout = QarLayout::kNamed);

// Writes bytes to a host file, making its folders.
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace tarvo2::formats::testing
