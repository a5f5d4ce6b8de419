#include "lib/tarvo2-update/src/manifest/release_manifest.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-update/testing/release_server.hpp"
#include "lib/tarvo2-update/testing/temp_folder.hpp"

namespace tarvo2::update::manifest {
namespace {

using testing::ReleaseServer;
using testing::SigningKey;
using testing::TempFolder;
using testing::to_hex;

const std::string kDigest(64, 'a');

std::string manifest_with(const std::string& lines) {
  return "tarvo2 release 1\nversion 1.2.3\n" + lines;
}

TEST(ParseReleaseManifest, ReadsVersionAndOnePackagePerPlatform) {
  const auto manifest = parse_release_manifest(
      "tarvo2 release 1\r\nversion 01.2.3\r\n\r\nasset windows w.zip +1073741824 " + kDigest +
      "\r\nasset linux l.zip 5 " + std::string(64, 'B') +
      "\nasset mac m.zip 5 " + kDigest + "\nasset linux four fields\nnote anything\n");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version, (config::ReleaseVersion{1, 2, 3}));
  ASSERT_EQ(manifest->files.size(), 2u);
  EXPECT_EQ(manifest->files[0].file_name, "w.zip");
  EXPECT_EQ(manifest->files[0].size, 1073741824u);
  EXPECT_FALSE(manifest->files[0].is_linux);
  EXPECT_EQ(manifest->files[1].sha256[31], 0xbb);
  EXPECT_TRUE(manifest->files[1].is_linux);
  EXPECT_TRUE(parse_release_manifest("tarvo2 release 1\nversion 1.2.3"));
}

TEST(ParseReleaseManifest, RefusesWithTheFirstFaultsMessage) {
  const std::string long_name(129, 'n');
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "not a release manifest"},
      {"tarvo2 release 1 \nversion 1.2.3\n", "not a release manifest"},
      {"tarvo2 release 1\n", "the manifest names no version"},
      {"tarvo2 release 1\nversion 1.2\n", "the manifest names no version"},
      {"tarvo2 release 1\nversion  1.2.3\n", "the manifest names no version"},
      {manifest_with("asset windows a.zip 5 " + kDigest + "\nasset windows .b 0 x\n"),
       "the manifest names two windows zips"},
      {manifest_with("asset linux " + long_name + " 5 " + kDigest),
       "the manifest names an invalid file: " + long_name},
      {manifest_with("asset linux .zip 5 " + kDigest), "the manifest names an invalid file: .zip"},
      {manifest_with("asset linux a/b 5 " + kDigest), "the manifest names an invalid file: a/b"},
      {manifest_with("asset linux a.zip 0 " + kDigest), "invalid size for a.zip"},
      {manifest_with("asset linux a.zip -5 " + kDigest), "invalid size for a.zip"},
      {manifest_with("asset linux a.zip 1073741825 " + kDigest), "invalid size for a.zip"},
      {manifest_with("asset linux a.zip  " + kDigest), "invalid size for a.zip"},
      {manifest_with("asset linux a.zip 5 " + std::string(62, 'a')), "invalid SHA-256 for a.zip"},
      {manifest_with("asset linux a.zip 5 " + std::string(66, 'a')), "invalid SHA-256 for a.zip"},
      {manifest_with("asset linux a.zip 5 " + std::string(63, 'a') + "x"),
       "invalid SHA-256 for a.zip"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_release_manifest(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.message) << c.text;
  }
}

// The group order L of Ed25519, little-endian.
constexpr std::uint8_t kGroupOrder[32] = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

class ReleaseSignature : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder();
    key_ = new SigningKey(folder_->path());
  }
  static void TearDownTestSuite() {
    delete key_;
    delete folder_;
  }
  static std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }
  static std::string signed_by_key(const std::string& manifest) {
    return key_->sign_manifest(manifest);
  }
  static TempFolder* folder_;
  static SigningKey* key_;
};
TempFolder* ReleaseSignature::folder_ = nullptr;
SigningKey* ReleaseSignature::key_ = nullptr;

TEST_F(ReleaseSignature, HoldsForTheExactManifestUnderTheDomainText) {
  const std::string manifest = manifest_with("asset linux a.zip 5 " + kDigest + "\r\n");
  const std::string signature = signed_by_key(manifest);
  EXPECT_TRUE(verify_release_signature(key_->public_key(), bytes(manifest), signature));
  EXPECT_TRUE(verify_release_signature(key_->public_key(), bytes(manifest), " " + signature + "\n"));

  std::string lf_only = manifest;
  lf_only.erase(lf_only.find('\r'), 1);
  EXPECT_FALSE(verify_release_signature(key_->public_key(), bytes(lf_only), signature));
  const std::string bare = to_hex(key_->sign(manifest));
  EXPECT_FALSE(verify_release_signature(key_->public_key(), bytes(manifest), bare));
  EXPECT_FALSE(verify_release_signature(key_->public_key(), bytes(manifest), signature.substr(2)));
  EXPECT_FALSE(verify_release_signature(key_->public_key(), bytes(manifest), signature + "00"));
}

TEST_F(ReleaseSignature, StrictFormRefusesNonCanonicalSAndSmallOrderPoints) {
  const std::string manifest = manifest_with("");
  const auto signature = key_->sign([&] {
    const auto message = signed_message(bytes(manifest));
    return std::string(message.begin(), message.end());
  }());
  // S + L verifies under a lenient check (the group has order L) but is not
  // the canonical encoding.
  auto malleable = signature;
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = malleable[32 + i] + kGroupOrder[i] + carry;
    malleable[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  EXPECT_FALSE(verify_release_signature(key_->public_key(), bytes(manifest), to_hex(malleable)));

  // The neutral point as key with R = neutral point and S = 0 satisfies the
  // equation for every message.
  std::array<std::uint8_t, 32> neutral{};
  neutral[0] = 1;
  std::vector<std::uint8_t> forged(64, 0);
  forged[0] = 1;
  EXPECT_FALSE(verify_release_signature(neutral, bytes(manifest), to_hex(forged)));
  // A small-order R under the real key.
  auto small_r = signature;
  std::fill(small_r.begin(), small_r.begin() + 32, 0);
  small_r[0] = 1;
  EXPECT_FALSE(verify_release_signature(key_->public_key(), bytes(manifest), to_hex(small_r)));
}

class FetchReleaseManifest : public ReleaseSignature {
 protected:
  static void SetUpTestSuite() {
    ReleaseSignature::SetUpTestSuite();
    server_ = new ReleaseServer(folder_->path() / "server");
  }
  static void TearDownTestSuite() {
    delete server_;
    ReleaseSignature::TearDownTestSuite();
  }
  static config::UpdateConfig config() {
    return server_->update_config(folder_->path(), key_->public_key());
  }
  static void publish(const std::string& manifest, const std::string& signature) {
    server_->publish_manifest("1.2.3", manifest, signature);
  }
  static ReleaseServer* server_;
};
ReleaseServer* FetchReleaseManifest::server_ = nullptr;

TEST_F(FetchReleaseManifest, ReturnsAManifestWhoseSignatureHolds) {
  const std::string manifest = manifest_with("asset linux a.zip 5 " + kDigest + "\n");
  publish(manifest, signed_by_key(manifest) + "\n");
  const auto fetched = fetch_release_manifest(config());
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->version, (config::ReleaseVersion{1, 2, 3}));
  const auto newer = newer_release_file(*fetched, config());
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->file_name, "a.zip");
  auto windows = config();
  windows.is_linux = false;
  EXPECT_FALSE(newer_release_file(*fetched, windows));
  auto same = config();
  same.version = {1, 2, 3};
  EXPECT_FALSE(newer_release_file(*fetched, same));
}

TEST_F(FetchReleaseManifest, RefusesWhatIsNotSignedTextOfAcceptableSize) {
  const std::string manifest = manifest_with("");
  const std::string good = signed_by_key(manifest);
  const std::string mismatch = "the release manifest's signature does not match this build's update key";

  publish(manifest, signed_by_key(manifest + "\n"));
  EXPECT_EQ(fetch_release_manifest(config()).error(), mismatch);

  auto other_key = config();
  other_key.release_key[5] ^= 1;
  publish(manifest, good);
  EXPECT_EQ(fetch_release_manifest(other_key).error(), mismatch);

  publish(manifest, "\xff" + good);
  EXPECT_EQ(fetch_release_manifest(config()).error(), "the release signature is not text");

  publish(manifest + std::string(65537 - manifest.size(), '\n'), good);
  const auto large = fetch_release_manifest(config());
  EXPECT_EQ(large.error(), config::manifest_address(config()) + ": the body is larger than 65536 bytes");

  publish(manifest + "\xc3", good);
  EXPECT_EQ(fetch_release_manifest(config()).error(), "the release manifest is not text");

  publish("tarvo2 release 2\n", good);
  EXPECT_EQ(fetch_release_manifest(config()).error(), "not a release manifest");
}

}  // namespace
}  // namespace tarvo2::update::manifest
