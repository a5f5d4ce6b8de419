#include "lib/tarvo2-formats/src/disc/disc_image_paths.hpp"

#include <algorithm>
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

}  // namespace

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

}  // namespace tarvo2::formats
