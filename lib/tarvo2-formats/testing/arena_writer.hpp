#pragma once

// Writers of small synthetic arenas for tests: a big-endian byte buffer that
// grows as fields are put into it, and a VQ4 arena writer that lays out a
// valid header, dictionary and section manifest. Tests patch single fields
// afterwards to build the faults they check.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lib/tarvo2-formats/src/arena/resource_arena.hpp"

namespace tarvo2::formats::testing {

class BeBuffer {
 public:
  BeBuffer() = default;
  explicit BeBuffer(std::size_t size) : bytes_(size) {}

  // Each put writes at an absolute offset, growing the buffer with zeros.
  void put_u8(std::size_t at, std::uint8_t value);
  void put_u16(std::size_t at, std::uint16_t value);
  void put_u32(std::size_t at, std::uint32_t value);
  void put_u64(std::size_t at, std::uint64_t value);
  void put_f32(std::size_t at, float value);
  void put_bytes(std::size_t at, std::span<const std::uint8_t> bytes);
  // The text and its terminating zero byte.
  void put_text(std::size_t at, std::string_view text);

  // Appends at the end and returns where the value went.
  std::size_t append_u32(std::uint32_t value);
  std::size_t append_bytes(std::span<const std::uint8_t> bytes);
  std::size_t append_text(std::string_view text);

  void resize(std::size_t size) { bytes_.resize(size); }
  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  std::span<const std::uint8_t> span() const { return bytes_; }

 private:
  void reserve_to(std::size_t end);
  std::vector<std::uint8_t> bytes_;
};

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

  ArenaResources resources(SectionLayout* layout = nullptr) const;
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
