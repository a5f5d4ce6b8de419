#include "lib/tarvo2-update/src/config/update_config.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-base/src/white_space.hpp"
#include "lib/tarvo2-platform/src/process/process.hpp"

namespace tarvo2::update::config {

namespace {

std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

bool is_repository(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  return is_release_name(text.substr(0, slash)) && is_release_name(text.substr(slash + 1));
}

}  // namespace

std::optional<UpdateConfig> new_update_config(std::optional<std::string_view> release_key_hex,
                                              std::optional<std::string_view> repository,
                                              std::string_view version,
                                              std::string_view executable_name) {
  if (!release_key_hex || !base::is_valid_utf8(*release_key_hex)) return std::nullopt;
  const auto key = decode_hex_bytes(base::trim_white_space(*release_key_hex));
  if (!key || key->size() != 32) return std::nullopt;

  if (!repository || !base::is_valid_utf8(*repository)) return std::nullopt;
  const std::string_view trimmed_repository = base::trim_white_space(*repository);
  if (!is_repository(trimmed_repository)) return std::nullopt;

  const auto executable = platform::process::current_executable_path();
  if (!executable || !executable->has_parent_path()) return std::nullopt;

  const auto parsed_version = parse_release_version(version);
  if (!parsed_version) return std::nullopt;

  UpdateConfig config;
  config.base_address = std::string(kServiceBaseAddress);
  config.repository = std::string(trimmed_repository);
  config.program_folder = executable->parent_path();
  config.executable_name = std::string(executable_name);
  std::copy(key->begin(), key->end(), config.release_key.begin());
  config.version = *parsed_version;
#ifdef _WIN32
  config.is_linux = false;
#else
  config.is_linux = true;
#endif
  return config;
}

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  std::uint32_t parts[3] = {0, 0, 0};
  std::size_t index = 0;
  std::size_t digits = 0;
  for (const char c : text) {
    if (c == '.') {
      if (digits == 0 || index == 2) return std::nullopt;
      ++index;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 9) return std::nullopt;
      parts[index] = parts[index] * 10 + static_cast<std::uint32_t>(c - '0');
    } else {
      return std::nullopt;
    }
  }
  if (index != 2 || digits == 0) return std::nullopt;
  return ReleaseVersion{parts[0], parts[1], parts[2]};
}

std::string version_text(const ReleaseVersion& version) {
  return fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
}

std::optional<std::vector<std::uint8_t>> decode_hex_bytes(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const auto high = hex_digit(text[i]);
    const auto low = hex_digit(text[i + 1]);
    if (!high || !low) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
  }
  return bytes;
}

bool is_release_name(std::string_view name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::string manifest_address(const UpdateConfig& config) {
  return fmt::format("{}/{}/releases/latest/download/{}", config.base_address, config.repository,
                     kManifestFileName);
}

std::string release_file_address(const UpdateConfig& config, const ReleaseVersion& version,
                                 std::string_view file_name) {
  return fmt::format("{}/{}/releases/download/v{}/{}", config.base_address, config.repository,
                     version_text(version), file_name);
}

}  // namespace tarvo2::update::config
