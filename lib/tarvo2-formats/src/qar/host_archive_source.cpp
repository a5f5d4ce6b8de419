#include "lib/tarvo2-formats/src/qar/host_archive_source.hpp"

#include <cstdint>
#include <utility>

namespace tarvo2::formats::qar {

namespace {

class HostDataReader final : public GameDataReader {
 public:
  HostDataReader(disc::HostFileReader reader, std::uint64_t size)
      : reader_(std::move(reader)), size_(size) {}

  std::uint64_t size() const override { return size_; }

  base::Result<void, disc::IoError> read_exact_at(std::uint64_t offset,
                                            std::span<std::uint8_t> out) override {
    return seek_and_read_exact(reader_, offset, out);
  }

 private:
  disc::HostFileReader reader_;
  std::uint64_t size_;
};

class HostArchiveSource final : public ArchiveDataSource {
 public:
  explicit HostArchiveSource(std::string path) : path_(std::move(path)) {}
  const std::string& path() const override { return path_; }
  base::Result<std::unique_ptr<GameDataReader>, disc::IoError> open() const override {
    disc::HostFileReader reader = TARVO2_TRY(disc::open_host_file_plain(path_));
    return host_file_data_reader(std::move(reader));
  }

 private:
  std::string path_;
};

}  // namespace

base::Result<std::unique_ptr<GameDataReader>, disc::IoError> host_file_data_reader(
    disc::HostFileReader reader) {
  const std::uint64_t size = TARVO2_TRY(reader.length());
  return std::unique_ptr<GameDataReader>(std::make_unique<HostDataReader>(std::move(reader), size));
}

std::shared_ptr<const ArchiveDataSource> host_archive_source(std::string path) {
  return std::make_shared<const HostArchiveSource>(std::move(path));
}

}  // namespace tarvo2::formats::qar