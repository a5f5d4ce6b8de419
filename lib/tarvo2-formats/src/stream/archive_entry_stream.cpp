#include "lib/tarvo2-formats/src/stream/archive_entry_stream.hpp"

#include <algorithm>
#include <array>

#include "lib/tarvo2-formats/src/qar/game_path.hpp"
#include "lib/tarvo2-formats/src/qar/qar_archive.hpp"
#include "lib/tarvo2-formats/src/vlorex/vlorex.hpp"

namespace tarvo2::formats::stream {

base::Result<std::size_t, disc::IoError> EntryReader::read(std::span<std::uint8_t> buffer) {
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit_ - position_));
  if (count == 0) return std::size_t{0};
  TARVO2_TRY(source_->read_exact_at(offset_ + position_, buffer.first(count)));
  position_ += count;
  return count;
}

base::Result<ArchiveEntryStream, qar::ArchiveError> open_game_file_stream(const mount::ArchiveTableSet& set,
                                                                     std::string_view path) {
  std::string normalised = qar::normalise_game_path(path);
  const auto found = set.find_archive_entry(normalised);
  if (!found) {
    return base::Err(qar::ArchiveError{qar::ArchiveError::EntryNotFound{std::move(normalised)}});
  }
  const qar::MountedArchive& archive = *found->archive;
  const qar::ArchiveTocEntry& entry = *found->entry;
  auto reader = archive.source().open();
  if (!reader) {
    return base::Err(
        qar::ArchiveError{qar::ArchiveError::Io{archive.source().path(), std::move(reader).error()}});
  }
  // Peek at the first stored bytes (fewer when the entry or the file is
  // shorter) to tell packed entries from raw ones.
  std::array<std::uint8_t, 2> head{};
  const std::uint64_t size = (*reader)->size();
  const std::uint64_t available =
      entry.offset < size ? std::min({entry.stored_size, std::uint64_t{2}, size - entry.offset})
                          : 0;
  if (available > 0) {
    if (auto read = (*reader)->read_exact_at(entry.offset, std::span(head).first(available));
        !read) {
      return base::Err(qar::ArchiveError{qar::ArchiveError::Io{qar::kArchivePayloadPath, read.error()}});
    }
  }
  if (vlorex::has_vlorex_signature(std::span(head).first(available))) {
    reader->reset();
    auto bytes = TARVO2_TRY(qar::read_archive_entry_data(archive, entry));
    return ArchiveEntryStream{std::move(bytes)};
  }
  return ArchiveEntryStream{EntryReader(std::move(*reader), entry.offset, entry.stored_size)};
}

}  // namespace tarvo2::formats::stream