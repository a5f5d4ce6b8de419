#pragma once

// The HTTPS clients through which releases are fetched. Only https is ever
// spoken, redirects are followed only to https and only a few times, a status
// that is not a success fails the request, and every body is capped while it
// arrives, before anything of it is kept.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-update/src/config/update_config.hpp"

namespace tarvo2::update::https {

inline constexpr long kMaxRedirects = 5;

struct HttpsClient {
  std::string user_agent;
  std::filesystem::path trust_roots;  // empty: the system's certificate authorities
  // Either one limit for the whole exchange...
  std::optional<std::chrono::milliseconds> overall_limit;
  // ...or one per phase: connecting, the response head after the request is
  // sent, and the body after its head.
  std::optional<std::chrono::milliseconds> connect_limit;
  std::optional<std::chrono::milliseconds> head_limit;
  std::optional<std::chrono::milliseconds> body_limit;
};

struct ReleaseClients {
  HttpsClient metadata;  // manifest and signature
  HttpsClient package;   // the release package
};

ReleaseClients build_release_clients(const config::ReleaseVersion& version,
                                     const std::filesystem::path& trust_roots = {});

// Receives each piece of the body as it arrives; a failure text stops the
// transfer and becomes the request's failure.
using BodySink = std::function<base::Result<void, std::string>(std::span<const std::uint8_t>)>;

// How a request that did not complete failed.
struct RequestFailure {
  // The text of a failure that the body sink reported, passed on unchanged;
  // empty when the client failed (connection, TLS, time limit, status).
  std::string sink_failure;
  std::string client_failure;
};

// One GET request. At most `byte_limit` bytes of the body reach the sink;
// when the body is longer the sink sees exactly that many and the request
// fails with the client failure "the body is larger than <limit> bytes".
base::Result<void, RequestFailure> get_streamed(const HttpsClient& client, const std::string& address,
                                                std::uint64_t byte_limit, const BodySink& sink);

// One GET request whose body, at most `cap` bytes, is returned whole; a
// failure is "<address>: <the client's description>".
base::Result<std::vector<std::uint8_t>, std::string> fetch_capped(const HttpsClient& client,
                                                                  const std::string& address,
                                                                  std::uint64_t cap);

}  // namespace tarvo2::update::https
