#include "lib/tarvo2-formats/src/disc/host_path.hpp"

#include <fmt/format.h>

#include "lib/tarvo2-platform/src/files/directory.hpp"
#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::formats::disc {

using base::Err;
using base::Result;

namespace {

std::string path_text(std::string_view path) { return std::string(path); }

// Follows symbolic links, as opening would; none when the host cannot tell.
std::optional<platform::files::PathStatus> status_of(std::string_view path) {
  auto status = platform::files::path_status(resolve_host_path(path));
  if (!status) return std::nullopt;
  return *status;
}

}  // namespace

std::string HostOpenError::message() const { return fmt::format("{}: {}", path, error.message()); }

Result<HostFileReader, IoError> open_host_file_plain(std::string_view path) {
  if (auto disc = open_disc_file(path)) return std::move(*disc);
  HostFile file = TARVO2_TRY(HostFile::open_read(resolve_host_path(path)));
  return HostFileReader::plain(std::move(file));
}

Result<HostFileReader, HostOpenError> open_host_file(std::string_view path) {
  auto opened = open_host_file_plain(path);
  if (!opened) return Err(HostOpenError{path_text(path), std::move(opened).error()});
  return std::move(*opened);
}

Result<std::vector<std::uint8_t>, IoError> read_host_file(std::string_view path) {
  HostFileReader reader = TARVO2_TRY(open_host_file_plain(path));
  return reader.read_to_end();
}

Result<std::optional<std::vector<std::uint8_t>>, IoError> read_optional_host_file(
    std::string_view path) {
  auto bytes = read_host_file(path);
  if (!bytes) {
    if (bytes.error().kind == IoErrorKind::kNotFound) return std::optional<std::vector<std::uint8_t>>{};
    return Err(std::move(bytes).error());
  }
  return std::optional<std::vector<std::uint8_t>>(std::move(*bytes));
}

bool game_path_exists(std::string_view path) {
  if (auto found = lookup_disc_path(path)) return found->kind == DiscLookup::Kind::kFile;
  const auto status = status_of(path);
  return status && status->is_regular_file;
}

bool host_path_is_directory(std::string_view path) {
  if (auto found = lookup_disc_path(path)) return found->kind == DiscLookup::Kind::kDirectory;
  const auto status = status_of(path);
  return status && status->is_directory;
}

Result<std::uint64_t, IoError> host_file_length(std::string_view path) {
  if (auto found = lookup_disc_path(path)) {
    if (found->kind == DiscLookup::Kind::kFile) return found->size;
    return Err(IoError{IoErrorKind::kNotFound, fmt::format("{} is not a file in the disc image", path)});
  }
  const platform::files::PathStatus status =
      TARVO2_TRY(platform::files::path_status(resolve_host_path(path)));
  return status.size;
}

Result<std::vector<HostDirectoryEntry>, IoError> list_host_directory(std::string_view path) {
  std::vector<HostDirectoryEntry> out;
  if (auto disc = list_disc_directory(path)) {
    std::vector<DiscListEntry> listing = TARVO2_TRY(std::move(*disc));
    out.reserve(listing.size());
    for (DiscListEntry& entry : listing) {
      out.push_back({join_host_path(path, entry.name), entry.is_directory});
    }
    return out;
  }
  const std::string resolved = resolve_host_path(path);
  std::vector<platform::files::DirectoryEntry> listing =
      TARVO2_TRY(platform::files::list_directory(resolved));
  out.reserve(listing.size());
  for (platform::files::DirectoryEntry& entry : listing) {
    out.push_back({join_host_path(resolved, entry.name), entry.is_directory});
  }
  return out;
}

}  // namespace tarvo2::formats::disc