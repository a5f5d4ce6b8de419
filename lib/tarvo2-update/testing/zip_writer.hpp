#pragma once

// Builds ZIP archives for tests from a readable description, including the
// malformed ones that no archiver would write: duplicate names, links,
// entries that declare another size than they hold.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo2::update::testing {

struct ZipEntry {
  ZipEntry(std::string entry_name, std::string entry_data, bool deflated = false,
           std::optional<std::uint32_t> mode = std::nullopt,
           std::optional<std::uint64_t> declared = std::nullopt)
      : name(std::move(entry_name)), data(std::move(entry_data)), deflate(deflated),
        unix_mode(mode), declared_size(declared) {}

  std::string name;
  std::string data;
  bool deflate = false;
  std::optional<std::uint32_t> unix_mode;  // set: made on Unix with this mode
  // The uncompressed size written in the headers, when it is to lie.
  std::optional<std::uint64_t> declared_size;
};

std::vector<std::uint8_t> build_zip(const std::vector<ZipEntry>& entries);

}  // namespace tarvo2::update::testing
