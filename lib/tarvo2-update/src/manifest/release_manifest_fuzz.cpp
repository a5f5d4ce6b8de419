// Parses arbitrary bytes as a release manifest and checks them as a
// manifest and signature pair (split at the first zero byte) against a fixed
// key: neither may crash, read out of bounds or accept a signature.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/tarvo2-update/src/manifest/release_manifest.hpp"

namespace {

// A valid Ed25519 public key (the first test key of RFC 8032).
constexpr std::array<std::uint8_t, 32> kKey = {
    0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe, 0xd3, 0xc9, 0x64, 0x07, 0x3a,
    0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6, 0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvo2::update::manifest;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto manifest = parse_release_manifest(text);
  if (manifest) {
    for (const auto& file : manifest->files) {
      if (file.size == 0 || file.size > kLargestPackage || file.file_name.empty()) __builtin_trap();
    }
  }
  const auto split = text.find('\0');
  if (split != std::string_view::npos) {
    const std::span<const std::uint8_t> signed_part(data, split);
    // Nobody holds the secret half of this key for these messages.
    if (verify_release_signature(kKey, signed_part, text.substr(split + 1))) __builtin_trap();
  }
  return 0;
}
