#include "lib/tarvo2-update/src/staging/staging_files.hpp"

#include <optional>
#include <system_error>

#include "lib/tarvo2-platform/src/files/owned_file.hpp"

namespace tarvo2::update::staging {

namespace {

namespace fs = std::filesystem;
using platform::files::OwnedFile;

class SystemStagingFiles final : public StagingFiles {
 public:
  base::Result<void, std::string> create_folders(const fs::path& folder) override {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return base::Err(error.message());
    return base::Ok{};
  }

  base::Result<void, std::string> create_file(const fs::path& path, bool executable) override {
    file_ = TARVO2_TRY(OwnedFile::create_new(path, executable));
    return base::Ok{};
  }

  base::Result<void, std::string> write(std::span<const std::uint8_t> bytes) override {
    return file_.write_all(bytes);
  }

  base::Result<void, std::string> finish_file() override {
    auto synced = file_.sync();
    auto closed = file_.close();
    if (!synced) return synced;
    return closed;
  }

  void drop_file() override { (void)file_.close(); }

  base::Result<void, std::string> rename(const fs::path& from, const fs::path& to) override {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) return base::Err(error.message());
    return base::Ok{};
  }

  base::Result<bool, std::string> remove(const fs::path& path) override {
    std::error_code error;
    const bool removed = fs::remove(path, error);
    if (error) return base::Err(error.message());
    return removed;
  }

 private:
  OwnedFile file_;
};

}  // namespace

std::unique_ptr<StagingFiles> system_staging_files() {
  return std::make_unique<SystemStagingFiles>();
}

base::Result<void, std::string> replace_small_file(StagingFiles& files,
                                                   const std::filesystem::path& path,
                                                   std::string_view text) {
  std::filesystem::path fresh = path;
  fresh += ".new";
  TARVO2_TRY(files.create_file(fresh, false));
  auto written = files.write(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!written) {
    files.drop_file();
    (void)files.remove(fresh);
    return written;
  }
  if (auto finished = files.finish_file(); !finished) {
    (void)files.remove(fresh);
    return finished;
  }
  if (auto renamed = files.rename(fresh, path); !renamed) {
    (void)files.remove(fresh);
    return renamed;
  }
  return base::Ok{};
}

}  // namespace tarvo2::update::staging
