#pragma once

// Host paths of the game data, which may run through a disc image (see
// disc_image_paths.hpp). Every part of the system that opens game files by
// host path goes through these operations; a path that does not run through
// a valid image goes to the host file system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/disc/disc_image_paths.hpp"
#include "lib/tarvo2-formats/src/disc/host_file.hpp"
#include "lib/tarvo2-formats/src/disc/host_file_reader.hpp"

namespace tarvo2::formats::disc {

struct HostDirectoryEntry {
  std::string path;  // the listed directory's path joined with the entry's name
  bool is_directory = false;
};

// The failure of `open_host_file`: the path with the host's error.
struct HostOpenError {
  std::string path;
  IoError error;
  std::string message() const;  // "{path}: {error}"
};

base::Result<HostFileReader, HostOpenError> open_host_file(std::string_view path);
base::Result<HostFileReader, IoError> open_host_file_plain(std::string_view path);
base::Result<std::vector<std::uint8_t>, IoError> read_host_file(std::string_view path);
// None when the file does not exist (inside an image: names nothing).
base::Result<std::optional<std::vector<std::uint8_t>>, IoError> read_optional_host_file(
    std::string_view path);
// True when the path names a file; a directory gives false.
bool game_path_exists(std::string_view path);
bool host_path_is_directory(std::string_view path);
base::Result<std::uint64_t, IoError> host_file_length(std::string_view path);
base::Result<std::vector<HostDirectoryEntry>, IoError> list_host_directory(std::string_view path);

}  // namespace tarvo2::formats::disc