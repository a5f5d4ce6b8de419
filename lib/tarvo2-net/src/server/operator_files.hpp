#pragma once

// The files an operator puts beside the dedicated server: where the server
// looks for them, how each is read and checked, and what of each stays in
// memory. Every reader is capped in size, since a stray large file must not
// stall or exhaust the server.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-platform/src/files/io_error.hpp"

namespace tarvo2::net::server {

inline constexpr std::size_t kMaxServerConfigBytes = 64 * 1024;
// A key is at most 256 bytes; the rest allows for surrounding white space.
inline constexpr std::size_t kMaxModerationKeyFileBytes = 4 * 1024;
inline constexpr std::size_t kMaxWordListBytes = 1024 * 1024;
inline constexpr std::size_t kMaxListedWords = 20000;

inline constexpr std::size_t kMinModerationKeyBytes = 16;
inline constexpr std::size_t kMaxModerationKeyBytes = 256;

// A file as the file system last described it; a changed time or size
// means the file must be read again.
struct FileStamp {
  std::int64_t write_time = 0;  // the file system's own time value
  std::uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of `path` (links followed), or none when it cannot be learned.
std::optional<FileStamp> read_file_stamp(const std::filesystem::path& path);

// The whole file as UTF-8 text, refused when longer than `max_bytes` or not
// valid UTF-8. A missing file gives the kind kNotFound.
base::Result<std::string, platform::files::IoError> read_text_file(
    const std::filesystem::path& path, std::size_t max_bytes);

// A path as it appears in messages: bytes that are not UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// Where an operator file named `name` is taken from: beside the executable
// if it is there, else from the working directory if it is there, else
// beside the executable (where it would be created).
std::filesystem::path resolve_operator_file(std::string_view name);
// The same choice with the two folders given (either may be unknown).
std::filesystem::path choose_operator_file(std::string_view name,
                                           const std::optional<std::filesystem::path>& exe_dir,
                                           const std::optional<std::filesystem::path>& work_dir);

// The folder of the configuration, the key and the ban files.
std::filesystem::path server_files_dir();

struct ServerConfig {
  // The TCP port of the moderation panel and statistics; none: both off.
  std::optional<std::uint16_t> moderation_panel_port;
};

// A missing file is the default configuration; every other failure is the
// message for the server log.
base::Result<ServerConfig, std::string> read_server_config(const std::filesystem::path& path);
// The same for the file's text; the message lacks the path it begins with.
base::Result<ServerConfig, std::string> parse_server_config(std::string_view text);

// Only the digest of the moderation key is kept, never its text.
using ModerationKeyDigest = std::array<std::uint8_t, 32>;

// The key file's digest, or the message for the server log (which never
// holds any part of the key).
base::Result<ModerationKeyDigest, std::string> read_moderation_key(
    const std::filesystem::path& path);
// The digest of a key file's text, or the reason it is no key.
base::Result<ModerationKeyDigest, std::string> check_moderation_key_text(std::string_view text);
// Whether `presented` hashes to `digest`; all 32 bytes are compared whatever
// they hold, so the time taken tells nothing about the stored key.
bool moderation_key_matches(const ModerationKeyDigest& digest, std::string_view presented);

// The listed words that screen nicknames and chat, following their file.
class WordList {
 public:
  WordList() = default;
  explicit WordList(std::filesystem::path path) : path_(std::move(path)) {}

  // Rereads the file when its stamp changed; a file that cannot be read
  // leaves the list empty until it changes again.
  void reload_if_changed();

  // Screening forms, at least 2 letters each, sorted and without repeats.
  const std::vector<std::string>& words() const { return words_; }
  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  std::optional<std::filesystem::path> path_;
  std::optional<FileStamp> stamp_;
  std::vector<std::string> words_;
};

// The words of a word list's text, as the list keeps them.
std::vector<std::string> parse_word_list(std::string_view text);

}  // namespace tarvo2::net::server
