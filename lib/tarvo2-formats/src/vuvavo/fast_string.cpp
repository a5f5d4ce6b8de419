#include "lib/tarvo2-formats/src/vuvavo/fast_string.hpp"

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::formats::vuvavo {

namespace {

using K = VuvavoErrorKind;

constexpr std::uint32_t kPowers[6] = {79235168u, 2085136u, 54872u, 1444u, 38u, 1u};

template <std::size_t N>
VuvavoResult<std::array<std::uint32_t, N>> read_words(std::span<const std::uint8_t> bytes,
                                                      std::size_t offset) {
  std::array<std::uint32_t, N> words{};
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t at = offset + 4 * i;
    if (at < offset || at > bytes.size() || bytes.size() - at < 4) {
      return vuvavo_err(K::kTruncated, at, 4);
    }
    words[i] = base::load_u32_be(bytes, at);
  }
  return words;
}

template <std::size_t N>
VuvavoResult<std::vector<std::string>> read_array(std::span<const std::uint8_t> bytes,
                                                  std::size_t offset, std::uint64_t count) {
  constexpr std::uint64_t kSize = 4 * N;
  if (count > UINT64_MAX / kSize) return vuvavo_err(K::kIntegerOverflow);
  const std::uint64_t table = count * kSize;
  if (offset > UINT64_MAX - table) return vuvavo_err(K::kIntegerOverflow);
  if (offset + table > bytes.size()) return vuvavo_err(K::kTruncated, offset, table);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    auto words = TARVO2_TRY(read_words<N>(bytes, offset + static_cast<std::size_t>(i * kSize)));
    names.push_back(TARVO2_TRY(decode_fast_string_words(words)));
  }
  return names;
}

template <std::size_t N>
VuvavoResult<std::array<std::uint32_t, N>> pack(std::string_view text) {
  constexpr std::size_t kCapacity = 6 * N;
  if (text.size() > kCapacity) return vuvavo_err(K::kFastStringTooLong, text.size(), kCapacity);
  std::array<std::uint32_t, N> words{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    const auto digit = base38_char_code(byte);
    if (!digit) return vuvavo_err(K::kInvalidFastStringCharacter, byte);
    words[i / 6] += *digit * kPowers[i % 6];
  }
  return words;
}

}  // namespace

std::optional<std::uint8_t> base38_char_code(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') return static_cast<std::uint8_t>(byte - 47);
  if (byte >= 'A' && byte <= 'Z') return static_cast<std::uint8_t>(byte - 54);
  if (byte >= 'a' && byte <= 'z') return static_cast<std::uint8_t>(byte - 86);
  if (byte == '_') return std::uint8_t{37};
  return std::nullopt;
}

char fast_string_digit_char(std::uint32_t digit) {
  if (digit >= 1 && digit <= 10) return static_cast<char>('0' + (digit - 1));
  if (digit >= 11 && digit <= 36) return static_cast<char>('a' + (digit - 11));
  if (digit == 37) return '_';
  base::panic(
      "internal error: entered unreachable code: base-38 digit is validated before conversion");
}

VuvavoResult<std::array<std::uint8_t, 6>> split_fast_string_word(std::uint32_t word) {
  if (word > kMaxFastStringWord) return vuvavo_err(K::kInvalidFastStringWord, word);
  std::array<std::uint8_t, 6> digits{};
  for (std::size_t i = 0; i < 6; ++i) {
    digits[i] = static_cast<std::uint8_t>(word / kPowers[i]);
    word %= kPowers[i];
  }
  return digits;
}

VuvavoResult<std::string> decode_fast_string_words(std::span<const std::uint32_t> words) {
  std::string text;
  text.reserve(6 * words.size());
  bool padding = false;
  for (const std::uint32_t word : words) {
    const auto digits = TARVO2_TRY(split_fast_string_word(word));
    for (std::size_t i = 0; i < 6; ++i) {
      const std::uint8_t d = digits[i];
      if (d == 0) {
        for (std::size_t j = i + 1; j < 6; ++j) {
          if (digits[j] != 0) {
            return vuvavo_err(K::kNonCanonicalFastString,
                              std::vector<std::uint64_t>(words.begin(), words.end()));
          }
        }
        padding = true;
        break;
      }
      if (i == 0 && padding) {
        return vuvavo_err(K::kNonCanonicalFastString,
                          std::vector<std::uint64_t>(words.begin(), words.end()));
      }
      text.push_back(fast_string_digit_char(d));
    }
  }
  return text;
}

VuvavoResult<std::string> decode_fast_string30(const FastString30& words) {
  return decode_fast_string_words(words);
}

VuvavoResult<std::string> decode_fast_string36(const FastString36& words) {
  return decode_fast_string_words(words);
}

VuvavoResult<FastString30> read_fast_string30(std::span<const std::uint8_t> bytes,
                                              std::size_t offset) {
  return read_words<5>(bytes, offset);
}

VuvavoResult<FastString36> read_fast_string36(std::span<const std::uint8_t> bytes,
                                              std::size_t offset) {
  return read_words<6>(bytes, offset);
}

VuvavoResult<std::vector<std::string>> read_fast_string30_array(std::span<const std::uint8_t> bytes,
                                                                std::size_t offset,
                                                                std::uint64_t count) {
  return read_array<5>(bytes, offset, count);
}

VuvavoResult<std::vector<std::string>> read_fast_string36_array(std::span<const std::uint8_t> bytes,
                                                                std::size_t offset,
                                                                std::uint64_t count) {
  return read_array<6>(bytes, offset, count);
}

VuvavoResult<FastString30> pack_fast_string30(std::string_view text) { return pack<5>(text); }

VuvavoResult<FastString36> pack_fast_string36(std::string_view text) { return pack<6>(text); }

}  // namespace tarvo2::formats::vuvavo
