#pragma once

// Writer of small synthetic arenas for tests: a VQ4 arena writer that lays
// out a valid header, dictionary and section manifest. Tests patch single fields
// afterwards to build the faults they check.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lib/tarvo2-formats/src/arena/resource_arena.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::testing {

class ArenaWriter {
 public:
  // Adds an object of `type` to the resource that the type selects; returns
  // its dictionary index.
  std::uint32_t add_object(std::uint32_t type, std::span<const std::uint8_t> bytes);

  // Adds a section manifest (manifest, external-arena and subreference
  // sections) holding these ids and subreference records.
  void set_sections(std::vector<std::uint32_t> external_ids,
                    std::vector<std::array<std::uint32_t, 4>> subreferences);

  // Where the manifest and its sections landed in resource 0 (after
  // `resources()` or `file()`).
  struct SectionLayout {
    std::size_t manifest = 0;
    std::size_t external = 0;
    std::size_t subreferences = 0;
  };

  arena::ArenaResources resources(SectionLayout* layout = nullptr) const;
  std::vector<std::uint8_t> file(SectionLayout* layout = nullptr) const;

 private:
  struct Object {
    std::uint32_t type;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Object> objects_;
  bool has_sections_ = false;
  std::vector<std::uint32_t> external_ids_;
  std::vector<std::array<std::uint32_t, 4>> subreferences_;
};

}  // namespace tarvo2::formats::testing
