#include "lib/tarvo2-net/src/server/operator_files.hpp"

#include <algorithm>
#include <span>
#include <system_error>
#include <utility>

#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-base/src/white_space.hpp"
#include "lib/tarvo2-net/src/crypto/hmac.hpp"
#include "lib/tarvo2-net/src/json/flat_json.hpp"
#include "lib/tarvo2-net/src/server/text_rules.hpp"
#include "lib/tarvo2-platform/src/files/host_file.hpp"
#include "lib/tarvo2-platform/src/process/process.hpp"

namespace tarvo2::net::server {
namespace fs = std::filesystem;
using platform::files::IoError;
using platform::files::IoErrorKind;

namespace {

crypto::Bytes bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool is_existing_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);  // follows links
}

// "+8080" with white space around: the port, or none.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!base::is_valid_utf8(text)) return std::nullopt;
  text = base::trim_white_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool is_key_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::optional<FileStamp> read_file_stamp(const fs::path& path) {
  std::error_code ec;
  const fs::file_time_type time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return FileStamp{static_cast<std::int64_t>(time.time_since_epoch().count()),
                   static_cast<std::uint64_t>(size)};
}

base::Result<std::string, IoError> read_text_file(const fs::path& path, std::size_t max_bytes) {
  auto file = TARVO2_TRY(platform::files::HostFile::open_read(path.string()));
  const IoError too_large{IoErrorKind::kInvalidData,
                          "file is larger than " + std::to_string(max_bytes) + " bytes"};
  const std::uint64_t length = TARVO2_TRY(file.length());
  if (length > max_bytes) return base::Err(too_large);
  // The file may grow between the length and the reads: stop one byte past
  // the cap to notice.
  std::string text;
  text.reserve(static_cast<std::size_t>(length));
  std::array<std::uint8_t, 16 * 1024> chunk{};
  for (;;) {
    const std::size_t got = TARVO2_TRY(file.read(chunk));
    if (got == 0) break;
    text.append(reinterpret_cast<const char*>(chunk.data()), got);
    if (text.size() > max_bytes) return base::Err(too_large);
  }
  if (!base::is_valid_utf8(text)) {
    return base::Err(IoError{IoErrorKind::kInvalidData, "stream did not contain valid UTF-8"});
  }
  return text;
}

std::string path_text(const fs::path& path) {
  return base::decode_utf8_lossy(path.string());
}

fs::path choose_operator_file(std::string_view name, const std::optional<fs::path>& exe_dir,
                              const std::optional<fs::path>& work_dir) {
  std::optional<fs::path> a;
  std::optional<fs::path> b;
  if (exe_dir) a = *exe_dir / name;
  if (work_dir) b = *work_dir / name;
  if (a && b) {
    if (is_existing_file(*a)) return *a;
    if (is_existing_file(*b)) return *b;
    return *a;
  }
  if (a) return *a;
  if (b) return *b;
  return fs::path(name);
}

fs::path resolve_operator_file(std::string_view name) {
  std::optional<fs::path> exe_dir;
  if (const auto exe = platform::process::current_executable_path();
      exe && exe->has_parent_path()) {
    exe_dir = exe->parent_path();
  }
  std::optional<fs::path> work_dir;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) work_dir = std::move(cwd);
  return choose_operator_file(name, exe_dir, work_dir);
}

fs::path server_files_dir() {
  const fs::path parent = resolve_operator_file("server-config.json").parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

base::Result<ServerConfig, std::string> read_server_config(const fs::path& path) {
  auto text = read_text_file(path, kMaxServerConfigBytes);
  if (!text) {
    if (text.error().kind == IoErrorKind::kNotFound) return ServerConfig{};
    return base::Err(path_text(path) + " could not be read: " + text.error().message());
  }
  auto config = parse_server_config(*text);
  if (!config) return base::Err(path_text(path) + config.error());
  return *config;
}

base::Result<ServerConfig, std::string> parse_server_config(std::string_view text) {
  const auto members = json::parse_net_json(text);
  if (!members) return base::Err(std::string(" does not read as a JSON object"));
  const auto member =
      std::find_if(members->begin(), members->end(),
                   [](const json::FlatJsonEntry& e) { return e.key == "moderation_panel_port"; });
  if (member == members->end()) return ServerConfig{};
  std::optional<std::uint16_t> port;
  if (member->kind != json::FlatJsonKind::kOther) port = parse_port(member->value);
  if (!port) {
    return base::Err(std::string(": moderation_panel_port is not a port from 1 to 65535"));
  }
  return ServerConfig{port};
}

base::Result<ModerationKeyDigest, std::string> check_moderation_key_text(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  text = base::trim_white_space(text);
  if (text.size() < kMinModerationKeyBytes || text.size() > kMaxModerationKeyBytes) {
    return base::Err("a key holds " + std::to_string(kMinModerationKeyBytes) + " to " +
                     std::to_string(kMaxModerationKeyBytes) + " characters");
  }
  if (!std::all_of(text.begin(), text.end(), is_key_byte)) {
    return base::Err(std::string("a key holds only letters, digits, -, _, . and ~"));
  }
  return crypto::sha256(bytes_of(text));
}

base::Result<ModerationKeyDigest, std::string> read_moderation_key(const fs::path& path) {
  auto text = read_text_file(path, kMaxModerationKeyFileBytes);
  if (!text) return base::Err(path_text(path) + " could not be read: " + text.error().message());
  auto digest = check_moderation_key_text(*text);
  // The key's text is not left lying in freed memory.
  crypto::wipe(
      std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text->data()), text->size()));
  if (!digest) return base::Err(path_text(path) + ": " + digest.error());
  return *digest;
}

bool moderation_key_matches(const ModerationKeyDigest& digest, std::string_view presented) {
  const crypto::Sha256Digest presented_digest = crypto::sha256(bytes_of(presented));
  return crypto::equal_in_constant_time(digest, presented_digest);
}

std::vector<std::string> parse_word_list(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < text.size() && words.size() < kMaxListedWords) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // The text is valid UTF-8 and a line ends only at an LF, so each line
    // is valid UTF-8 too; a CR before the LF is trimmed as white space.
    line = base::trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;
    std::string form = screening_form(line);
    if (form.size() >= 2) words.push_back(std::move(form));
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

void WordList::reload_if_changed() {
  if (!path_) return;
  const std::optional<FileStamp> stamp = read_file_stamp(*path_);
  if (!stamp) {
    if (!stamp_) return;
    stamp_.reset();
  } else {
    if (stamp_ == stamp) return;
    stamp_ = stamp;
  }
  words_.clear();
  auto text = read_text_file(*path_, kMaxWordListBytes);
  if (text) words_ = parse_word_list(*text);
}

}  // namespace tarvo2::net::server
