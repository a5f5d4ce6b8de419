#pragma once

// What every part of the self-updater builds on: the configuration made from
// the build's constants, release versions, hexadecimal decoding, release
// names and the addresses of a release's files.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo2::update::config {

// The code-hosting service whose release pages serve updates.
inline constexpr std::string_view kServiceBaseAddress = "https://github.com";

struct ReleaseVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;

  friend auto operator<=>(const ReleaseVersion&, const ReleaseVersion&) = default;
};

// Made once from the build's constants and shared read-only.
struct UpdateConfig {
  std::string base_address;
  std::string repository;  // owner/name
  std::filesystem::path program_folder;
  std::string executable_name;
  std::array<std::uint8_t, 32> release_key{};
  ReleaseVersion version;
  bool is_linux = false;
  // The certificate authorities the HTTPS clients trust, as a PEM file; empty
  // means the system's own. Only tests set it, to reach a local server.
  std::filesystem::path trust_roots;
};

// None when the build does not update: the key or the repository is absent
// or malformed, the running executable's folder is unknown, or the version
// text is invalid (checked in this order).
std::optional<UpdateConfig> new_update_config(std::optional<std::string_view> release_key_hex,
                                              std::optional<std::string_view> repository,
                                              std::string_view version,
                                              std::string_view executable_name);

// Exactly three dot-separated parts of 1 to 9 ASCII digits each.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);
// "1.2.3", without leading zeros.
std::string version_text(const ReleaseVersion& version);

// An even number of hexadecimal digits (either case), two per byte.
std::optional<std::vector<std::uint8_t>> decode_hex_bytes(std::string_view text);

// 1 to 128 characters, ASCII letters, digits, "-", "." and "_", not
// beginning with ".".
bool is_release_name(std::string_view name);

inline constexpr std::string_view kManifestFileName = "latest-release.txt";
inline constexpr std::string_view kSignatureFileName = "latest-release.txt.sig";

// The manifest of the latest release.
std::string manifest_address(const UpdateConfig& config);
// A file of the release tagged "v" and the version.
std::string release_file_address(const UpdateConfig& config, const ReleaseVersion& version,
                                 std::string_view file_name);

}  // namespace tarvo2::update::config
