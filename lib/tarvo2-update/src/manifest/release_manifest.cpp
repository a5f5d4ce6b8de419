#include "lib/tarvo2-update/src/manifest/release_manifest.hpp"

#include <sodium.h>

#include <algorithm>

#include "lib/tarvo2-base/src/decimal.hpp"
#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-base/src/white_space.hpp"
#include "lib/tarvo2-update/src/https/release_clients.hpp"

namespace tarvo2::update::manifest {

namespace {

constexpr std::string_view kFirstLine = "tarvo2 release 1";
constexpr std::string_view kVersionPrefix = "version ";
constexpr std::string_view kSignatureDomain = "tarvo2 release manifest";

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const auto space = line.find(' ');
    fields.push_back(line.substr(0, space));
    if (space == std::string_view::npos) return fields;
    line.remove_prefix(space + 1);
  }
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void init_sodium_once() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) base::panic("libsodium could not start");
}

}  // namespace

std::vector<std::uint8_t> signed_message(std::span<const std::uint8_t> manifest) {
  std::vector<std::uint8_t> message(kSignatureDomain.begin(), kSignatureDomain.end());
  message.push_back(0);
  message.insert(message.end(), manifest.begin(), manifest.end());
  return message;
}

base::Result<ReleaseManifest, std::string> parse_release_manifest(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.empty() || lines[0] != kFirstLine)
    return base::Err(std::string("not a release manifest"));
  std::optional<config::ReleaseVersion> version;
  if (lines.size() >= 2 && lines[1].starts_with(kVersionPrefix)) {
    version = config::parse_release_version(lines[1].substr(kVersionPrefix.size()));
  }
  if (!version) return base::Err(std::string("the manifest names no version"));

  ReleaseManifest manifest;
  manifest.version = *version;
  bool taken[2] = {false, false};
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const auto fields = split_fields(lines[i]);
    if (fields.size() != 5 || fields[0] != "asset") continue;
    const bool is_linux = fields[1] == "linux";
    if (!is_linux && fields[1] != "windows") continue;
    if (taken[is_linux]) {
      return base::Err("the manifest names two " + std::string(fields[1]) + " zips");
    }
    const std::string name(fields[2]);
    if (!config::is_release_name(name)) {
      return base::Err("the manifest names an invalid file: " + name);
    }
    const auto size = base::parse_decimal_u64(fields[3]);
    if (!size || *size < 1 || *size > kLargestPackage) {
      return base::Err("invalid size for " + name);
    }
    const auto digest = config::decode_hex_bytes(fields[4]);
    if (!digest || digest->size() != 32) return base::Err("invalid SHA-256 for " + name);
    ReleaseFile file;
    file.file_name = name;
    file.size = *size;
    std::copy(digest->begin(), digest->end(), file.sha256.begin());
    file.is_linux = is_linux;
    manifest.files.push_back(std::move(file));
    taken[is_linux] = true;
  }
  return manifest;
}

bool verify_release_signature(const std::array<std::uint8_t, 32>& key,
                              std::span<const std::uint8_t> manifest,
                              std::string_view signature_text) {
  init_sodium_once();
  if (!base::is_valid_utf8(signature_text)) return false;
  const auto signature = config::decode_hex_bytes(base::trim_white_space(signature_text));
  if (!signature || signature->size() != crypto_sign_BYTES) return false;
  const auto message = signed_message(manifest);
  // libsodium's verification is the strict form: it refuses an S that is not
  // below the group order and small-order R or key points, and compares the
  // recomputed R with the signature's bytes exactly.
  return crypto_sign_verify_detached(signature->data(), message.data(), message.size(),
                                     key.data()) == 0;
}

base::Result<ReleaseManifest, std::string> fetch_release_manifest(
    const config::UpdateConfig& config) {
  const auto clients = https::build_release_clients(config.version, config.trust_roots);
  const auto manifest_bytes = TARVO2_TRY(
      https::fetch_capped(clients.metadata, config::manifest_address(config), kManifestCap));
  const std::string_view manifest_text = as_text(manifest_bytes);
  if (!base::is_valid_utf8(manifest_text)) {
    return base::Err(std::string("the release manifest is not text"));
  }
  auto manifest = TARVO2_TRY(parse_release_manifest(manifest_text));
  const auto signature_bytes = TARVO2_TRY(https::fetch_capped(
      clients.metadata,
      config::release_file_address(config, manifest.version, config::kSignatureFileName),
      kSignatureCap));
  const std::string_view signature_text = as_text(signature_bytes);
  if (!base::is_valid_utf8(signature_text)) {
    return base::Err(std::string("the release signature is not text"));
  }
  if (!verify_release_signature(config.release_key, manifest_bytes, signature_text)) {
    return base::Err(
        std::string("the release manifest's signature does not match this build's update key"));
  }
  return manifest;
}

const ReleaseFile* release_file_for(const ReleaseManifest& manifest, bool is_linux) {
  for (const auto& file : manifest.files) {
    if (file.is_linux == is_linux) return &file;
  }
  return nullptr;
}

std::optional<ReleaseFile> newer_release_file(const ReleaseManifest& manifest,
                                              const config::UpdateConfig& config) {
  const ReleaseFile* file = release_file_for(manifest, config.is_linux);
  if (file == nullptr || !(manifest.version > config.version)) return std::nullopt;
  return *file;
}

}  // namespace tarvo2::update::manifest
