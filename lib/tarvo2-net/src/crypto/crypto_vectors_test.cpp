// The primitives against published test vectors, read from the files that
// Debian's python3-cryptography-vectors package installs.

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tarvo2-net/src/crypto/hmac.hpp"
#include "lib/tarvo2-net/src/crypto/session_keys.hpp"

namespace tarvo2::net::crypto {
namespace {

const std::filesystem::path kVectorRoot = "/usr/lib/python3/dist-packages/cryptography_vectors";

using Record = std::map<std::string, std::string>;

std::string trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// "NAME = value" lines; a name that repeats starts the next record.
std::vector<Record> read_vectors(const std::filesystem::path& relative) {
  const auto path = kVectorRoot / relative;
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "test vectors missing: " << path
                  << " (install the python3-cryptography-vectors package)";
    return {};
  }
  std::vector<Record> records(1);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = trim(line.substr(0, equals));
    if (records.back().count(name)) records.emplace_back();
    records.back()[name] = trim(line.substr(equals + 1));
  }
  std::erase_if(records, [](const Record& r) { return r.empty(); });
  return records;
}

// Hexadecimal digits, or a text in double quotes taken as its bytes.
std::vector<std::uint8_t> bytes_of(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"') return {value.begin() + 1, value.end() - 1};
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(value.substr(i, 2), nullptr, 16)));
  }
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> array_of(const std::string& value) {
  const auto bytes = bytes_of(value);
  std::array<std::uint8_t, N> out{};
  EXPECT_EQ(bytes.size(), N);
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

TEST(CryptoVectors, X25519MatchesRfc7748) {
  const auto records = read_vectors("asymmetric/X25519/rfc7748.txt");
  ASSERT_GE(records.size(), 3u);
  for (const Record& r : records) {
    const auto shared = x25519_shared_secret(array_of<32>(r.at("INPUT_SCALAR")),
                                             array_of<32>(r.at("INPUT_U")));
    ASSERT_TRUE(shared) << r.at("COUNT");
    EXPECT_EQ(*shared, array_of<32>(r.at("OUTPUT_U"))) << r.at("COUNT");
  }
}

TEST(CryptoVectors, X25519RefusesALowOrderPointThatGivesZero) {
  // u = 0 multiplies to the all-zero shared secret.
  EXPECT_FALSE(x25519_shared_secret(new_ephemeral_key_pair().secret, PublicKey{}));
}

TEST(CryptoVectors, HmacSha256MatchesRfc4231) {
  const auto records = read_vectors("HMAC/rfc-4231-sha256.txt");
  ASSERT_GE(records.size(), 6u);
  for (const Record& r : records) {
    const auto digest = hmac_sha256(bytes_of(r.at("Key")), {bytes_of(r.at("Msg"))});
    EXPECT_EQ(std::vector<std::uint8_t>(digest.begin(), digest.end()), bytes_of(r.at("MD")))
        << r.at("Len");
  }
}

TEST(CryptoVectors, HmacOverSeveralPartsEqualsHmacOverTheirConcatenation) {
  const std::vector<std::uint8_t> key(40, 0x42), a{1, 2, 3}, b{}, c{4, 5};
  EXPECT_EQ(hmac_sha256(key, {a, b, c}), hmac_sha256(key, {std::vector<std::uint8_t>{1, 2, 3, 4, 5}}));
}

TEST(CryptoVectors, HkdfMatchesRfc5869) {
  const auto records = read_vectors("KDF/rfc-5869-HKDF-SHA256.txt");
  ASSERT_EQ(records.size(), 3u);
  for (const Record& r : records) {
    const Sha256Digest prk = hkdf_sha256_extract(bytes_of(r.at("salt")), bytes_of(r.at("IKM")));
    EXPECT_EQ(std::vector<std::uint8_t>(prk.begin(), prk.end()), bytes_of(r.at("PRK")));
    std::vector<std::uint8_t> okm(std::stoul(r.at("L")));
    hkdf_sha256_expand(prk, {bytes_of(r.at("info"))}, okm);
    EXPECT_EQ(okm, bytes_of(r.at("OKM"))) << r.at("COUNT");
  }
}

// libsodium's pointers must not be null, even for empty buffers.
std::uint8_t* at(std::vector<std::uint8_t>& v) {
  static std::uint8_t nothing = 0;
  return v.empty() ? &nothing : v.data();
}
const std::uint8_t* at(const std::vector<std::uint8_t>& v) {
  return at(const_cast<std::vector<std::uint8_t>&>(v));
}

struct AeadCase {
  std::vector<std::uint8_t> key, nonce, ad, plaintext, ciphertext, tag;
  bool valid = true;
};

std::vector<AeadCase> aead_cases() {
  std::vector<AeadCase> cases;
  for (const Record& r : read_vectors("ciphers/ChaCha20Poly1305/boringssl.txt")) {
    cases.push_back({bytes_of(r.at("KEY")), bytes_of(r.at("NONCE")), bytes_of(r.at("AD")),
                     bytes_of(r.at("IN")), bytes_of(r.at("CT")), bytes_of(r.at("TAG"))});
  }
  for (const Record& r : read_vectors("ciphers/ChaCha20Poly1305/openssl.txt")) {
    cases.push_back({bytes_of(r.at("Key")), bytes_of(r.at("IV")), bytes_of(r.at("AAD")),
                     bytes_of(r.at("Plaintext")), bytes_of(r.at("Ciphertext")),
                     bytes_of(r.at("Tag")), r.count("Result") == 0});
  }
  return cases;
}

TEST(CryptoVectors, ChaCha20Poly1305MatchesRfc8439) {
  const auto cases = aead_cases();
  // The boringssl file opens with the example of RFC 7539/8439 section 2.8.2.
  ASSERT_GE(cases.size(), 60u);
  ASSERT_EQ(cases[0].tag, bytes_of("1ae10b594f09e26a7e902ecbd0600691"));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const AeadCase& c = cases[i];
    ASSERT_EQ(c.key.size(), 32u);
    ASSERT_EQ(c.nonce.size(), 12u);
    if (c.valid) {
      std::vector<std::uint8_t> sealed(c.plaintext.size()), tag(16);
      crypto_aead_chacha20poly1305_ietf_encrypt_detached(
          at(sealed), tag.data(), nullptr, at(c.plaintext), c.plaintext.size(), at(c.ad),
          c.ad.size(), nullptr, c.nonce.data(), c.key.data());
      EXPECT_EQ(sealed, c.ciphertext) << i;
      EXPECT_EQ(tag, c.tag) << i;
    }
    std::vector<std::uint8_t> opened(c.ciphertext.size());
    const int result = crypto_aead_chacha20poly1305_ietf_decrypt_detached(
        at(opened), nullptr, at(c.ciphertext), c.ciphertext.size(), c.tag.data(), at(c.ad),
        c.ad.size(), c.nonce.data(), c.key.data());
    EXPECT_EQ(result == 0, c.valid) << i;
    if (c.valid) {
      EXPECT_EQ(opened, c.plaintext) << i;
    }
  }
}

}  // namespace
}  // namespace tarvo2::net::crypto
