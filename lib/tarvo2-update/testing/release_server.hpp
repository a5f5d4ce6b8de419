#pragma once

// A local HTTPS server for the updater's tests (Python's http.server behind
// TLS) with a certificate authority made by the openssl program, and release
// manifests signed with an Ed25519 key that openssl made: the server, the
// certificates and the signatures all come from implementations other than
// the one under test.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-update/src/config/update_config.hpp"

namespace tarvo2::update::testing {

// Runs the openssl program; fails the test process (panics) when it fails.
std::string run_openssl(const std::vector<std::string>& arguments);

// An Ed25519 key pair in a PEM file, made by openssl.
class SigningKey {
 public:
  explicit SigningKey(const std::filesystem::path& folder);
  const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }
  std::string public_key_hex() const;
  // The raw 64-byte signature of `message`.
  std::vector<std::uint8_t> sign(std::string_view message) const;
  // The signature file's text for a release manifest: the hexadecimal
  // signature of the domain text, a zero byte and the manifest.
  std::string sign_manifest(std::string_view manifest) const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path pem_;
  std::array<std::uint8_t, 32> public_key_{};
};

std::string to_hex(const std::vector<std::uint8_t>& bytes);
// SHA-256 of the bytes, as openssl computes it.
std::vector<std::uint8_t> openssl_sha256(const std::filesystem::path& folder, std::string_view bytes);

// Serves the files below root() over HTTPS on 127.0.0.1. A file
// "<path>.route" beside a path changes its answer: "redirect <address>",
// "status <code>" or "delay <seconds>" (then the file).
class ReleaseServer {
 public:
  explicit ReleaseServer(const std::filesystem::path& folder);
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  std::string base_address() const;  // "https://127.0.0.1:<port>"
  const std::filesystem::path& root() const { return root_; }
  // The PEM file of the authority that signed the server's certificate.
  const std::filesystem::path& authority() const { return authority_; }
  // An authority that signed nothing of this server.
  const std::filesystem::path& stranger_authority() const { return stranger_; }

  // A build 0.3.3 for Linux whose program lies in `program_folder` and which
  // takes the releases of "owner/game" from this server with `release_key`.
  config::UpdateConfig update_config(const std::filesystem::path& program_folder,
                                     const std::array<std::uint8_t, 32>& release_key = {}) const;
  // Publishes `manifest` as the latest release's and `signature` as that of
  // release `version`.
  void publish_manifest(const std::string& version, std::string_view manifest,
                        std::string_view signature) const;

  void put(const std::string& path, std::string_view bytes) const;
  void route(const std::string& path, std::string_view rule) const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path root_;
  std::filesystem::path authority_;
  std::filesystem::path stranger_;
  int port_ = 0;
};

// Writes `bytes` to a file, making its folder.
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace tarvo2::update::testing
