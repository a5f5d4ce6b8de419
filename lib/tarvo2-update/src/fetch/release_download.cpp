#include "lib/tarvo2-update/src/fetch/release_download.hpp"

#include <sodium.h>

#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "lib/tarvo2-update/src/staging/update_staging.hpp"

namespace tarvo2::update::fetch {

namespace {

namespace fs = std::filesystem;
using platform::files::OwnedFile;

constexpr std::size_t kWriteBuffer = 8192;

std::string path_failure(const fs::path& path, std::string_view text) {
  return fmt::format("{}: {}", path.string(), text);
}

}  // namespace

base::Result<DownloadedPackage, std::string> download_release_zip(
    const https::ReleaseClients& clients, const std::string& address,
    const fs::path& work_file, std::uint64_t expected_size, const DownloadProgress& progress) {
  if (sodium_init() < 0) return base::Err(std::string("libsodium could not start"));
  auto created = OwnedFile::create_new(work_file, false);
  if (!created) return base::Err(path_failure(work_file, created.error()));
  DownloadedPackage package;
  package.file = std::move(*created);

  crypto_hash_sha256_state digest;
  crypto_hash_sha256_init(&digest);
  std::vector<std::uint8_t> buffer;
  buffer.reserve(kWriteBuffer);
  std::uint64_t total = 0;
  const auto flush = [&]() -> base::Result<void, std::string> {
    auto written = package.file.write_all(buffer);
    buffer.clear();
    if (!written) return base::Err(path_failure(work_file, written.error()));
    return base::Ok{};
  };
  const https::BodySink sink =
      [&](std::span<const std::uint8_t> piece) -> base::Result<void, std::string> {
    total += piece.size();
    if (total > expected_size) {
      return base::Err(fmt::format("{} is larger than its release says", address));
    }
    crypto_hash_sha256_update(&digest, piece.data(), piece.size());
    while (!piece.empty()) {
      const std::size_t take = std::min(piece.size(), kWriteBuffer - buffer.size());
      buffer.insert(buffer.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
      piece = piece.subspan(take);
      if (buffer.size() == kWriteBuffer) TARVO2_TRY(flush());
    }
    if (progress) progress(total);
    return base::Ok{};
  };
  // No more than one byte past the expected size is ever read.
  auto fetched = https::get_streamed(clients.package, address, expected_size + 1, sink);
  if (!fetched) {
    auto failure = std::move(fetched).error();
    if (!failure.sink_failure.empty()) return base::Err(std::move(failure.sink_failure));
    return base::Err(fmt::format("{}: {}", address, failure.client_failure));
  }
  TARVO2_TRY(flush());
  if (auto synced = package.file.sync(); !synced) {
    return base::Err(path_failure(work_file, synced.error()));
  }
  if (total != expected_size) {
    return base::Err(fmt::format("{} ended after {} of {} bytes", address, total, expected_size));
  }
  crypto_hash_sha256_final(&digest, package.sha256.data());
  return package;
}

base::Result<void, InstallFailure> install_release_zip(const config::UpdateConfig& config,
                                                       const config::ReleaseVersion& version,
                                                       const manifest::ReleaseFile& file,
                                                       const DownloadProgress& progress) {
  const fs::path& folder = config.program_folder;
  {
    const fs::path probe = folder / kProbeFileName;
    auto written = OwnedFile::create_new(probe, false);
    if (!written) {
      return base::Err(InstallFailure{
          fmt::format("{} cannot be written to: {}", folder.string(), written.error()), true});
    }
    (void)written->close();
    std::error_code ignored;
    fs::remove(probe, ignored);
  }
  const auto clients = https::build_release_clients(config.version, config.trust_roots);
  const std::string address = config::release_file_address(config, version, file.file_name);
  const fs::path work_file = folder / staging::kPackageWorkName;

  const auto install = [&]() -> base::Result<void, std::string> {
    auto package = TARVO2_TRY(download_release_zip(clients, address, work_file, file.size, progress));
    if (package.sha256 != file.sha256) {
      return base::Err(fmt::format("{} does not match its release's SHA-256", file.file_name));
    }
    // The staging reads the file through the handle that was hashed.
    auto files = staging::system_staging_files();
    (void)TARVO2_TRY(staging::stage_update_zip(folder, package.file, config.executable_name, *files));
    return base::Ok{};
  };
  auto installed = install();
  std::error_code ignored;
  fs::remove(work_file, ignored);
  if (!installed) return base::Err(InstallFailure{std::move(installed).error(), false});
  return base::Ok{};
}

}  // namespace tarvo2::update::fetch
