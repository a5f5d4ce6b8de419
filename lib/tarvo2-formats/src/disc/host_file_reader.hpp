#pragma once

// A host file as the game data layer reads it: a plain file, or a window
// onto one file inside a disc image.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/disc/host_file.hpp"

namespace tarvo2::formats::disc {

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

}  // namespace tarvo2::formats::disc