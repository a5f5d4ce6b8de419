// Sealing and opening full-size datagrams against libsodium's raw AEAD on
// the same bytes: what the protocol adds (header layout, sequence number,
// replay window, buffers) over the cipher itself.

#include <sodium.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "lib/tarvo2-net/src/crypto/packet_crypto.hpp"

namespace {

using namespace tarvo2::net::crypto;

constexpr std::size_t kPlaintext = 1180;  // seals to 1200 bytes
constexpr std::size_t kHeader = 8;

void BM_SealAndOpenDatagram(benchmark::State& state) {
  PacketCrypto sender, receiver;
  sender.send_key.fill(3);
  receiver.receive_key.fill(3);
  const std::vector<std::uint8_t> datagram(kPlaintext, 0x5A);
  for (auto _ : state) {
    auto sealed = seal_packet(sender, datagram, kHeader);
    auto opened = open_packet(receiver, *sealed, kHeader);
    benchmark::DoNotOptimize(opened);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlaintext));
}
BENCHMARK(BM_SealAndOpenDatagram);

void BM_RawAeadEncryptAndDecrypt(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("libsodium");
  std::array<std::uint8_t, 32> key{};
  key.fill(3);
  std::array<std::uint8_t, 12> nonce{};
  const std::vector<std::uint8_t> plain(kPlaintext - kHeader, 0x5A);
  const std::vector<std::uint8_t> associated(kHeader + 4, 1);
  std::vector<std::uint8_t> sealed(plain.size() + 16), opened(plain.size());
  std::uint32_t counter = 0;
  for (auto _ : state) {
    nonce[3] = static_cast<std::uint8_t>(++counter);
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(sealed.data(), sealed.data() + plain.size(),
                                                       nullptr, plain.data(), plain.size(),
                                                       associated.data(), associated.size(),
                                                       nullptr, nonce.data(), key.data());
    const int ok = crypto_aead_chacha20poly1305_ietf_decrypt_detached(
        opened.data(), nullptr, sealed.data(), plain.size(), sealed.data() + plain.size(),
        associated.data(), associated.size(), nonce.data(), key.data());
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(opened.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlaintext));
}
BENCHMARK(BM_RawAeadEncryptAndDecrypt);

}  // namespace
