#pragma once

// A test fixture for tests that talk to the local release server: one
// server and one signing key per test suite, and a program folder with an
// old program and the user's settings, made afresh for each test.

#include <filesystem>

#include <gtest/gtest.h>

#include "lib/tarvo2-update/testing/release_server.hpp"
#include "lib/tarvo2-update/testing/temp_folder.hpp"

namespace tarvo2::update::testing {

class ReleaseServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder();
    key_ = new SigningKey(folder_->path() / "key");
    server_ = new ReleaseServer(folder_->path() / "server");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete key_;
    delete folder_;
  }
  void SetUp() override {
    std::filesystem::remove_all(program());
    write_file(program() / "tarvo2-pc", "old program");
    write_file(program() / "config.json", "settings");
  }
  static std::filesystem::path program() { return folder_->path() / "program"; }
  static config::UpdateConfig config() {
    return server_->update_config(program(), key_->public_key());
  }

  static inline TempFolder* folder_ = nullptr;
  static inline SigningKey* key_ = nullptr;
  static inline ReleaseServer* server_ = nullptr;
};

}  // namespace tarvo2::update::testing
