#pragma once

// A stand-in for the variable-bit-rate channel decoder: an entry's first data
// block holds four big-endian words (frame count, channel count, a base value
// and a NaN switch), and frame i of channel k decodes to the transform
// {base + k, i, 0, ...} (NaN in slot 2 when the switch is set).

#include <cstdint>

#include "engine/tarvo-data/src/animation_frames/native.hpp"
#include "engine/tarvo-data/testing/abin_writer.hpp"

namespace tarvo::data::testing {

class FakeVbrDecoder : public animation_frames::VbrDecoder {
 public:
  tarvo2::base::Result<std::unique_ptr<animation_frames::VbrChannelData>, std::string> open(
      std::span<const std::uint8_t> bank_bytes, const abin::ClipBlock& entry) const override;
  mutable int opened = 0;
};

// The entry of a part whose fake data has these values.
EntrySpec fake_entry(std::uint32_t frames, std::uint32_t channels, std::uint32_t base,
                     bool nan = false);

}  // namespace tarvo::data::testing
