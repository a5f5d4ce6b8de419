#pragma once

// Host paths of the game data, which may run through a disc image: in
// /games/disc.iso/data/qar/anim.qar the image file is /games/disc.iso and the
// rest is resolved inside it without regard to letter case. Every part of the
// system that opens game files by host path goes through these operations; a
// path that does not run through a valid image goes to the host file system.
//
// Opened images stay cached for the life of the process; a file that was
// tried as an image and failed is not tried again (until `open_disc_image`
// opens it explicitly).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/disc/host_file.hpp"
#include "lib/tarvo2-formats/src/disc/xdvdfs.hpp"

namespace tarvo2::formats {

// An open host file: a plain file, or a window onto one file inside a disc
// image (its own handle on the image file, a start, a length and a position).
class HostFileReader {
 public:
  static HostFileReader plain(HostFile file);
  static HostFileReader window(HostFile image_file, std::uint64_t start, std::uint64_t length);

  // Bytes delivered, 0 at the end.
  base::Result<std::size_t, IoError> read(std::span<std::uint8_t> buffer);
  // The new position. A window refuses a position before its start (or past
  // the u64 range) with "seek before the file's start" and keeps its position.
  base::Result<std::uint64_t, IoError> seek(SeekFrom where);

  // Whole-buffer and whole-file helpers over `read`.
  base::Result<void, IoError> read_exact(std::span<std::uint8_t> buffer);
  base::Result<std::vector<std::uint8_t>, IoError> read_to_end();
  // The file's length (a window's own length).
  base::Result<std::uint64_t, IoError> length() const;

  bool is_window() const { return window_; }

 private:
  HostFileReader() = default;
  HostFile file_;
  bool window_ = false;
  std::uint64_t start_ = 0;
  std::uint64_t length_ = 0;
  std::uint64_t position_ = 0;
  bool positioned_ = false;  // the handle stands at start_ + position_
};

struct HostDirectoryEntry {
  std::string path;  // the listed directory's path joined with the entry's name
  bool is_directory = false;
};

// The image a host path runs through, and the path's components inside it
// (ASCII-lower-cased).
struct DiscImagePath {
  std::shared_ptr<const DiscImage> image;
  std::vector<std::string> components;
};

// The failure of `open_host_file`: the path with the host's error.
struct HostOpenError {
  std::string path;
  IoError error;
  std::string message() const;  // "{path}: {error}"
};

bool has_iso_extension(std::string_view path);

std::optional<DiscImagePath> open_disc_image_path(std::string_view path);
// Explicit open of an image the user chose; a failure is a message.
base::Result<void, std::string> open_disc_image(std::string_view path);
std::optional<DiscLookup> lookup_disc_path(std::string_view path);
std::optional<base::Result<HostFileReader, IoError>> open_disc_file(std::string_view path);
std::optional<base::Result<std::vector<DiscListEntry>, IoError>> list_disc_directory(
    std::string_view path);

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

}  // namespace tarvo2::formats
