#include "lib/tarvo2-update/src/https/release_clients.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-update/testing/release_server.hpp"
#include "lib/tarvo2-update/testing/temp_folder.hpp"

namespace tarvo2::update::https {
namespace {

using testing::ReleaseServer;
using testing::TempFolder;

class HttpsFetch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder();
    server_ = new ReleaseServer(folder_->path());
  }
  static void TearDownTestSuite() {
    delete server_;
    delete folder_;
  }
  HttpsClient client() const {
    return build_release_clients({0, 3, 3}, server_->authority()).metadata;
  }
  std::string address(const std::string& path) const { return server_->base_address() + path; }

  static TempFolder* folder_;
  static ReleaseServer* server_;
};
TempFolder* HttpsFetch::folder_ = nullptr;
ReleaseServer* HttpsFetch::server_ = nullptr;

TEST_F(HttpsFetch, BodyUpToTheCapIsReturnedWholeAndOneByteMoreFails) {
  server_->put("exact", std::string(65536, 'x'));
  server_->put("over", std::string(65537, 'x'));
  const auto exact = fetch_capped(client(), address("/exact"), 65536);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->size(), 65536u);
  const auto over = fetch_capped(client(), address("/over"), 65536);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), address("/over") + ": the body is larger than 65536 bytes");
}

TEST_F(HttpsFetch, FollowsRedirectsOnlyToHttpsAndOnlyAFewTimes) {
  server_->put("target", "arrived");
  server_->route("hop", "redirect " + address("/target"));
  const auto followed = fetch_capped(client(), address("/hop"), 100);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(std::string(followed->begin(), followed->end()), "arrived");

  const std::string plain = "http" + server_->base_address().substr(5) + "/target";
  server_->route("downgrade", "redirect " + plain);
  const auto downgraded = fetch_capped(client(), address("/downgrade"), 100);
  ASSERT_FALSE(downgraded);
  EXPECT_TRUE(downgraded.error().starts_with(address("/downgrade") + ": ")) << downgraded.error();

  server_->route("loop", "redirect " + address("/loop"));
  const auto looped = fetch_capped(client(), address("/loop"), 100);
  ASSERT_FALSE(looped);
  EXPECT_NE(looped.error().find("redirect"), std::string::npos) << looped.error();
}

TEST_F(HttpsFetch, FailureStatusesAndPlainHttpFail) {
  const auto missing = fetch_capped(client(), address("/missing"), 100);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("404"), std::string::npos) << missing.error();
  const std::string plain = "http" + server_->base_address().substr(5) + "/x";
  EXPECT_FALSE(fetch_capped(client(), plain, 100));
}

TEST_F(HttpsFetch, TrustsOnlyTheGivenAuthority) {
  server_->put("secret", "s");
  auto stranger = client();
  stranger.trust_roots = server_->stranger_authority();
  const auto refused = fetch_capped(stranger, address("/secret"), 100);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(address("/secret") + ": ")) << refused.error();
}

TEST_F(HttpsFetch, ResponseHeadLimitEndsASlowServer) {
  server_->put("slow", "late");
  server_->route("slow", "delay 3");
  auto impatient = build_release_clients({0, 3, 3}, server_->authority()).package;
  impatient.head_limit = std::chrono::seconds(1);
  const auto late = fetch_capped(impatient, address("/slow"), 100);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), address("/slow") + ": the response head did not arrive within 1 seconds");
}

}  // namespace
}  // namespace tarvo2::update::https
