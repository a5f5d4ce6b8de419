#include "lib/tarvo2-update/src/staging/update_staging.hpp"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-update/src/staging/entry_names.hpp"

namespace tarvo2::update::staging {

namespace {

namespace fs = std::filesystem;

// Staging and clean-up never run at the same time inside one process: a
// clean-up must not undo a staging that is still under way.
std::mutex g_folder_lock;

constexpr std::string_view kJournalFirstLine = "tarvo2 update journal 1";
constexpr std::string_view kWriting = "writing";
constexpr std::string_view kSwapping = "swapping";
constexpr std::size_t kCopyBuffer = 65536;

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipEntryReader = std::unique_ptr<zip_file_t, ZipFileClose>;

std::string zip_failure(std::string_view text) {
  return fmt::format("the update's zip: {}", text);
}

std::string path_failure(const fs::path& path, std::string_view text) {
  return fmt::format("{}: {}", path.string(), text);
}

fs::path with_suffix(fs::path path, std::string_view suffix) {
  path += std::string(suffix);
  return path;
}

bool exists_here(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Opens the archive over the source that `make_source` creates (which then
// belongs to the archive, or is freed here on failure).
base::Result<ZipArchive, std::string> open_zip(
    const std::function<zip_source_t*(zip_error_t*)>& make_source) {
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = nullptr;
  if (zip_source_t* source = make_source(&error); source != nullptr) {
    archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) zip_source_free(source);
  }
  if (archive == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return base::Err(zip_failure(text));
  }
  zip_error_fini(&error);
  return ZipArchive(archive);
}

struct StagedEntry {
  zip_uint64_t index = 0;
  RelativePath path;
  std::uint64_t size = 0;
  bool executable = false;
  bool replaces = false;  // a file of that name exists in the folder
};

// Refuses two entries that would land on the same file, or a file where
// another entry needs a folder, when letter case is ignored (as it is on
// some file systems).
class CollisionCheck {
 public:
  bool add(const RelativePath& path) {
    std::string key;
    std::vector<std::string> prefixes;
    for (const auto& component : path) {
      if (!key.empty()) {
        prefixes.push_back(key);
        key += '/';
      }
      key += base::ascii_lower(component);
    }
    if (files_.contains(key) || folders_.contains(key)) return false;
    for (const auto& prefix : prefixes) {
      if (files_.contains(prefix)) return false;
    }
    folders_.insert(prefixes.begin(), prefixes.end());
    files_.insert(key);
    return true;
  }

 private:
  std::set<std::string> files_;
  std::set<std::string> folders_;
};

using ContentSink = std::function<base::Result<void, std::string>(std::span<const std::uint8_t>)>;

// Decompresses an entry into `sink`, holding it to its declared size: never
// more than one byte past it is decompressed, and a short entry fails too.
// The reader checks the content against its CRC-32 at the end.
base::Result<void, std::string> read_entry(zip_t* archive, const StagedEntry& entry,
                                           const ContentSink& sink) {
  ZipEntryReader reader(zip_fopen_index(archive, entry.index, 0));
  if (!reader) return base::Err(std::string(zip_strerror(archive)));
  std::vector<std::uint8_t> buffer(kCopyBuffer);
  std::uint64_t total = 0;
  while (true) {
    const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), entry.size + 1 - total);
    const zip_int64_t got = zip_fread(reader.get(), buffer.data(), want);
    if (got < 0) return base::Err(std::string(zip_file_strerror(reader.get())));
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > entry.size) {
      return base::Err(fmt::format("the entry holds more than its declared {} bytes", entry.size));
    }
    TARVO2_TRY(sink(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got))));
  }
  if (total != entry.size) {
    return base::Err(fmt::format("the entry ends before its declared {} bytes", entry.size));
  }
  return base::Ok{};
}

base::Result<std::vector<StagedEntry>, std::string> check_archive(
    zip_t* archive, std::string_view executable_name) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return base::Err(zip_failure(zip_strerror(archive)));
  std::vector<StagedEntry> staged;
  CollisionCheck collisions;
  std::uint64_t total = 0;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 ||
        (stat.valid & ZIP_STAT_NAME) == 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
      return base::Err(zip_failure(zip_strerror(archive)));
    }
    const std::string name = stat.name;
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
      return base::Err(zip_failure(zip_strerror(archive)));
    }
    const bool made_on_unix = system == ZIP_OPSYS_UNIX;
    const std::uint32_t mode = attributes >> 16;
    if (made_on_unix && (mode & 0xA000) == 0xA000) {
      return base::Err(fmt::format("the update's zip holds a link: {}", name));
    }
    auto path = derive_relative_path(name);
    if (!path || !collisions.add(*path)) {
      return base::Err(fmt::format("the update's zip holds an unsafe name: {}", name));
    }
    total = total > UINT64_MAX - stat.size ? UINT64_MAX : total + stat.size;
    StagedEntry entry;
    entry.index = index;
    entry.path = std::move(*path);
    entry.size = stat.size;
    entry.executable = made_on_unix && (mode & 0111) != 0;
    staged.push_back(std::move(entry));
  }
  if (total > kLargestUnpackedTotal)
    return base::Err(std::string("the update's zip unpacks too large"));

  // A package whose files all lie in one top folder unpacks into the
  // program's folder itself.
  const bool one_top_folder =
      !staged.empty() && std::all_of(staged.begin(), staged.end(), [&](const StagedEntry& e) {
        return e.path.size() >= 2 && e.path.front() == staged.front().path.front();
      });
  if (one_top_folder) {
    for (auto& entry : staged) entry.path.erase(entry.path.begin());
  }
  std::erase_if(staged, [](const StagedEntry& e) { return !is_installed_by_update(e.path); });

  bool has_executable = false;
  for (auto& entry : staged) {
    if (entry.path.size() == 1 && entry.path.front() == executable_name) {
      has_executable = true;
      entry.executable = true;
    }
  }
  if (!has_executable) return base::Err(fmt::format("the update's zip has no {}", executable_name));

  // Every entry is decompressed and checked once before anything is
  // written, so that a damaged or lying archive changes nothing at all.
  const ContentSink discard = [](std::span<const std::uint8_t>) -> base::Result<void, std::string> {
    return base::Ok{};
  };
  for (const auto& entry : staged) {
    const char* name = zip_get_name(archive, entry.index, ZIP_FL_ENC_RAW);
    if (auto checked = read_entry(archive, entry, discard); !checked) {
      return base::Err(
          zip_failure(fmt::format("{}: {}", name != nullptr ? name : "", checked.error())));
    }
  }
  return staged;
}

// ---------------------------------------------------------------------------
// The journal: which files a staging under way touches, and whether it is
// still writing ".new" files or already swapping. Whoever finds it undoes the
// staging; each undo step can be repeated, so an undo that is itself cut
// short is finished by the next one.

struct JournalEntry {
  RelativePath path;
  bool replaces = false;
};

struct Journal {
  bool swapping = false;
  std::vector<JournalEntry> entries;
};

std::string journal_text(const Journal& journal) {
  std::string text(kJournalFirstLine);
  text += '\n';
  text += journal.swapping ? kSwapping : kWriting;
  text += '\n';
  for (const auto& entry : journal.entries) {
    text += entry.replaces ? "= " : "+ ";
    text += join_relative_path(entry.path);
    text += '\n';
  }
  return text;
}

std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// None when the text is not a journal that this program wrote.
std::optional<Journal> parse_journal(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() < 2 || lines[0] != kJournalFirstLine) return std::nullopt;
  Journal journal;
  if (lines[1] == kSwapping) {
    journal.swapping = true;
  } else if (lines[1] != kWriting) {
    return std::nullopt;
  }
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.size() < 3 || line[1] != ' ' || (line[0] != '=' && line[0] != '+'))
      return std::nullopt;
    JournalEntry entry;
    entry.replaces = line[0] == '=';
    for (const auto component : split_components(line.substr(2)))
      entry.path.emplace_back(component);
    if (!is_installed_by_update(entry.path)) return std::nullopt;
    journal.entries.push_back(std::move(entry));
  }
  return journal;
}

// Puts back what the journal's staging changed; true when all of it is done.
bool undo_staging(StagingFiles& files, const fs::path& folder, const Journal& journal) {
  bool done = true;
  const auto note = [&done](bool ok) {
    if (!ok) done = false;
  };
  for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
    const fs::path target = folder / join_relative_path(it->path);
    const fs::path fresh = with_suffix(target, ".new");
    const fs::path old = with_suffix(target, ".old");
    if (!journal.swapping) {
      note(files.remove(fresh).has_value());
      continue;
    }
    if (it->replaces) {
      // Stale ".old" files were removed before swapping began, so an ".old"
      // file now is the original, moved aside by this staging.
      if (exists_here(old)) note(files.rename(old, target).has_value());
      if (exists_here(fresh)) note(files.remove(fresh).has_value());
    } else if (exists_here(fresh)) {
      note(files.remove(fresh).has_value());
    } else {
      note(files.remove(target).has_value());
    }
  }
  return done;
}

// Undoes the journal's staging, then drops the journal. True when no journal
// is left.
bool finish_journal(StagingFiles& files, const fs::path& folder) {
  const fs::path journal_path = folder / kJournalName;
  (void)files.remove(with_suffix(journal_path, ".new"));
  const auto text = read_small_file(journal_path);
  if (!text) return !exists_here(journal_path);
  const auto journal = parse_journal(*text);
  // A journal that this program did not write names nothing it may touch.
  if (journal && !undo_staging(files, folder, *journal)) return false;
  return files.remove(journal_path).has_value();
}

bool is_old_file_line(std::string_view line) {
  const auto components = split_components(line);
  for (const auto component : components) {
    if (!is_plain_name(component)) return false;
  }
  const std::string_view last = components.back();
  const auto dot = last.rfind('.');
  return dot != std::string_view::npos && dot != 0 && last.substr(dot + 1) == "old";
}

bool clean_up_locked(const fs::path& folder, StagingFiles& files) {
  (void)files.remove(folder / kPackageWorkName);
  // While an unfinished staging is not undone, its ".old" files are the
  // originals: the list below must not remove them yet.
  if (!finish_journal(files, folder)) return false;

  const fs::path list_path = folder / kCleanupListName;
  (void)files.remove(with_suffix(list_path, ".new"));
  const auto text = read_small_file(list_path);
  if (!text || !base::is_valid_utf8(*text)) return true;
  std::string kept;
  for (const auto line : split_lines(*text)) {
    if (!is_old_file_line(line)) continue;
    if (files.remove(folder / fs::path(std::string(line))).has_value()) continue;
    kept += line;
    kept += '\n';
  }
  if (!kept.empty()) {
    (void)replace_small_file(files, list_path, kept);
    return false;
  }
  (void)files.remove(list_path);
  return true;
}

base::Result<void, std::string> write_new_file(StagingFiles& files, zip_t* archive,
                                               const StagedEntry& entry, const fs::path& target) {
  const fs::path fresh = with_suffix(target, ".new");
  if (const fs::path parent = fresh.parent_path(); !parent.empty()) {
    if (auto made = files.create_folders(parent); !made)
      return base::Err(path_failure(parent, made.error()));
  }
  if (auto created = files.create_file(fresh, entry.executable); !created) {
    return base::Err(path_failure(fresh, created.error()));
  }
  auto copied = read_entry(
      archive, entry, [&files](std::span<const std::uint8_t> bytes) { return files.write(bytes); });
  if (!copied) {
    files.drop_file();
    return base::Err(path_failure(fresh, copied.error()));
  }
  if (auto finished = files.finish_file(); !finished) {
    return base::Err(path_failure(fresh, finished.error()));
  }
  return base::Ok{};
}

StagingResult stage_archive(const fs::path& folder, zip_t* archive,
                            std::string_view executable_name, StagingFiles& files) {
  const std::lock_guard lock(g_folder_lock);
  auto staged = TARVO2_TRY(check_archive(archive, executable_name));

  const fs::path journal_path = folder / kJournalName;
  if (!finish_journal(files, folder)) {
    return base::Err(path_failure(journal_path, "an earlier update could not be undone yet"));
  }
  Journal journal;
  for (auto& entry : staged) {
    const fs::path target = folder / join_relative_path(entry.path);
    std::error_code error;
    const auto status = fs::symlink_status(target, error);
    if (status.type() == fs::file_type::none)
      return base::Err(path_failure(target, error.message()));
    if (fs::is_directory(status)) {
      return base::Err(
          path_failure(target, std::make_error_code(std::errc::is_a_directory).message()));
    }
    entry.replaces = status.type() != fs::file_type::not_found;
    journal.entries.push_back(JournalEntry{entry.path, entry.replaces});
  }
  if (auto written = replace_small_file(files, journal_path, journal_text(journal)); !written) {
    return base::Err(path_failure(journal_path, written.error()));
  }
  // From here on every failure undoes what this staging changed; what the
  // undo cannot do now, the next clean-up does from the journal.
  bool list_written = false;
  const auto undo = [&](std::string message) -> StagingResult {
    if (undo_staging(files, folder, journal)) {
      (void)files.remove(journal_path);
      // The list would name ".old" files that the undo has put back.
      if (list_written) (void)files.remove(folder / kCleanupListName);
    }
    return base::Err(std::move(message));
  };

  for (const auto& entry : staged) {
    auto written = write_new_file(files, archive, entry, folder / join_relative_path(entry.path));
    if (!written) return undo(std::move(written).error());
  }
  // An ".old" file left from an earlier update goes now, so that while
  // swapping, every ".old" file is an original that this staging moved aside.
  for (const auto& entry : staged) {
    if (!entry.replaces) continue;
    const fs::path target = folder / join_relative_path(entry.path);
    if (auto removed = files.remove(with_suffix(target, ".old")); !removed) {
      return undo(path_failure(target, removed.error()));
    }
  }
  journal.swapping = true;
  if (auto written = replace_small_file(files, journal_path, journal_text(journal)); !written) {
    return undo(path_failure(journal_path, written.error()));
  }

  std::vector<std::string> replaced;
  for (const auto& entry : staged) {
    const std::string relative = join_relative_path(entry.path);
    const fs::path target = folder / relative;
    if (entry.replaces) {
      if (auto moved = files.rename(target, with_suffix(target, ".old")); !moved) {
        return undo(path_failure(target, moved.error()));
      }
      replaced.push_back(relative);
    }
    if (auto moved = files.rename(with_suffix(target, ".new"), target); !moved) {
      return undo(path_failure(target, moved.error()));
    }
  }

  std::string list;
  for (const auto& relative : replaced) list += relative + ".old\n";
  const fs::path list_path = folder / kCleanupListName;
  if (auto written = replace_small_file(files, list_path, list); !written) {
    return undo(path_failure(list_path, written.error()));
  }
  list_written = true;
  // Dropping the journal is the moment the new files count as installed.
  if (auto removed = files.remove(journal_path); !removed) {
    return undo(path_failure(journal_path, removed.error()));
  }
  (void)clean_up_locked(folder, files);
  return replaced;
}

}  // namespace

StagingResult stage_update_zip(const fs::path& program_folder, const fs::path& package,
                               std::string_view executable_name) {
  auto file = platform::files::OwnedFile::open_read(package);
  if (!file) return base::Err(path_failure(package, file.error()));
  auto files = system_staging_files();
  return stage_update_zip(program_folder, *file, executable_name, *files);
}

StagingResult stage_update_zip(const fs::path& program_folder,
                               const platform::files::OwnedFile& package,
                               std::string_view executable_name, StagingFiles& files) {
  auto stream = package.stdio_reader();
  if (!stream) return base::Err(zip_failure(stream.error()));
  std::FILE* file = *stream;
  auto archive = TARVO2_TRY(open_zip([file](zip_error_t* error) {
    zip_source_t* source = zip_source_filep_create(file, 0, -1, error);
    if (source == nullptr) std::fclose(file);
    return source;
  }));
  return stage_archive(program_folder, archive.get(), executable_name, files);
}

StagingResult stage_update_zip(const fs::path& program_folder,
                               std::span<const std::uint8_t> package,
                               std::string_view executable_name, StagingFiles& files) {
  auto archive = TARVO2_TRY(open_zip([package](zip_error_t* error) {
    return zip_source_buffer_create(package.data(), package.size(), 0, error);
  }));
  return stage_archive(program_folder, archive.get(), executable_name, files);
}

bool clean_up_after_update(const fs::path& program_folder) {
  auto files = system_staging_files();
  return clean_up_after_update(program_folder, *files);
}

bool clean_up_after_update(const fs::path& program_folder, StagingFiles& files) {
  const std::lock_guard lock(g_folder_lock);
  return clean_up_locked(program_folder, files);
}

}  // namespace tarvo2::update::staging
