#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-formats/src/disc/host_path.hpp"
#include "lib/tarvo2-formats/src/mount/host_files.hpp"
#include "lib/tarvo2-formats/src/qar/game_path.hpp"

namespace tarvo2::formats::mount {

namespace {

using base::Err;

base::ErrValue<qar::ArchiveError> not_found(std::string normalised) {
  return Err(qar::ArchiveError{qar::ArchiveError::EntryNotFound{std::move(normalised)}});
}

base::Result<qar::GameFileRange, qar::ArchiveError> slice_whole(
    const std::vector<std::uint8_t>& bytes, std::uint64_t start, std::uint64_t end) {
  if (end > bytes.size()) {
    return Err(
        qar::ArchiveError{qar::ArchiveError::LogicalRangeOutsideEntry{start, end, bytes.size()}});
  }
  qar::GameFileRange range;
  range.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                     bytes.begin() + static_cast<std::ptrdiff_t>(end));
  range.logical_length = bytes.size();
  range.kind = qar::StorageKind::kRaw;
  return range;
}

// The last component of a listed path (names never hold a separator).
std::string_view host_file_name(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && !disc::is_path_separator(path[start - 1])) --start;
  return path.substr(start);
}

}  // namespace

std::uint64_t ArchiveTableSet::next_identity() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

ArchiveTableSet new_archive_table_set() {
  return ArchiveTableSet();
}

void ArchiveTableSet::push_archive_table(qar::MountedArchive archive) {
  const auto position = static_cast<std::uint32_t>(base_.size());
  const auto& entries = archive.toc().entries;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    // try_emplace keeps what an earlier archive (or an earlier entry of this
    // one) put there: the first match in search order wins.
    if (const std::uint32_t* hash = entries[i].hash()) {
      base_by_hash_.try_emplace(*hash, Hit{position, i});
    } else if (const std::string* name = entries[i].name()) {
      base_by_name_.try_emplace(base::ascii_lower(*name), Hit{position, i});
    }
  }
  base_.push_back(std::move(archive));
}

void ArchiveTableSet::set_loose_file_root(std::string root) {
  loose_root_ = std::move(root);
}

void ArchiveTableSet::install_replacement_file(std::string_view game_path,
                                               std::vector<std::uint8_t> bytes) {
  replacements_[base::ascii_lower(qar::normalise_game_path(game_path))] =
      std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

std::optional<ArchiveTableSet::Found> ArchiveTableSet::find_archive_entry(
    std::string_view normalised_path) const {
  std::optional<Hit> best;
  if (!base_by_name_.empty()) {
    const auto it = base_by_name_.find(base::ascii_lower(normalised_path));
    if (it != base_by_name_.end()) best = it->second;
  }
  if (!base_by_hash_.empty()) {
    const auto it = base_by_hash_.find(qar::archive_name_hash(normalised_path));
    if (it != base_by_hash_.end() && (!best || it->second.archive < best->archive)) {
      best = it->second;
    }
  }
  if (best) {
    const qar::MountedArchive& archive = base_[best->archive];
    return Found{&archive, &archive.toc().entries[best->entry], nullptr};
  }

  std::shared_lock lock(runtime_->mutex);
  for (const auto& archive : runtime_->list) {
    if (const qar::ArchiveTocEntry* entry = archive->find_entry(normalised_path)) {
      return Found{archive.get(), entry, archive};
    }
  }
  return std::nullopt;
}

std::optional<std::string> ArchiveTableSet::loose_host_path(std::string_view normalised) const {
  if (!loose_root_) return std::nullopt;
  auto path = join_game_path(*loose_root_, normalised);
  if (!path || !disc::game_path_exists(*path)) return std::nullopt;
  return path;
}

base::Result<std::vector<std::uint8_t>, qar::ArchiveError> ArchiveTableSet::read_game_file(
    std::string_view path) const {
  std::string normalised = qar::normalise_game_path(path);
  if (!replacements_.empty()) {
    const auto it = replacements_.find(base::ascii_lower(normalised));
    if (it != replacements_.end()) return *it->second;
  }
  // The archive that holds the path decides, even when its read fails.
  if (auto found = find_archive_entry(normalised)) {
    return qar::read_archive_entry_data(*found->archive, *found->entry);
  }
  if (auto host = loose_host_path(normalised)) {
    auto bytes = disc::read_host_file(*host);
    if (!bytes)
      return Err(qar::ArchiveError{qar::ArchiveError::Io{*host, std::move(bytes).error()}});
    return std::move(*bytes);
  }
  return not_found(std::move(normalised));
}

base::Result<qar::GameFileRange, qar::ArchiveError> ArchiveTableSet::read_game_file_range(
    std::string_view path, std::uint64_t start, std::uint64_t end) const {
  if (start > end)
    return Err(qar::ArchiveError{qar::ArchiveError::ReversedLogicalRange{start, end}});
  std::string normalised = qar::normalise_game_path(path);
  if (!replacements_.empty()) {
    const auto it = replacements_.find(base::ascii_lower(normalised));
    if (it != replacements_.end()) return slice_whole(*it->second, start, end);
  }
  if (auto found = find_archive_entry(normalised)) {
    return qar::read_archive_entry_range(*found->archive, *found->entry, start, end);
  }
  if (auto host = loose_host_path(normalised)) {
    auto bytes = disc::read_host_file(*host);
    if (!bytes)
      return Err(qar::ArchiveError{qar::ArchiveError::Io{*host, std::move(bytes).error()}});
    return slice_whole(*bytes, start, end);
  }
  return not_found(std::move(normalised));
}

bool ArchiveTableSet::game_file_exists(std::string_view path) const {
  const std::string normalised = qar::normalise_game_path(path);
  if (replacements_.count(base::ascii_lower(normalised)) != 0) return true;
  if (find_archive_entry(normalised)) return true;
  return loose_host_path(normalised).has_value();
}

std::vector<std::string> ArchiveTableSet::list_game_folder(std::string_view folder) const {
  std::vector<std::string> out;
  if (!loose_root_) return out;
  std::string game_folder = qar::normalise_game_path(folder);
  while (!game_folder.empty() && game_folder.back() == '\\') game_folder.pop_back();
  const auto dir = join_game_path(*loose_root_, game_folder);
  if (!dir) return out;
  collect_folder_files(*dir, game_folder, out);
  return out;
}

void ArchiveTableSet::collect_folder_files(const std::string& dir, const std::string& game_folder,
                                           std::vector<std::string>& out) const {
  auto listing = disc::list_host_directory(dir);
  if (!listing) return;  // an unreadable folder ends its own walk only
  struct Named {
    std::string name;
    std::string key;
    disc::HostDirectoryEntry entry;
  };
  std::vector<Named> named;
  named.reserve(listing->size());
  for (auto& entry : *listing) {
    std::string name = base::decode_utf8_lossy(host_file_name(entry.path));
    std::string key = base::ascii_lower(name);
    named.push_back({std::move(name), std::move(key), std::move(entry)});
  }
  std::stable_sort(named.begin(), named.end(),
                   [](const Named& a, const Named& b) { return a.key < b.key; });
  for (const auto& item : named) {
    // The folder's own game path, then the name; listing the root itself
    // gives bare names rather than paths that begin with a separator.
    const std::string game_path = game_folder.empty() ? item.name : game_folder + "\\" + item.name;
    if (item.entry.is_directory) {
      collect_folder_files(item.entry.path, game_path, out);
    } else if (disc::game_path_exists(item.entry.path)) {
      out.push_back(game_path);
    }
  }
}

std::shared_ptr<const qar::MountedArchive> ArchiveTableSet::mount_archive(
    qar::MountedArchive archive) {
  auto shared = std::make_shared<const qar::MountedArchive>(std::move(archive));
  std::unique_lock lock(runtime_->mutex);
  runtime_->list.push_back(shared);
  return shared;
}

void ArchiveTableSet::unmount_archive(const std::shared_ptr<const qar::MountedArchive>& archive) {
  std::unique_lock lock(runtime_->mutex);
  std::erase_if(runtime_->list, [&](const auto& held) { return held.get() == archive.get(); });
}

std::vector<std::shared_ptr<const qar::MountedArchive>> ArchiveTableSet::list_mounted_archives()
    const {
  std::shared_lock lock(runtime_->mutex);
  return runtime_->list;
}

}  // namespace tarvo2::formats::mount