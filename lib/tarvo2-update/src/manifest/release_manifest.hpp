#pragma once

// The signed release manifest: a short text naming a release's version and,
// per platform, one package with its size and SHA-256. Nothing it says is
// acted on before its Ed25519 signature has been checked against the key
// this build carries.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-update/src/config/update_config.hpp"

namespace tarvo2::update::manifest {

struct ReleaseFile {
  std::string file_name;
  std::uint64_t size = 0;
  std::array<std::uint8_t, 32> sha256{};
  bool is_linux = false;

  friend bool operator==(const ReleaseFile&, const ReleaseFile&) = default;
};

struct ReleaseManifest {
  config::ReleaseVersion version;
  std::vector<ReleaseFile> files;
};

inline constexpr std::uint64_t kManifestCap = 65536;
inline constexpr std::uint64_t kSignatureCap = 1024;
inline constexpr std::uint64_t kLargestPackage = std::uint64_t{1} << 30;

// The manifest's bytes as they are signed: a domain text, a zero byte, then
// the manifest exactly as downloaded.
std::vector<std::uint8_t> signed_message(std::span<const std::uint8_t> manifest);

base::Result<ReleaseManifest, std::string> parse_release_manifest(std::string_view text);

// Strict Ed25519: canonical S, no small-order R or key.
bool verify_release_signature(const std::array<std::uint8_t, 32>& key,
                              std::span<const std::uint8_t> manifest,
                              std::string_view signature_text);

// Fetches the latest release's manifest and the signature published with
// its version, parses the manifest and checks the signature.
base::Result<ReleaseManifest, std::string> fetch_release_manifest(const config::UpdateConfig& config);

// The first file for the build's platform.
const ReleaseFile* release_file_for(const ReleaseManifest& manifest, bool is_linux);

// The build's file of a release newer than the build, or none.
std::optional<ReleaseFile> newer_release_file(const ReleaseManifest& manifest,
                                              const config::UpdateConfig& config);

}  // namespace tarvo2::update::manifest
