#include "lib/tarvo2-formats/src/mount/package_files.hpp"

#include <cstdint>

namespace tarvo2::formats {

namespace {

class StfsDataReader final : public GameDataReader {
 public:
  explicit StfsDataReader(StfsFileReader reader) : reader_(std::move(reader)) {}

  std::uint64_t size() const override { return reader_.size(); }

  base::Result<void, IoError> read_exact_at(std::uint64_t offset,
                                            std::span<std::uint8_t> out) override {
    return seek_and_read_exact(reader_, offset, out);
  }

 private:
  StfsFileReader reader_;
};

class StfsArchiveSource final : public ArchiveDataSource {
 public:
  explicit StfsArchiveSource(StfsFileSource source) : source_(std::move(source)) {}

  const std::string& path() const override { return source_.package_path; }
  std::string file_name() const override { return source_.file_name; }

  base::Result<std::unique_ptr<GameDataReader>, IoError> open() const override {
    StfsFileReader reader = TARVO2_TRY(open_stfs_file(source_));
    return std::unique_ptr<GameDataReader>(std::make_unique<StfsDataReader>(std::move(reader)));
  }

 private:
  StfsFileSource source_;
};

}  // namespace

std::shared_ptr<const ArchiveDataSource> stfs_archive_source(StfsFileSource source) {
  return std::make_shared<const StfsArchiveSource>(std::move(source));
}

}  // namespace tarvo2::formats
