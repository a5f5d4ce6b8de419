#pragma once

// A list of banned IP addresses with a name for each, kept in step with an
// operator file that the server rewrites after each change and rereads when
// someone edits it by hand.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-net/src/json/flat_json.hpp"
#include "lib/tarvo2-net/src/server/operator_files.hpp"
#include "lib/tarvo2-platform/src/files/atomic_file.hpp"

namespace tarvo2::net::server {

inline constexpr std::size_t kMaxBanFileBytes = 4 * 1024 * 1024;
// Beyond this many entries a list takes no more, from the file or the panel.
inline constexpr std::size_t kMaxBanEntries = 65536;

// An IPv4 or IPv6 address without a port. Addresses order IPv4 first, then
// by numeric value within a family.
struct IpAddress {
  bool is_v6 = false;
  // IPv4 in the first four bytes (network order), the rest zero.
  std::array<std::uint8_t, 16> bytes{};

  static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return IpAddress{false, {a, b, c, d}};
  }
  auto operator<=>(const IpAddress&) const = default;
};

// ::ffff:a.b.c.d becomes a.b.c.d; every other address is itself.
IpAddress fold_ip_address(const IpAddress& address);
// Dotted-decimal IPv4 (no leading zeros) or IPv6 text, without port,
// brackets or zone; not folded.
std::optional<IpAddress> parse_ip_address(std::string_view text);
// Dotted decimal, or the canonical IPv6 text (lower case, the longest run of
// two or more zero groups shortened, the first of equal runs).
std::string ip_address_text(const IpAddress& address);

// The text as a JSON string: tab, LF, CR, quote and backslash escaped by
// letter, other controls as \u00XX, everything else as it is.
std::string quote_json_string(std::string_view text);

using BanSaveResult = base::Result<void, platform::files::FileWriteError>;

class BanList {
 public:
  BanList() = default;
  explicit BanList(std::filesystem::path path) : path_(std::move(path)) {}

  bool contains(const IpAddress& address) const;
  // (false, success) when the address is already listed: its name stays and
  // nothing is written. A full list adds nothing and gives an error.
  std::pair<bool, BanSaveResult> add(const IpAddress& address, std::string_view name);
  // The removed name and the save's result, or none when not listed.
  std::optional<std::pair<std::string, BanSaveResult>> lift(const IpAddress& address);
  // Writes the whole list through a temporary file and a rename, so a
  // failed save leaves the previous file whole. A failed save keeps the
  // change in memory.
  BanSaveResult save();
  // Rereads the file if it changed since it was last read or written, and
  // gives the line for the server log, if any.
  std::optional<std::string> refresh();

  const std::map<IpAddress, std::string>& entries() const { return entries_; }
  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  std::optional<std::filesystem::path> path_;
  std::optional<FileStamp> stamp_;
  std::map<IpAddress, std::string> entries_;
};

// The entries a ban file's members give, and how many members name no IP
// address (or come past the entry cap).
struct LoadedBans {
  std::map<IpAddress, std::string> entries;
  std::size_t passed_over = 0;
};
LoadedBans parse_ban_file(const std::vector<json::FlatJsonEntry>& members);

// The file's text for a list.
std::string ban_file_text(const std::map<IpAddress, std::string>& entries);

}  // namespace tarvo2::net::server
