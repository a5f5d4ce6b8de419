#include "lib/tarvo2-formats/src/qar/qar_archive.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/disc/host_path.hpp"
#include "lib/tarvo2-formats/src/qar/chunked_entry.hpp"
#include "lib/tarvo2-formats/src/qar/game_path.hpp"
#include "lib/tarvo2-formats/src/qar/host_archive_source.hpp"
#include "lib/tarvo2-formats/src/qar/read_hook.hpp"
#include "lib/tarvo2-formats/src/vlorex/vlorex.hpp"

namespace tarvo2::formats::qar {

namespace {

using base::Err;
using Clock = std::chrono::steady_clock;

base::ErrValue<ArchiveError> io_error(std::string path, disc::IoError failure) {
  return Err(ArchiveError{ArchiveError::Io{std::move(path), std::move(failure)}});
}

base::ErrValue<ArchiveError> toc_error(ArchiveTocError error) {
  return Err(ArchiveError{std::move(error)});
}

base::Result<std::unique_ptr<GameDataReader>, ArchiveError> open_source(
    const MountedArchive& archive) {
  auto reader = archive.source().open();
  if (!reader) return io_error(archive.source().path(), std::move(reader).error());
  return std::move(*reader);
}

// The entry's stored bytes; the stored size is checked against the real
// length of the source before the buffer is allocated.
base::Result<std::vector<std::uint8_t>, ArchiveError> read_stored(GameDataReader& reader,
                                                                  std::uint64_t offset,
                                                                  std::uint64_t count) {
  auto bytes = read_exact_bytes(reader, offset, count);
  if (!bytes) return io_error(kArchivePayloadPath, std::move(bytes).error());
  return std::move(*bytes);
}

base::Result<std::vector<std::uint8_t>, ArchiveError> unpack(std::vector<std::uint8_t> stored) {
  if (has_chunkref_tag(stored)) return assemble_chunked_entry(stored);
  if (vlorex::has_vlorex_signature(stored)) {
    auto unpacked = vlorex::decompress_packed_entry(stored);
    if (!unpacked) return Err(ArchiveError{std::move(unpacked).error()});
    return std::move(*unpacked);
  }
  return stored;
}

base::Result<void, ArchiveError> check_unpacked_size(const ArchiveTocEntry& entry,
                                                     std::uint64_t actual) {
  // Only hash-keyed tables give sizes that the game relies on.
  if (entry.hash() != nullptr && actual != entry.unpacked_size) {
    return Err(ArchiveError{ArchiveError::UnpackedSizeMismatch{entry.unpacked_size, actual}});
  }
  return base::Ok{};
}

base::Result<GameFileRange, ArchiveError> slice(std::vector<std::uint8_t> logical,
                                                std::uint64_t start, std::uint64_t end,
                                                StorageKind kind) {
  if (end > logical.size()) {
    return Err(ArchiveError{ArchiveError::LogicalRangeOutsideEntry{start, end, logical.size()}});
  }
  GameFileRange range;
  range.logical_length = logical.size();
  range.kind = kind;
  if (start == 0 && end == logical.size()) {
    range.bytes = std::move(logical);
  } else {
    range.bytes.assign(logical.begin() + static_cast<std::ptrdiff_t>(start),
                       logical.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return range;
}

base::Result<GameFileRange, ArchiveError> read_range(GameDataReader& reader,
                                                     const ArchiveTocEntry& entry,
                                                     std::uint64_t start, std::uint64_t end) {
  // The first two stored bytes tell how the entry is stored. Bytes the file
  // does not have read as zero here: such an entry counts as raw, and the
  // exact read of the range below reports what is missing.
  std::array<std::uint8_t, 2> head{};
  const std::uint64_t head_len = entry.stored_size < 2 ? entry.stored_size : 2;
  const std::uint64_t size = reader.size();
  const std::uint64_t available = entry.offset < size ? std::min(head_len, size - entry.offset) : 0;
  if (available > 0) {
    if (auto read = reader.read_exact_at(entry.offset, std::span(head).first(available)); !read) {
      return io_error(kArchivePayloadPath, read.error());
    }
  }

  if (entry.stored_size > 1 && head[0] == 'c' && head[1] == 'h') {
    auto stored = TARVO2_TRY(read_stored(reader, entry.offset, entry.stored_size));
    if (!has_chunkref_tag(stored)) return slice(std::move(stored), start, end, StorageKind::kRaw);
    auto assembled = TARVO2_TRY(assemble_chunked_entry(stored));
    return slice(std::move(assembled), start, end, StorageKind::kChunked);
  }
  if (entry.stored_size > 1 && vlorex::has_vlorex_signature(head)) {
    const auto stored = TARVO2_TRY(read_stored(reader, entry.offset, entry.stored_size));
    auto unpacked = vlorex::decompress_packed_entry(stored);
    if (!unpacked) return Err(ArchiveError{std::move(unpacked).error()});
    TARVO2_TRY(check_unpacked_size(entry, unpacked->size()));
    return slice(std::move(*unpacked), start, end, StorageKind::kPacked);
  }

  TARVO2_TRY(check_unpacked_size(entry, entry.stored_size));
  if (end > entry.stored_size) {
    return Err(ArchiveError{ArchiveError::LogicalRangeOutsideEntry{start, end, entry.stored_size}});
  }
  for (const std::uint64_t logical : {start, end}) {
    if (entry.offset > UINT64_MAX - logical) {
      return Err(ArchiveError{ArchiveError::ArchiveOffsetOverflow{entry.offset, logical}});
    }
  }
  GameFileRange range;
  range.bytes = TARVO2_TRY(read_stored(reader, entry.offset + start, end - start));
  range.logical_length = entry.stored_size;
  range.kind = StorageKind::kRaw;
  return range;
}

// The archive's path with its extension replaced by `qh` (added when the
// file name has none).
std::string sidecar_table_path(std::string_view archive_path) {
  std::size_t name_start = 0;
  for (std::size_t i = 0; i < archive_path.size(); ++i) {
    if (disc::is_path_separator(archive_path[i])) name_start = i + 1;
  }
  const std::size_t dot = archive_path.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot > name_start;
  return std::string(archive_path.substr(0, has_extension ? dot : archive_path.size())) + ".qh";
}

}  // namespace

base::Result<ArchiveToc, ArchiveError> read_archive_toc(GameDataReader& reader,
                                                        const std::string& path) {
  std::vector<std::uint8_t> table(16);
  if (auto read = reader.read_exact_at(0, table); !read) return io_error(path, read.error());
  std::uint64_t length = 0;
  if (table[0] == 'K' && table[1] == 'Q') {
    table.resize(48);
    if (auto read = reader.read_exact_at(16, std::span(table).subspan(16)); !read) {
      return io_error(path, read.error());
    }
    length = *archive_header_length(table);
    if (length < 48) return toc_error({ArchiveTocError::HeaderOutsideFile{length, 48}});
  } else {
    length = base::load_u32_be(table, 12);
    if (length < 16) return toc_error({ArchiveTocError::HeaderOutsideFile{length, 16}});
  }
  // The declared length is checked against the source and the buffer grows
  // only as bytes arrive, so a hostile length never sizes an allocation.
  auto rest = read_exact_bytes(reader, table.size(), length - table.size());
  if (!rest) return io_error(path, std::move(rest).error());
  table.insert(table.end(), rest->begin(), rest->end());
  auto toc = parse_archive_toc(table);
  if (!toc) return toc_error(std::move(toc).error());
  return std::move(*toc);
}

base::Result<MountedArchive, ArchiveError> open_archive(
    std::shared_ptr<const ArchiveDataSource> source) {
  auto reader = source->open();
  if (!reader) return io_error(source->path(), std::move(reader).error());
  auto toc = TARVO2_TRY(read_archive_toc(**reader, source->path()));
  return MountedArchive(std::move(toc), std::move(source));
}

base::Result<MountedArchive, ArchiveError> open_archive_at_path(std::string archive_path,
                                                                bool look_for_sidecar) {
  std::string table_path = archive_path;
  if (look_for_sidecar) {
    std::string sidecar = sidecar_table_path(archive_path);
    if (disc::game_path_exists(sidecar)) table_path = std::move(sidecar);
  }
  auto opened = disc::open_host_file(table_path);
  if (!opened) return io_error(std::move(opened.error().path), std::move(opened.error().error));
  auto reader = host_file_data_reader(std::move(*opened));
  if (!reader) return io_error(table_path, std::move(reader).error());
  auto toc = TARVO2_TRY(read_archive_toc(**reader, table_path));
  reader->reset();
  return MountedArchive(std::move(toc), host_archive_source(std::move(archive_path)));
}

base::Result<std::vector<std::uint8_t>, ArchiveError> read_archive_entry(
    const MountedArchive& archive, std::string_view game_path) {
  std::string path = normalise_game_path(game_path);
  const ArchiveTocEntry* entry = archive.find_entry(path);
  if (entry == nullptr) return Err(ArchiveError{ArchiveError::EntryNotFound{std::move(path)}});
  return read_archive_entry_data(archive, *entry);
}

base::Result<std::vector<std::uint8_t>, ArchiveError> read_archive_entry_data(
    const MountedArchive& archive, const ArchiveTocEntry& entry) {
  const auto started = Clock::now();
  auto reader = TARVO2_TRY(open_source(archive));
  auto stored = TARVO2_TRY(read_stored(*reader, entry.offset, entry.stored_size));
  reader.reset();
  auto logical = TARVO2_TRY(unpack(std::move(stored)));
  TARVO2_TRY(check_unpacked_size(entry, logical.size()));
  report_archive_read(archive.path(), logical.size(), entry, started);
  return logical;
}

base::Result<GameFileRange, ArchiveError> read_archive_entry_range(const MountedArchive& archive,
                                                                   const ArchiveTocEntry& entry,
                                                                   std::uint64_t start,
                                                                   std::uint64_t end) {
  if (end < start) return Err(ArchiveError{ArchiveError::ReversedLogicalRange{start, end}});
  const auto started = Clock::now();
  auto reader = TARVO2_TRY(open_source(archive));
  auto range = TARVO2_TRY(read_range(*reader, entry, start, end));
  report_archive_read(archive.path(), range.bytes.size(), entry, started);
  return range;
}

}  // namespace tarvo2::formats::qar