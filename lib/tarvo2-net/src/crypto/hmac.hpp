#pragma once

// HMAC-SHA-256 over a list of byte strings, and HKDF (extract and expand) on
// top of it. libsodium offers the HMAC but not HKDF, so the key schedule of
// the online protocol builds HKDF here, once.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace tarvo2::net::crypto {

using Bytes = std::span<const std::uint8_t>;
using Sha256Digest = std::array<std::uint8_t, 32>;

// Plain SHA-256 of `bytes`.
Sha256Digest sha256(Bytes bytes);

// HMAC-SHA-256 keyed with `key` (any length) over the concatenation of
// `parts`.
Sha256Digest hmac_sha256(Bytes key, std::initializer_list<Bytes> parts);

// HKDF-Extract: the pseudorandom key HMAC(salt, input key material).
Sha256Digest hkdf_sha256_extract(Bytes salt, Bytes input_key_material);

// HKDF-Expand of `prk` with `info` into `out`, whose length must be at most
// 255 blocks of 32 bytes (a broken invariant otherwise).
void hkdf_sha256_expand(const Sha256Digest& prk, std::initializer_list<Bytes> info,
                        std::span<std::uint8_t> out);

// The first 16 bytes of an HMAC: the form in which the handshake carries its
// tags.
using Tag16 = std::array<std::uint8_t, 16>;
Tag16 truncate_tag(const Sha256Digest& digest);

// Compares in the same time whatever the bytes (only the lengths leak).
bool equal_in_constant_time(Bytes a, Bytes b);

// Overwrites bytes with zeros in a way the compiler does not remove.
void wipe(std::span<std::uint8_t> bytes);

// Fills `out` from the system's random generator.
void fill_random(std::span<std::uint8_t> out);

}  // namespace tarvo2::net::crypto
