#include "lib/tarvo2-formats/src/disc/host_file_reader.hpp"

#include <algorithm>
#include <limits>

namespace tarvo2::formats::disc {

using base::Err;
using base::Result;

HostFileReader HostFileReader::plain(HostFile file) {
  HostFileReader reader;
  reader.file_ = std::move(file);
  return reader;
}

HostFileReader HostFileReader::window(HostFile image_file, std::uint64_t start,
                                      std::uint64_t length) {
  HostFileReader reader;
  reader.file_ = std::move(image_file);
  reader.window_ = true;
  reader.start_ = start;
  reader.length_ = length;
  return reader;
}

Result<std::size_t, IoError> HostFileReader::read(std::span<std::uint8_t> buffer) {
  if (!window_) return file_.read(buffer);
  // Past the end there is nothing to read, and no seek is needed.
  if (position_ >= length_ || buffer.empty()) return std::size_t{0};
  if (!positioned_) {
    const std::uint64_t target = start_ + position_;
    if (target > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Err(IoError{IoErrorKind::kInvalidInput, ""});
    }
    TARVO2_TRY(file_.seek(SeekFrom::start(static_cast<std::int64_t>(target))));
    positioned_ = true;
  }
  const std::uint64_t left = length_ - position_;
  const std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
  std::size_t got = TARVO2_TRY(file_.read(buffer.first(want)));
  // The window's length comes from the image's tables; an image that ends
  // inside it is damaged, not a shorter file.
  if (got == 0) return Err(IoError{IoErrorKind::kUnexpectedEof, "the disc image ends early"});
  position_ += got;
  return got;
}

Result<std::uint64_t, IoError> HostFileReader::seek(SeekFrom where) {
  if (!window_) return file_.seek(where);
  const std::optional<std::uint64_t> next = seek_target(where, position_, length_);
  if (!next) return Err(IoError{IoErrorKind::kInvalidInput, "seek before the file's start"});
  if (*next != position_) positioned_ = false;
  position_ = *next;
  return *next;
}

Result<void, IoError> HostFileReader::read_exact(std::span<std::uint8_t> buffer) {
  return read_exact_from(*this, buffer);
}

Result<std::uint64_t, IoError> HostFileReader::length() const {
  if (window_) return length_;
  return file_.length();
}

Result<std::vector<std::uint8_t>, IoError> HostFileReader::read_to_end() {
  // The declared length of a window comes from the image: never reserve
  // more than the image file really holds past the window's start.
  std::uint64_t hint = 0;
  auto real = file_.length();
  if (window_) {
    if (position_ < length_ && real && *real > start_ + position_) {
      hint = std::min(length_ - position_, *real - (start_ + position_));
    }
  } else if (real) {
    auto here = file_.seek(SeekFrom::current(0));
    if (here && *here < *real) hint = *real - *here;
  }
  return read_to_end_from(*this, static_cast<std::size_t>(hint));
}

}  // namespace tarvo2::formats::disc