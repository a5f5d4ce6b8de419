#pragma once

// Download and install of a verified release's package: the folder is proved
// writable, the package is downloaded beside the program while it is hashed,
// its digest is compared with the signed manifest's, and the very file that
// was hashed, still open, is handed to the staging.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-platform/src/files/owned_file.hpp"
#include "lib/tarvo2-update/src/config/update_config.hpp"
#include "lib/tarvo2-update/src/https/release_clients.hpp"
#include "lib/tarvo2-update/src/manifest/release_manifest.hpp"

namespace tarvo2::update::fetch {

inline constexpr std::string_view kProbeFileName = "tarvo2-update.probe";

// Called with the count of package bytes received and written so far.
using DownloadProgress = std::function<void(std::uint64_t done)>;

struct InstallFailure {
  std::string message;
  bool folder_not_writable = false;
};

base::Result<void, InstallFailure> install_release_zip(const config::UpdateConfig& config,
                                                       const config::ReleaseVersion& version,
                                                       const manifest::ReleaseFile& file,
                                                       const DownloadProgress& progress);

struct DownloadedPackage {
  std::array<std::uint8_t, 32> sha256{};
  platform::files::OwnedFile file;  // still open, for the staging
};

base::Result<DownloadedPackage, std::string> download_release_zip(
    const https::ReleaseClients& clients, const std::string& address,
    const std::filesystem::path& work_file, std::uint64_t expected_size,
    const DownloadProgress& progress);

}  // namespace tarvo2::update::fetch
