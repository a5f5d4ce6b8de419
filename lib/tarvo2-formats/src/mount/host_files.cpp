#include "lib/tarvo2-formats/src/mount/host_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

namespace tarvo2::formats {

namespace {

namespace fs = std::filesystem;

class PlainHostFile final : public GameDataReader {
 public:
  PlainHostFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  PlainHostFile(const PlainHostFile&) = delete;
  PlainHostFile& operator=(const PlainHostFile&) = delete;
  ~PlainHostFile() override { ::close(fd_); }

  std::uint64_t size() const override { return size_; }

  base::Result<void, IoFailure> read_exact_at(std::uint64_t offset,
                                              std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done,
                                  static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        return base::Err(IoFailure::from_errno(errno));
      }
      if (got == 0) return base::Err(IoFailure::unexpected_eof());
      done += static_cast<std::size_t>(got);
    }
    return base::Ok{};
  }

 private:
  int fd_;
  std::uint64_t size_;
};

class PlainHostFileSystem final : public HostFileSystem {
 public:
  base::Result<std::unique_ptr<GameDataReader>, IoFailure> open_file(
      const fs::path& path) const override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return base::Err(IoFailure::from_errno(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int error_number = errno;
      ::close(fd);
      return base::Err(IoFailure::from_errno(error_number));
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return base::Err(IoFailure::from_errno(EISDIR));
    }
    return std::unique_ptr<GameDataReader>(
        std::make_unique<PlainHostFile>(fd, static_cast<std::uint64_t>(st.st_size)));
  }

  bool is_file(const fs::path& path) const override {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
  }

  bool is_directory(const fs::path& path) const override {
    std::error_code ec;
    return fs::is_directory(path, ec);
  }

  base::Result<std::vector<HostDirectoryEntry>, IoFailure> list_directory(
      const fs::path& path) const override {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return base::Err(IoFailure::from_errno(ec.value()));
    std::vector<HostDirectoryEntry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return base::Err(IoFailure::from_errno(ec.value()));
      std::error_code kind_ec;
      entries.push_back({it->path(), it->is_directory(kind_ec)});
    }
    if (ec) return base::Err(IoFailure::from_errno(ec.value()));
    return entries;
  }
};

class HostArchiveSource final : public ArchiveDataSource {
 public:
  HostArchiveSource(std::shared_ptr<const HostFileSystem> files, fs::path path)
      : files_(std::move(files)), path_(std::move(path)), text_(path_.string()) {}
  const std::string& path() const override { return text_; }
  base::Result<std::unique_ptr<GameDataReader>, IoFailure> open() const override {
    return files_->open_file(path_);
  }

 private:
  std::shared_ptr<const HostFileSystem> files_;
  fs::path path_;
  std::string text_;
};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// The entry of `dir` whose name equals `name` ignoring ASCII case; the
// smallest such name when several do, so the choice never depends on the
// order the host lists them in.
std::optional<HostDirectoryEntry> find_entry_ignoring_case(const HostFileSystem& files,
                                                           const fs::path& dir,
                                                           std::string_view name) {
  auto listing = files.list_directory(dir);
  if (!listing) return std::nullopt;
  std::optional<HostDirectoryEntry> best;
  for (auto& entry : *listing) {
    const std::string entry_name = entry.path.filename().string();
    if (!equal_ignoring_ascii_case(entry_name, name)) continue;
    if (!best || entry_name < best->path.filename().string()) best = std::move(entry);
  }
  return best;
}

}  // namespace

std::shared_ptr<const HostFileSystem> plain_host_file_system() {
  static const auto instance = std::make_shared<const PlainHostFileSystem>();
  return instance;
}

std::shared_ptr<const ArchiveDataSource> host_archive_source(
    std::shared_ptr<const HostFileSystem> files, std::filesystem::path path) {
  return std::make_shared<const HostArchiveSource>(std::move(files), std::move(path));
}

base::Result<std::vector<std::uint8_t>, IoFailure> read_host_file(const HostFileSystem& files,
                                                                 const std::filesystem::path& path) {
  auto reader = TARVO2_TRY(files.open_file(path));
  return read_exact_bytes(*reader, 0, reader->size());
}

std::optional<std::filesystem::path> resolve_game_path(const HostFileSystem& files,
                                                       const std::filesystem::path& root,
                                                       std::string_view game_path) {
  if (!game_path.empty() && (game_path.front() == '\\' || game_path.front() == '/')) {
    return std::nullopt;
  }
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= game_path.size()) {
    std::size_t end = game_path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = game_path.size();
    const std::string_view part = game_path.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (components.empty() && part.find(':') != std::string_view::npos) return std::nullopt;
    if (!part.empty() && part != ".") components.push_back(part);
    start = end + 1;
  }

  fs::path current = root;
  bool parent_exists = true;
  for (const std::string_view part : components) {
    fs::path spelt = current / fs::path(std::string(part));
    if (parent_exists && !files.is_file(spelt) && !files.is_directory(spelt)) {
      if (auto found = find_entry_ignoring_case(files, current, part)) {
        current = std::move(found->path);
        continue;
      }
      parent_exists = false;
    }
    current = std::move(spelt);
  }
  return current;
}

std::optional<std::filesystem::path> find_host_file_ignoring_case(
    const HostFileSystem& files, const std::filesystem::path& path) {
  if (files.is_file(path)) return path;
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  auto found = find_entry_ignoring_case(files, parent, path.filename().string());
  if (found && !found->is_directory && files.is_file(found->path)) return found->path;
  return std::nullopt;
}

}  // namespace tarvo2::formats
