#include "lib/tarvo2-net/src/server/ban_list.hpp"

#include <algorithm>
#include <system_error>

#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-base/src/white_space.hpp"
#include "lib/tarvo2-net/src/json/flat_json.hpp"
#include "lib/tarvo2-platform/src/sockets/socket_address.hpp"

namespace tarvo2::net::server {
namespace fs = std::filesystem;

IpAddress fold_ip_address(const IpAddress& address) {
  if (!address.is_v6) return address;
  const auto& b = address.bytes;
  const bool mapped =
      std::all_of(b.begin(), b.begin() + 10, [](std::uint8_t x) { return x == 0; }) &&
      b[10] == 0xFF && b[11] == 0xFF;
  if (!mapped) return address;
  return IpAddress::v4(b[12], b[13], b[14], b[15]);
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  // The host's parser stops at a NUL, which would let "1.2.3.4\0junk" pass.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (const auto v4 = platform::sockets::parse_ipv4(text)) return IpAddress{false, v4->ip};
  if (const auto v6 = platform::sockets::parse_ipv6(text)) return IpAddress{true, v6->ip};
  return std::nullopt;
}

std::string ip_address_text(const IpAddress& address) {
  const auto& b = address.bytes;
  if (!address.is_v6) {
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
  }
  std::array<unsigned, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i) groups[i] = (unsigned{b[2 * i]} << 8) | b[2 * i + 1];
  // The longest run of zero groups, the first of equal ones; a single zero
  // group is never shortened.
  std::size_t best_start = 8;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > best_length) best_start = i, best_length = j - i;
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      i += best_length - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (groups[i] >> shift) & 0xF;
      if (digit == 0 && !started && shift != 0) continue;
      started = true;
      out += kHex[digit];
    }
  }
  return out;
}

std::string quote_json_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (static_cast<std::uint8_t>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string ban_file_text(const std::map<IpAddress, std::string>& entries) {
  if (entries.empty()) return "{}\n";
  std::string text = "{\n";
  std::size_t left = entries.size();
  for (const auto& [address, name] : entries) {
    text += "  " + quote_json_string(ip_address_text(address)) + ": " + quote_json_string(name);
    text += --left > 0 ? ",\n" : "\n";
  }
  text += "}\n";
  return text;
}

LoadedBans parse_ban_file(const std::vector<json::FlatJsonEntry>& members) {
  LoadedBans loaded;
  for (const json::FlatJsonEntry& member : members) {
    // A \u escape may decode to a lone surrogate, which trimming must not see.
    const auto address = base::is_valid_utf8(member.key)
                             ? parse_ip_address(base::trim_white_space(member.key))
                             : std::nullopt;
    if (!address) {
      ++loaded.passed_over;
      continue;
    }
    const IpAddress key = fold_ip_address(*address);
    std::string name = member.kind == json::FlatJsonKind::kString ? member.value : std::string();
    if (const auto found = loaded.entries.find(key); found != loaded.entries.end()) {
      found->second = std::move(name);
    } else if (loaded.entries.size() < kMaxBanEntries) {
      loaded.entries.emplace(key, std::move(name));
    } else {
      ++loaded.passed_over;
    }
  }
  return loaded;
}

bool BanList::contains(const IpAddress& address) const {
  if (entries_.empty()) return false;
  return entries_.contains(fold_ip_address(address));
}

std::pair<bool, BanSaveResult> BanList::add(const IpAddress& address, std::string_view name) {
  const IpAddress key = fold_ip_address(address);
  if (entries_.contains(key)) return {false, base::Ok{}};
  if (entries_.size() >= kMaxBanEntries) {
    return {false,
            base::Err(platform::files::FileWriteError{
                path_.value_or(fs::path()), std::make_error_code(std::errc::file_too_large)})};
  }
  entries_.emplace(key, std::string(name));
  return {true, save()};
}

std::optional<std::pair<std::string, BanSaveResult>> BanList::lift(const IpAddress& address) {
  const auto found = entries_.find(fold_ip_address(address));
  if (found == entries_.end()) return std::nullopt;
  std::string name = std::move(found->second);
  entries_.erase(found);
  return std::pair<std::string, BanSaveResult>{std::move(name), save()};
}

BanSaveResult BanList::save() {
  if (!path_) return base::Ok{};
  TARVO2_TRY(platform::files::write_file_atomically(*path_, ban_file_text(entries_)));
  // Our own write is not an edit to reread.
  stamp_ = read_file_stamp(*path_);
  return base::Ok{};
}

std::optional<std::string> BanList::refresh() {
  if (!path_) return std::nullopt;
  const std::string where = path_text(*path_);
  const std::optional<FileStamp> stamp = read_file_stamp(*path_);
  if (!stamp) {
    // A file this list never saw does not lift bans by being absent.
    if (!stamp_) return std::nullopt;
    stamp_.reset();
    if (entries_.empty()) return std::nullopt;
    entries_.clear();
    return where + " is gone: its bans are lifted";
  }
  if (stamp_ == stamp) return std::nullopt;
  // Set first, so an unreadable file is tried again only once it changes.
  stamp_ = stamp;

  const auto text = read_text_file(*path_, kMaxBanFileBytes);
  const auto members = text ? json::parse_net_json(*text) : std::nullopt;
  if (!members) {
    return where + " does not read as a JSON object of \"address\": \"name\" pairs: the " +
           std::to_string(entries_.size()) + " bans in force stay";
  }
  auto loaded = parse_ban_file(*members);
  entries_ = std::move(loaded.entries);
  std::string line = where + ": " + std::to_string(entries_.size()) + " bans";
  if (loaded.passed_over > 0) {
    line += " (" + std::to_string(loaded.passed_over) +
            " of its entries name no IP address and are passed over)";
  }
  return line;
}

}  // namespace tarvo2::net::server
