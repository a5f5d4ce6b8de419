#include "lib/tarvo2-update/src/https/release_clients.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::update::https {

namespace {

using Clock = std::chrono::steady_clock;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) base::panic("libcurl could not start");
  });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// What the callbacks of one request share.
struct Transfer {
  const HttpsClient* client = nullptr;
  CURL* easy = nullptr;
  const BodySink* sink = nullptr;
  std::uint64_t byte_limit = 0;
  std::uint64_t received = 0;
  bool over_limit = false;
  std::string sink_failure;
  std::string timeout_failure;
  // Phase timing for the per-phase limits: a head is awaited from the
  // moment a request goes out on a connection (again after each redirect).
  std::optional<Clock::time_point> head_started;
  std::optional<Clock::time_point> body_started;
};

int on_request_ready(void* user, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.head_started = Clock::now();
  transfer.body_started.reset();
  return CURL_PREREQFUNC_OK;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    // Informational heads and redirects are followed by another head.
    const bool final_head = status >= 200 && !(status >= 300 && status < 400);
    if (final_head) transfer.body_started = Clock::now();
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::uint64_t room = transfer.byte_limit - transfer.received;
  const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(room, length));
  if (taken > 0) {
    transfer.received += taken;
    auto delivered = (*transfer.sink)(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), taken));
    if (!delivered) {
      transfer.sink_failure = std::move(delivered).error();
      return 0;
    }
  }
  if (taken < length) {
    transfer.over_limit = true;
    return 0;
  }
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  const HttpsClient& client = *transfer.client;
  const auto now = Clock::now();
  if (transfer.body_started) {
    if (client.body_limit && now - *transfer.body_started > *client.body_limit) {
      transfer.timeout_failure =
          fmt::format("the body did not arrive within {} seconds",
                      std::chrono::duration_cast<std::chrono::seconds>(*client.body_limit).count());
      return 1;
    }
  } else if (transfer.head_started) {
    if (client.head_limit && now - *transfer.head_started > *client.head_limit) {
      transfer.timeout_failure =
          fmt::format("the response head did not arrive within {} seconds",
                      std::chrono::duration_cast<std::chrono::seconds>(*client.head_limit).count());
      return 1;
    }
  }
  return 0;
}

std::string client_failure_text(CURLcode code, const char* detail) {
  if (detail[0] != '\0') return detail;
  return curl_easy_strerror(code);
}

}  // namespace

ReleaseClients build_release_clients(const config::ReleaseVersion& version,
                                     const std::filesystem::path& trust_roots) {
  using std::chrono::seconds;
  const std::string agent = "tarvo2-recomp/" + config::version_text(version);
  ReleaseClients clients;
  clients.metadata.user_agent = agent;
  clients.metadata.trust_roots = trust_roots;
  clients.metadata.overall_limit = seconds(20);
  clients.package.user_agent = agent;
  clients.package.trust_roots = trust_roots;
  clients.package.connect_limit = seconds(15);
  clients.package.head_limit = seconds(30);
  clients.package.body_limit = seconds(1800);
  return clients;
}

base::Result<void, RequestFailure> get_streamed(const HttpsClient& client,
                                                const std::string& address,
                                                std::uint64_t byte_limit, const BodySink& sink) {
  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return base::Err(RequestFailure{{}, "the HTTPS client could not be created"});
  CURL* e = easy.get();

  Transfer transfer;
  transfer.client = &client;
  transfer.easy = e;
  transfer.sink = &sink;
  transfer.byte_limit = byte_limit;
  char detail[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(e, CURLOPT_URL, address.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, client.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 65536L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
  if (!client.trust_roots.empty()) {
    // The given authorities are the only ones trusted.
    curl_easy_setopt(e, CURLOPT_CAINFO, client.trust_roots.c_str());
    curl_easy_setopt(e, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  }
  if (client.overall_limit) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(client.overall_limit->count()));
  }
  if (client.connect_limit) {
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(client.connect_limit->count()));
  }
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, on_request_ready);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(e);
  if (!transfer.sink_failure.empty()) {
    return base::Err(RequestFailure{std::move(transfer.sink_failure), {}});
  }
  if (transfer.over_limit) {
    return base::Err(
        RequestFailure{{}, fmt::format("the body is larger than {} bytes", byte_limit)});
  }
  if (!transfer.timeout_failure.empty()) {
    return base::Err(RequestFailure{{}, std::move(transfer.timeout_failure)});
  }
  if (code != CURLE_OK) return base::Err(RequestFailure{{}, client_failure_text(code, detail)});
  return base::Ok{};
}

base::Result<std::vector<std::uint8_t>, std::string> fetch_capped(const HttpsClient& client,
                                                                  const std::string& address,
                                                                  std::uint64_t cap) {
  std::vector<std::uint8_t> body;
  const BodySink keep = [&body](std::span<const std::uint8_t> piece) -> base::Result<void, std::string> {
    body.insert(body.end(), piece.begin(), piece.end());
    return base::Ok{};
  };
  auto fetched = get_streamed(client, address, cap, keep);
  if (!fetched) return base::Err(address + ": " + fetched.error().client_failure);
  return body;
}

}  // namespace tarvo2::update::https
