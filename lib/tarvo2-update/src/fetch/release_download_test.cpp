#include "lib/tarvo2-update/src/fetch/release_download.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/tarvo2-update/src/staging/update_staging.hpp"
#include "lib/tarvo2-update/testing/release_server.hpp"
#include "lib/tarvo2-update/testing/release_server_test_fixture.hpp"
#include "lib/tarvo2-update/testing/temp_folder.hpp"
#include "lib/tarvo2-update/testing/zip_writer.hpp"

namespace tarvo2::update::fetch {
namespace {

namespace fs = std::filesystem;
using testing::build_zip;
using testing::folder_contents;

class InstallReleaseZip : public testing::ReleaseServerTest {
 protected:
  // Publishes `bytes` as the package and returns the file that a manifest
  // would name for `named` (the bytes the publisher meant).
  static manifest::ReleaseFile publish(const std::string& bytes, const std::string& named) {
    server_->put("owner/game/releases/download/v0.4.0/game-linux.zip", bytes);
    manifest::ReleaseFile file;
    file.file_name = "game-linux.zip";
    file.size = named.size();
    const auto digest = testing::openssl_sha256(folder_->path(), named);
    std::copy(digest.begin(), digest.end(), file.sha256.begin());
    file.is_linux = true;
    return file;
  }
  static std::string package() {
    std::string big(200000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
    const auto bytes = build_zip({{"tarvo2-pc", "new program", false, 0100755}, {"data/big.bin", big}});
    return {bytes.begin(), bytes.end()};
  }
  std::string address() const {
    return server_->base_address() + "/owner/game/releases/download/v0.4.0/game-linux.zip";
  }
};

TEST_F(InstallReleaseZip, DownloadsChecksAndStagesThePackage) {
  const std::string bytes = package();
  const auto file = publish(bytes, bytes);
  std::vector<std::uint64_t> totals;
  const auto installed = install_release_zip(config(), {0, 4, 0}, file,
                                             [&](std::uint64_t done) { totals.push_back(done); });
  ASSERT_TRUE(installed) << installed.error().message;
  ASSERT_FALSE(totals.empty());
  EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()) &&
              std::adjacent_find(totals.begin(), totals.end()) == totals.end());
  EXPECT_EQ(totals.back(), bytes.size());
  EXPECT_EQ(testing::read_file(program() / "tarvo2-pc"), "new program");
  EXPECT_EQ(testing::read_file(program() / "config.json"), "settings");
  EXPECT_FALSE(fs::exists(program() / staging::kPackageWorkName));
  EXPECT_FALSE(fs::exists(program() / kProbeFileName));
}

TEST_F(InstallReleaseZip, PackageThatIsNotTheSignedOneChangesNothing) {
  const std::string bytes = package();
  std::string changed = bytes;
  changed[40] = static_cast<char>(changed[40] ^ 1);
  struct Case {
    std::string served;
    std::string message;
  };
  const Case cases[] = {
      {bytes + "x", address() + " is larger than its release says"},
      {bytes.substr(0, bytes.size() - 1),
       fmt::format("{} ended after {} of {} bytes", address(), bytes.size() - 1, bytes.size())},
      {changed, "game-linux.zip does not match its release's SHA-256"},
  };
  for (const auto& c : cases) {
    SetUp();
    const auto before = folder_contents(program());
    const auto file = publish(c.served, bytes);
    const auto installed = install_release_zip(config(), {0, 4, 0}, file, nullptr);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, c.message);
    EXPECT_FALSE(installed.error().folder_not_writable);
    EXPECT_EQ(folder_contents(program()), before) << c.message;
  }
}

TEST_F(InstallReleaseZip, FolderThatCannotBeWrittenStopsBeforeTheDownload) {
  auto unwritable = config();
  unwritable.program_folder = program() / "missing";
  const auto file = publish("never fetched", "never fetched");
  const auto installed = install_release_zip(unwritable, {0, 4, 0}, file, nullptr);
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().folder_not_writable);
  EXPECT_EQ(installed.error().message,
            unwritable.program_folder.string() + " cannot be written to: No such file or directory");
}

}  // namespace
}  // namespace tarvo2::update::fetch
