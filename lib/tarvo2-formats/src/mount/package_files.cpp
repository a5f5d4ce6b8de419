#include "lib/tarvo2-formats/src/mount/package_files.hpp"

#include <cstdint>

namespace tarvo2::formats::mount {

namespace {

class StfsDataReader final : public qar::GameDataReader {
 public:
  explicit StfsDataReader(stfs::StfsFileReader reader) : reader_(std::move(reader)) {}

  std::uint64_t size() const override { return reader_.size(); }

  base::Result<void, disc::IoError> read_exact_at(std::uint64_t offset,
                                            std::span<std::uint8_t> out) override {
    return qar::seek_and_read_exact(reader_, offset, out);
  }

 private:
  stfs::StfsFileReader reader_;
};

class StfsArchiveSource final : public qar::ArchiveDataSource {
 public:
  explicit StfsArchiveSource(stfs::StfsFileSource source) : source_(std::move(source)) {}

  const std::string& path() const override { return source_.package_path; }
  std::string file_name() const override { return source_.file_name; }

  base::Result<std::unique_ptr<qar::GameDataReader>, disc::IoError> open() const override {
    stfs::StfsFileReader reader = TARVO2_TRY(stfs::open_stfs_file(source_));
    return std::unique_ptr<qar::GameDataReader>(std::make_unique<StfsDataReader>(std::move(reader)));
  }

 private:
  stfs::StfsFileSource source_;
};

}  // namespace

std::shared_ptr<const qar::ArchiveDataSource> stfs_archive_source(stfs::StfsFileSource source) {
  return std::make_shared<const StfsArchiveSource>(std::move(source));
}

}  // namespace tarvo2::formats::mount