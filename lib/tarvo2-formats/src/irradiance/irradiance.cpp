#include "lib/tarvo2-formats/src/irradiance/irradiance.hpp"

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::formats::irradiance {

std::string_view message(IrradianceError error) {
  switch (error) {
    case IrradianceError::kHeaderTruncated:
      return "irradiance header truncated";
    case IrradianceError::kInvalidArrayPointer:
      return "irradiance nonempty array has invalid pointer";
    case IrradianceError::kArrayTruncated:
      return "irradiance array truncated";
  }
  return "irradiance array truncated";
}

std::vector<IrradianceProbe> convert_irradiance_records(std::span<const std::uint8_t> array,
                                                        std::size_t stride) {
  if (stride < kProbeSize) base::panic("irradiance record stride below 160");
  std::vector<IrradianceProbe> probes(array.size() / stride);
  for (std::size_t i = 0; i < probes.size(); ++i) {
    for (std::size_t k = 0; k < 40; ++k)
      probes[i][k] = base::load_u32_be(array, stride * i + 4 * k);
  }
  return probes;
}

base::Result<std::vector<IrradianceProbe>, IrradianceError> parse_irradiance(
    std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return base::Err(IrradianceError::kHeaderTruncated);
  const std::uint32_t count = base::load_u32_be(bytes, 0);
  if (count == 0) return std::vector<IrradianceProbe>{};
  const std::uint32_t offset = base::load_u32_be(bytes, 4);
  if (offset < 8) return base::Err(IrradianceError::kInvalidArrayPointer);
  const std::uint64_t end = offset + std::uint64_t{kProbeSize} * count;
  if (end > bytes.size()) return base::Err(IrradianceError::kArrayTruncated);
  return convert_irradiance_records(bytes.subspan(offset, static_cast<std::size_t>(end - offset)));
}

}  // namespace tarvo2::formats::irradiance
