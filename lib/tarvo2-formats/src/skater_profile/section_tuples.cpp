#include "lib/tarvo2-formats/src/skater_profile/section_tuples.hpp"

#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo2::formats::skater_profile {

base::Result<void, ProfileSaveError> TupleReader::u32(std::uint32_t& out) {
  if (const Bytes* t = take()) {
    if (t->size() < 4) return base::Err(ProfileSaveError::kTruncatedU32);
    out = base::load_u32_be(*t, 0);
  }
  return base::Ok{};
}

base::Result<void, ProfileSaveError> TupleReader::f32(float& out) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(out);
  TARVO2_TRY(u32(bits));
  out = std::bit_cast<float>(bits);
  return base::Ok{};
}

base::Result<void, ProfileSaveError> TupleReader::flag(bool& out) {
  if (const Bytes* t = take(); t && !t->empty()) out = (*t)[0] != 0;
  return base::Ok{};
}

base::Result<void, ProfileSaveError> TupleWriter::u32(std::uint32_t value) {
  Bytes& t = tuples_.emplace_back();
  append_u32_be(t, value);
  return base::Ok{};
}

base::Result<void, ProfileSaveError> TupleWriter::flag(bool value) {
  tuples_.push_back(Bytes{static_cast<std::uint8_t>(value ? 1 : 0)});
  return base::Ok{};
}

}  // namespace tarvo2::formats::skater_profile
