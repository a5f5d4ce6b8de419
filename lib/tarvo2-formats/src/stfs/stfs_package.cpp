#include "lib/tarvo2-formats/src/stfs/stfs_package.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-base/src/white_space.hpp"

namespace tarvo2::formats::stfs {

using base::Err;
using base::Ok;
using base::Result;

namespace {

constexpr std::uint32_t kBlocksPerGroup = 170;
constexpr std::uint32_t kBlocksPerSuperGroup = 170 * 170;
constexpr std::size_t kEntrySize = 64;
constexpr std::size_t kEntriesPerBlock = kStfsBlockSize / kEntrySize;
constexpr std::size_t kHashEntrySize = 24;
constexpr std::uint64_t kMaxReadPosition = std::uint64_t{1} << 44;

Result<void, ContentPackageError> read_at(disc::HostFileReader& file, const std::string& path,
                                          std::uint64_t offset, std::span<std::uint8_t> out) {
  auto io = [&](disc::IoError e) { return Err(ContentPackageError::io_error(path, std::move(e))); };
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return io(disc::IoError{disc::IoErrorKind::kInvalidInput, ""});
  }
  auto seeked = file.seek(disc::SeekFrom::start(static_cast<std::int64_t>(offset)));
  if (!seeked) return io(std::move(seeked).error());
  auto read = file.read_exact(out);
  if (!read) return io(std::move(read).error());
  return Ok{};
}

// The data blocks of one file or of the file table, `count` of them from
// `first`. Every block must lie inside the package file.
Result<std::shared_ptr<const std::vector<std::uint32_t>>, ContentPackageError> follow_stfs_block_chain(
    const StfsPackage& package, disc::HostFileReader& file, std::uint64_t file_length,
    const std::string& name, std::uint32_t first_block, std::uint64_t count, bool consecutive) {
  // A chain may revisit blocks, so the file's length bounds the count before
  // the list is reserved: no file is larger than the package.
  if (count > file_length / kStfsBlockSize) return Err(ContentPackageError::bad_file(name));
  auto blocks = std::make_shared<std::vector<std::uint32_t>>();
  blocks->reserve(static_cast<std::size_t>(count));
  std::uint64_t b = first_block;
  for (;;) {
    if (b >= package.allocated_blocks) return Err(ContentPackageError::bad_file(name));
    const auto block = static_cast<std::uint32_t>(b);
    const std::uint64_t offset = stfs_block_offset(package.data_base, package.layout_shift, block);
    if (offset > file_length || file_length - offset < kStfsBlockSize) {
      return Err(ContentPackageError::bad_file(name));
    }
    blocks->push_back(block);
    if (blocks->size() == count) return std::shared_ptr<const std::vector<std::uint32_t>>(std::move(blocks));
    if (consecutive) {
      b = std::uint64_t{block} + 1;
      continue;
    }
    if (package.layout_shift == 1) return Err(ContentPackageError::fragmented(name));
    const std::uint32_t group_first = block - block % kBlocksPerGroup;
    const std::uint64_t table = stfs_block_offset(package.data_base, 0, group_first) - kStfsBlockSize;
    std::array<std::uint8_t, kHashEntrySize> hash{};
    TARVO2_TRY(read_at(file, package.path, table + (block % kBlocksPerGroup) * kHashEntrySize, hash));
    b = (std::uint32_t{hash[21]} << 16) | (std::uint32_t{hash[22]} << 8) | hash[23];
  }
}

std::string first_non_empty(const std::array<std::string, kStfsLocaleCount>& texts) {
  for (const std::string& text : texts) {
    if (!text.empty()) return text;
  }
  return {};
}

}  // namespace

// ---- errors ----

ContentPackageError ContentPackageError::io_error(std::string path, disc::IoError error) {
  return ContentPackageError{Kind::kIo, std::move(path), std::move(error)};
}
ContentPackageError ContentPackageError::not_package() { return ContentPackageError{Kind::kNotPackage, {}, {}}; }
ContentPackageError ContentPackageError::bad_header(std::string what) {
  return ContentPackageError{Kind::kBadHeader, std::move(what), {}};
}
ContentPackageError ContentPackageError::bad_file(std::string name) {
  return ContentPackageError{Kind::kBadFile, std::move(name), {}};
}
ContentPackageError ContentPackageError::fragmented(std::string name) {
  return ContentPackageError{Kind::kFragmented, std::move(name), {}};
}

std::string ContentPackageError::message() const {
  switch (kind) {
    case Kind::kIo:
      return fmt::format("{}: {}", subject, io.message());
    case Kind::kNotPackage:
      return "not an Xbox 360 content package";
    case Kind::kBadHeader:
      return fmt::format("invalid content package header: {}", subject);
    case Kind::kBadFile:
      return fmt::format("content package file {} lies outside the package", subject);
    case Kind::kFragmented:
      return fmt::format("content package file {} is fragmented", subject);
  }
  return {};
}

std::optional<disc::IoError> ContentPackageError::source() const {
  if (kind == Kind::kIo) return io;
  return std::nullopt;
}

// ---- small readers ----

std::uint32_t read_u24_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return base::load_u16_le(bytes, offset) | (std::uint32_t{bytes[offset + 2]} << 16);
}

std::string decode_utf16be_text(std::span<const std::uint8_t> field) {
  std::u32string points;
  std::size_t i = 0;
  auto unit_at = [&](std::size_t at) {
    return static_cast<char16_t>((field[at] << 8) | field[at + 1]);
  };
  while (i + 1 < field.size()) {
    const char16_t unit = unit_at(i);
    if (unit == 0) break;
    i += 2;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < field.size()) {
      const char16_t low = unit_at(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        points += static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    points += (unit >= 0xD800 && unit <= 0xDFFF) ? U'\uFFFD' : static_cast<char32_t>(unit);
  }
  std::size_t begin = 0, end = points.size();
  while (begin < end && base::is_unicode_white_space(points[begin])) ++begin;
  while (end > begin && base::is_unicode_white_space(points[end - 1])) --end;
  std::string out;
  for (std::size_t k = begin; k < end; ++k) base::append_utf8(out, points[k]);
  return out;
}

std::array<std::string, kStfsLocaleCount> read_stfs_locale_texts(std::span<const std::uint8_t> header,
                                                                 std::size_t offset) {
  std::array<std::string, kStfsLocaleCount> texts;
  for (std::size_t i = 0; i < kStfsLocaleCount; ++i) {
    texts[i] = decode_utf16be_text(header.subspan(offset + 128 * i, 128));
  }
  return texts;
}

bool is_stfs_magic(std::span<const std::uint8_t> first_bytes) {
  if (first_bytes.size() < 4) return false;
  for (std::string_view magic : {"CON ", "LIVE", "PIRS"}) {
    if (std::memcmp(first_bytes.data(), magic.data(), 4) == 0) return true;
  }
  return false;
}

std::uint64_t stfs_block_offset(std::uint64_t data_base, std::uint32_t layout_shift,
                                std::uint32_t block) {
  const std::uint64_t b = block;
  std::uint64_t tables = (b + kBlocksPerGroup) / kBlocksPerGroup;
  if (b >= kBlocksPerGroup) tables += (b + kBlocksPerSuperGroup) / kBlocksPerSuperGroup;
  if (b >= kBlocksPerSuperGroup) tables += 1;
  return data_base + kStfsBlockSize * (b + (tables << layout_shift));
}

// ---- the package ----

Result<StfsPackage, ContentPackageError> read_stfs_file_table(std::string_view path_view) {
  const std::string path(path_view);
  auto io = [&](disc::IoError e) { return Err(ContentPackageError::io_error(path, std::move(e))); };
  auto opened = disc::open_host_file_plain(path);
  if (!opened) return io(std::move(opened).error());
  disc::HostFileReader file = std::move(*opened);
  auto length_result = file.length();
  if (!length_result) return io(std::move(length_result).error());
  const std::uint64_t file_length = *length_result;

  if (file_length < kStfsHeaderReadSize) return Err(ContentPackageError::not_package());
  std::vector<std::uint8_t> header(kStfsHeaderReadSize);
  TARVO2_TRY(read_at(file, path, 0, header));
  if (!is_stfs_magic(header)) return Err(ContentPackageError::not_package());

  const std::uint32_t header_size = base::load_u32_be(header, 0x340);
  if (header_size < kStfsHeaderReadSize || header[0x379] != 0x24) {
    return Err(ContentPackageError::bad_header("volume descriptor"));
  }
  const std::uint8_t separation = header[0x37B];
  const std::uint16_t table_blocks = base::load_u16_le(header, 0x37C);
  const std::uint32_t table_first = read_u24_le(header, 0x37E);
  const std::uint32_t allocated = base::load_u32_be(header, 0x395);
  if (table_blocks == 0 || table_first >= std::max<std::uint32_t>(allocated, 1)) {
    return Err(ContentPackageError::bad_header("file table"));
  }

  StfsPackage package;
  package.path = path;
  std::copy_n(header.begin(), 4, package.magic.begin());
  package.content_type = base::load_u32_be(header, 0x344);
  package.title_id = base::load_u32_be(header, 0x360);
  package.allocated_blocks = allocated;
  package.display_names = read_stfs_locale_texts(header, 0x411);
  package.descriptions = read_stfs_locale_texts(header, 0xD11);
  package.data_base = (std::uint64_t{header_size} + kStfsBlockSize - 1) / kStfsBlockSize * kStfsBlockSize;
  package.layout_shift = (separation & 1) ? 0 : 1;

  // A package with the wide layout keeps its file table in consecutive
  // blocks; otherwise the chain runs through the hash tables.
  auto blocks = TARVO2_TRY(follow_stfs_block_chain(package, file, file_length, "file table",
                                                   table_first, table_blocks,
                                                   package.layout_shift == 1));
  std::vector<std::uint8_t> block_bytes(kStfsBlockSize);
  for (std::uint32_t block : *blocks) {
    TARVO2_TRY(read_at(file, path, stfs_block_offset(package.data_base, package.layout_shift, block),
                       block_bytes));
    for (std::size_t i = 0; i < kEntriesPerBlock; ++i) {
      std::span<const std::uint8_t> raw(block_bytes.data() + i * kEntrySize, kEntrySize);
      const std::uint8_t flags = raw[40];
      const std::size_t name_length = std::min<std::size_t>(flags & 0x3F, 40);
      if (name_length == 0) continue;  // an empty slot; the table goes on
      StfsFileEntry entry;
      for (std::size_t k = 0; k < name_length; ++k) base::append_utf8(entry.name, raw[k]);
      entry.consecutive = (flags & 0x40) != 0;
      entry.is_directory = (flags & 0x80) != 0;
      entry.allocated_blocks = read_u24_le(raw, 41);
      entry.first_block = read_u24_le(raw, 47);
      entry.parent = static_cast<std::int16_t>(base::load_u16_be(raw, 50));
      entry.size = base::load_u32_be(raw, 52);
      package.entries.push_back(std::move(entry));
    }
  }
  return package;
}

std::string first_display_name(const StfsPackage& package) { return first_non_empty(package.display_names); }
std::string first_description(const StfsPackage& package) { return first_non_empty(package.descriptions); }

Result<StfsFileSource, ContentPackageError> open_stfs_entry(const StfsPackage& package,
                                                           const StfsFileEntry& entry) {
  const std::uint64_t n = (std::uint64_t{entry.size} + kStfsBlockSize - 1) / kStfsBlockSize;
  if (n > std::numeric_limits<std::uint32_t>::max() || entry.allocated_blocks < n) {
    return Err(ContentPackageError::bad_file(entry.name));
  }
  StfsFileSource source{package.path, entry.name, entry.size, package.data_base,
                        package.layout_shift, entry.first_block, nullptr};
  auto open_package = [&]() -> Result<std::pair<disc::HostFileReader, std::uint64_t>, ContentPackageError> {
    auto opened = disc::open_host_file_plain(package.path);
    if (!opened) return Err(ContentPackageError::io_error(package.path, std::move(opened).error()));
    auto length = opened->length();
    if (!length) return Err(ContentPackageError::io_error(package.path, std::move(length).error()));
    return std::pair<disc::HostFileReader, std::uint64_t>(std::move(*opened), *length);
  };

  if (n >= 2 && !entry.consecutive) {
    auto [file, length] = TARVO2_TRY(open_package());
    source.blocks = TARVO2_TRY(
        follow_stfs_block_chain(package, file, length, entry.name, entry.first_block, n, false));
    return source;
  }
  if (n > 0) {
    const std::uint64_t last = std::uint64_t{entry.first_block} + n - 1;
    if (last > std::numeric_limits<std::uint32_t>::max() || last >= package.allocated_blocks) {
      return Err(ContentPackageError::bad_file(entry.name));
    }
    // The declared size is what readers trust when they allocate; the
    // package file must really hold the last block's bytes.
    auto [file, length] = TARVO2_TRY(open_package());
    const std::uint64_t end = stfs_block_offset(package.data_base, package.layout_shift,
                                                static_cast<std::uint32_t>(last)) +
                              (entry.size - (n - 1) * kStfsBlockSize);
    if (end > length) return Err(ContentPackageError::bad_file(entry.name));
  }
  return source;
}

Result<StfsFileReader, disc::IoError> open_stfs_file(const StfsFileSource& source) {
  disc::HostFileReader package = TARVO2_TRY(disc::open_host_file_plain(source.package_path));
  return StfsFileReader(source, std::move(package));
}

// ---- the reader ----

Result<std::size_t, disc::IoError> StfsFileReader::read(std::span<std::uint8_t> buffer) {
  if (position_ >= source_.size || buffer.empty()) return std::size_t{0};
  if (position_ >= kMaxReadPosition) return Err(disc::IoError{disc::IoErrorKind::kInvalidInput, ""});
  const std::uint64_t k = position_ / kStfsBlockSize;
  std::uint32_t block;
  std::uint64_t run;  // bytes readable in one go from the block's start
  if (source_.blocks) {
    if (k >= source_.blocks->size()) return Err(disc::IoError{disc::IoErrorKind::kInvalidData, "content package block list too short"});
    block = (*source_.blocks)[static_cast<std::size_t>(k)];
    run = kStfsBlockSize;
  } else {
    block = static_cast<std::uint32_t>(source_.first_block + k);
    run = kStfsBlockSize * (kBlocksPerGroup - block % kBlocksPerGroup);
  }
  const std::uint64_t within = position_ % kStfsBlockSize;
  const std::uint64_t offset =
      stfs_block_offset(source_.data_base, source_.layout_shift, block) + within;
  TARVO2_TRY(package_.seek(disc::SeekFrom::start(static_cast<std::int64_t>(offset))));
  const std::uint64_t count =
      std::min({source_.size - position_, run - within, std::uint64_t{buffer.size()}});
  TARVO2_TRY(package_.read_exact(buffer.first(static_cast<std::size_t>(count))));
  position_ += count;
  return static_cast<std::size_t>(count);
}

Result<std::uint64_t, disc::IoError> StfsFileReader::seek(disc::SeekFrom where) {
  const std::optional<std::uint64_t> next = disc::seek_target(where, position_, source_.size);
  if (!next) return Err(disc::IoError{disc::IoErrorKind::kInvalidInput, ""});
  position_ = *next;
  return *next;
}

Result<void, disc::IoError> StfsFileReader::read_exact(std::span<std::uint8_t> buffer) {
  return disc::read_exact_from(*this, buffer);
}

Result<std::vector<std::uint8_t>, disc::IoError> StfsFileReader::read_to_end() {
  // Never reserve more than the package file itself holds.
  const std::uint64_t left = position_ < source_.size ? source_.size - position_ : 0;
  const std::uint64_t package_length = package_.length().value_or(0);
  return disc::read_to_end_from(*this, static_cast<std::size_t>(std::min(left, package_length)));
}

}  // namespace tarvo2::formats::stfs