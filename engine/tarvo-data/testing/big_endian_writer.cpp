#include "engine/tarvo-data/testing/big_endian_writer.hpp"

namespace tarvo::data::testing {

void put_u16(ByteVector& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put_u32(ByteVector& out, std::uint32_t v) {
  put_u16(out, static_cast<std::uint16_t>(v >> 16));
  put_u16(out, static_cast<std::uint16_t>(v));
}
void put_u64(ByteVector& out, std::uint64_t v) {
  put_u32(out, static_cast<std::uint32_t>(v >> 32));
  put_u32(out, static_cast<std::uint32_t>(v));
}

ByteVector be32(std::uint32_t v) {
  ByteVector out;
  put_u32(out, v);
  return out;
}

}  // namespace tarvo::data::testing
