#include "lib/tarvo2-formats/src/disc/host_path.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::formats {

using base::Err;
using base::Ok;
using base::Result;

namespace {

// A host path broken at its separators (either kind). "." is kept only as
// the first part of a relative path; ".." is kept everywhere.
struct PathParts {
  bool absolute = false;
  std::vector<std::string_view> parts;
};

PathParts split_host_path(std::string_view path) {
  PathParts out;
  out.absolute = !path.empty() && is_path_separator(path.front());
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t next = pos;
    while (next < path.size() && !is_path_separator(path[next])) ++next;
    std::string_view part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty()) continue;
    if (part == "." && (out.absolute || !out.parts.empty())) continue;
    out.parts.push_back(part);
  }
  return out;
}

std::string join_parts(const PathParts& parts, std::size_t count) {
  std::string out = parts.absolute ? "/" : "";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += parts.parts[i];
  }
  return out;
}

// Paths compare component by component: the rebuilt form is the same for
// any spelling of separators.
std::string normalize_host_path(std::string_view path) {
  PathParts parts = split_host_path(path);
  return join_parts(parts, parts.parts.size());
}

bool name_has_iso_extension(std::string_view name) {
  if (name == "..") return false;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return base::ascii_equals_ignore_case(name.substr(dot + 1), "iso");
}

struct CachedImage {
  std::string path;  // a spelling of the image path that leads to `image`
  std::shared_ptr<const DiscImage> image;
};

// Process-wide and never torn down. The two lists have their own locks and
// are only ever both held in the order cache, then failed list.
struct DiscImageRegistry {
  std::shared_mutex cache_lock;
  std::vector<CachedImage> cache;
  std::shared_mutex failed_lock;
  std::vector<std::string> failed;
};

DiscImageRegistry& registry() {
  static auto* instance = new DiscImageRegistry();
  return *instance;
}

std::shared_ptr<const DiscImage> find_cached(const std::string& path) {
  auto& reg = registry();
  std::shared_lock lock(reg.cache_lock);
  for (const CachedImage& cached : reg.cache) {
    if (cached.path == path) return cached.image;
  }
  return nullptr;
}

bool is_failed(const std::string& path) {
  auto& reg = registry();
  std::shared_lock lock(reg.failed_lock);
  return std::find(reg.failed.begin(), reg.failed.end(), path) != reg.failed.end();
}

void add_failed(const std::string& path) {
  auto& reg = registry();
  std::unique_lock lock(reg.failed_lock);
  if (std::find(reg.failed.begin(), reg.failed.end(), path) == reg.failed.end()) {
    reg.failed.push_back(path);
  }
}

// Adds `image` under each spelling unless one is already cached; the cached
// one wins so that every caller shares a single tree. Takes the cache lock;
// the caller may hold nothing else.
std::shared_ptr<const DiscImage> add_cached(std::shared_ptr<const DiscImage> image,
                                            std::span<const std::string> spellings) {
  auto& reg = registry();
  std::unique_lock lock(reg.cache_lock);
  std::shared_ptr<const DiscImage> winner;
  for (const CachedImage& cached : reg.cache) {
    for (const std::string& spelling : spellings) {
      if (cached.path == spelling) winner = cached.image;
    }
  }
  if (!winner) winner = std::move(image);
  for (const std::string& spelling : spellings) {
    bool present = std::any_of(reg.cache.begin(), reg.cache.end(),
                               [&](const CachedImage& c) { return c.path == spelling; });
    if (!present) reg.cache.push_back(CachedImage{spelling, winner});
  }
  return winner;
}

Result<std::shared_ptr<const DiscImage>, std::string> load_image(const std::string& resolved) {
  auto file = HostFile::open_read(resolved);
  if (!file) return Err(file.error().message());
  auto regular = file->is_regular_file();
  if (!regular) return Err(regular.error().message());
  if (!*regular) return Err(std::string("not a file"));
  DiscImage image = TARVO2_TRY(find_xdvdfs_volume(std::move(*file), resolved));
  return std::make_shared<const DiscImage>(std::move(image));
}

std::string path_text(std::string_view path) { return std::string(path); }

// Follows symbolic links, as opening would.
bool stat_path(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

}  // namespace

// ---- HostFileReader ----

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
  const std::size_t want =
      left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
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

// ---- disc image paths ----

std::string HostOpenError::message() const { return fmt::format("{}: {}", path, error.message()); }

bool has_iso_extension(std::string_view path) {
  PathParts parts = split_host_path(path);
  if (parts.parts.empty()) return false;
  return name_has_iso_extension(parts.parts.back());
}

std::optional<DiscImagePath> open_disc_image_path(std::string_view path) {
  PathParts parts = split_host_path(path);
  std::size_t index = 0;
  while (index < parts.parts.size()) {
    std::string_view part = parts.parts[index];
    if (part != "." && part != ".." && name_has_iso_extension(part)) break;
    ++index;
  }
  if (index == parts.parts.size()) return std::nullopt;
  const std::string image_path = join_parts(parts, index + 1);

  DiscImagePath out;
  for (std::size_t i = index + 1; i < parts.parts.size(); ++i) {
    std::string_view part = parts.parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (out.components.empty()) return std::nullopt;  // climbs out of the image
      out.components.pop_back();
      continue;
    }
    out.components.push_back(disc_key(base::decode_utf8_lossy(part)));
  }

  if ((out.image = find_cached(image_path))) return out;
  if (is_failed(image_path)) return std::nullopt;

  // The host may spell the image file with other letter case.
  const std::string resolved = resolve_host_path(image_path);
  if (resolved != image_path) {
    if (auto image = find_cached(resolved)) {
      const std::string spellings[] = {image_path};
      out.image = add_cached(std::move(image), spellings);
      return out;
    }
    if (is_failed(resolved)) {
      add_failed(image_path);
      return std::nullopt;
    }
  }

  auto loaded = load_image(resolved);
  if (!loaded) {
    add_failed(image_path);
    if (resolved != image_path) add_failed(resolved);
    return std::nullopt;
  }
  std::vector<std::string> spellings{resolved};
  if (resolved != image_path) spellings.push_back(image_path);
  out.image = add_cached(std::move(*loaded), spellings);
  return out;
}

Result<void, std::string> open_disc_image(std::string_view path) {
  const std::string image_path = normalize_host_path(path);
  const std::string resolved = resolve_host_path(image_path);
  auto file = HostFile::open_read(resolved);
  if (!file) return Err(fmt::format("{}: {}", path, file.error().message()));
  DiscImage image = TARVO2_TRY(find_xdvdfs_volume(std::move(*file), resolved));

  auto& reg = registry();
  std::vector<std::string> spellings{resolved};
  if (resolved != image_path) spellings.push_back(image_path);
  std::unique_lock cache_lock(reg.cache_lock);
  std::shared_ptr<const DiscImage> shared;
  for (const CachedImage& cached : reg.cache) {
    if (cached.path == resolved || cached.path == image_path) shared = cached.image;
  }
  if (!shared) shared = std::make_shared<const DiscImage>(std::move(image));
  for (const std::string& spelling : spellings) {
    bool present = std::any_of(reg.cache.begin(), reg.cache.end(),
                               [&](const CachedImage& c) { return c.path == spelling; });
    if (!present) reg.cache.push_back(CachedImage{spelling, shared});
  }
  std::unique_lock failed_lock(reg.failed_lock);
  std::erase_if(reg.failed, [&](const std::string& failed) {
    return failed == resolved || failed == image_path;
  });
  return Ok{};
}

std::optional<DiscLookup> lookup_disc_path(std::string_view path) {
  auto through = open_disc_image_path(path);
  if (!through) return std::nullopt;
  return resolve_disc_path(*through->image, through->components);
}

std::optional<Result<HostFileReader, IoError>> open_disc_file(std::string_view path) {
  auto through = open_disc_image_path(path);
  if (!through) return std::nullopt;
  DiscLookup found = resolve_disc_path(*through->image, through->components);
  switch (found.kind) {
    case DiscLookup::Kind::kNotFound:
      return Result<HostFileReader, IoError>(
          Err(IoError{IoErrorKind::kNotFound, fmt::format("{} is not in the disc image", path)}));
    case DiscLookup::Kind::kDirectory:
      return Result<HostFileReader, IoError>(
          Err(IoError{IoErrorKind::kIsADirectory, fmt::format("{} is a directory", path)}));
    case DiscLookup::Kind::kFile:
      break;
  }
  auto file = HostFile::open_read(through->image->path);
  if (!file) return Result<HostFileReader, IoError>(Err(std::move(file).error()));
  return Result<HostFileReader, IoError>(
      HostFileReader::window(std::move(*file), found.offset, found.size));
}

std::optional<Result<std::vector<DiscListEntry>, IoError>> list_disc_directory(
    std::string_view path) {
  using Listing = Result<std::vector<DiscListEntry>, IoError>;
  auto through = open_disc_image_path(path);
  if (!through) return std::nullopt;
  const DiscImage& image = *through->image;
  // The root is walked like any directory below it.
  const DiscEntry* entry = nullptr;
  const DiscDirectory* dir = &image.root;
  for (const std::string& component : through->components) {
    entry = dir != nullptr ? dir->find(component) : nullptr;
    if (entry == nullptr) {
      return Listing(
          Err(IoError{IoErrorKind::kNotFound, fmt::format("{} is not in the disc image", path)}));
    }
    dir = std::get_if<DiscDirectory>(&entry->node);
  }
  if (dir == nullptr) {
    return Listing(Err(IoError{IoErrorKind::kNotADirectory, fmt::format("{} is a file", path)}));
  }
  return Listing(list_disc_node(*dir));
}

// ---- host-path operations ----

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
  struct stat st {};
  return stat_path(resolve_host_path(path), st) && S_ISREG(st.st_mode);
}

bool host_path_is_directory(std::string_view path) {
  if (auto found = lookup_disc_path(path)) return found->kind == DiscLookup::Kind::kDirectory;
  struct stat st {};
  return stat_path(resolve_host_path(path), st) && S_ISDIR(st.st_mode);
}

Result<std::uint64_t, IoError> host_file_length(std::string_view path) {
  if (auto found = lookup_disc_path(path)) {
    if (found->kind == DiscLookup::Kind::kFile) return found->size;
    return Err(IoError{IoErrorKind::kNotFound, fmt::format("{} is not a file in the disc image", path)});
  }
  struct stat st {};
  if (!stat_path(resolve_host_path(path), st)) return Err(IoError::from_errno(errno));
  return static_cast<std::uint64_t>(st.st_size);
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
  DIR* handle = ::opendir(resolved.c_str());
  if (handle == nullptr) return Err(IoError::from_errno(errno));
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(handle);
    if (entry == nullptr) {
      const int error = errno;
      ::closedir(handle);
      if (error != 0) return Err(IoError::from_errno(error));
      break;
    }
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    HostDirectoryEntry item{join_host_path(resolved, name), false};
    if (entry->d_type == DT_DIR) {
      item.is_directory = true;
    } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st {};
      item.is_directory = stat_path(item.path, st) && S_ISDIR(st.st_mode);
    }
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace tarvo2::formats
