#pragma once

// Writer of small render material objects for tests: materials and channels
// given as readable values, laid out as header, material table, channel
// table and the texts after them. Tests patch single fields afterwards to
// build the faults they check.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo2::formats::testing {

struct MaterialChannelSpec {
  std::string name;
  // A texture channel when set, a constant channel otherwise.
  std::optional<std::string> texture_name;
  std::uint64_t key = 0;
  std::uint32_t extra = 0;
  std::array<std::uint32_t, 4> words{};
  std::uint16_t second = 0;
  std::uint16_t extra_flags = 0;  // or-ed into the flags beside the constant bit
};

struct MaterialSpec {
  std::uint32_t first_channel = 0;  // channel index; written as a byte offset
  std::uint32_t channel_count = 0;
  std::uint32_t value = 0;
};

struct MaterialObjectSpec {
  std::vector<MaterialSpec> materials;
  std::vector<MaterialChannelSpec> channels;
};

// Where the writer put the tables.
struct MaterialLayout {
  std::uint32_t material_table = 0;
  std::uint32_t channel_table = 0;
};

std::vector<std::uint8_t> material_object_bytes(const MaterialObjectSpec& spec,
                                                MaterialLayout* layout = nullptr);

}  // namespace tarvo2::formats::testing
