#include "engine/tarvo-data/testing/fake_vbr.hpp"

#include <cmath>

namespace tarvo::data::testing {

namespace {

class FakeChannels : public animation_frames::VbrChannelData {
 public:
  FakeChannels(std::uint32_t frames, std::uint32_t channels, std::uint32_t base, bool nan)
      : frames_(frames), channels_(channels), base_(base), nan_(nan) {}
  std::uint32_t frame_count() const override { return frames_; }
  std::uint32_t channel_count() const override { return channels_; }
  tarvo2::base::Result<std::vector<animation_frames::NativeTransform>, std::string> decode_frame(
      std::uint32_t index) override {
    if (index >= frames_) return tarvo2::base::Err(std::string("fake frame out of range"));
    std::vector<animation_frames::NativeTransform> out(channels_,
                                                       animation_frames::NativeTransform{});
    for (std::uint32_t k = 0; k < channels_; ++k) {
      out[k][0] = static_cast<float>(base_ + k);
      out[k][1] = static_cast<float>(index);
      if (nan_) out[k][2] = std::nanf("");
    }
    return out;
  }

 private:
  std::uint32_t frames_, channels_, base_;
  bool nan_;
};

}  // namespace

tarvo2::base::Result<std::unique_ptr<animation_frames::VbrChannelData>, std::string>
FakeVbrDecoder::open(std::span<const std::uint8_t> bank_bytes, const abin::ClipBlock& entry) const {
  ++opened;
  const abin::AbinReader file(bank_bytes);
  if (entry.data_block1.end - entry.data_block1.start < 16) {
    return tarvo2::base::Err(std::string("fake data too short"));
  }
  const std::uint64_t at = entry.data_block1.start;
  return std::unique_ptr<animation_frames::VbrChannelData>(std::make_unique<FakeChannels>(
      abin::read_u32(file, at).value(), read_u32(file, at + 4).value(),
      read_u32(file, at + 8).value(), read_u32(file, at + 12).value() != 0));
}

EntrySpec fake_entry(std::uint32_t frames, std::uint32_t channels, std::uint32_t base, bool nan) {
  EntrySpec entry;
  entry.channels = channels;
  entry.data.u32(frames).u32(channels).u32(base).u32(nan ? 1 : 0);
  return entry;
}

}  // namespace tarvo::data::testing
