#include "lib/tarvo2-formats/src/vlorex/vlorex.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace tarvo2::formats::vlorex {

namespace {

using base::Err;

// Room past the logical end of the output buffer, so that the copy loops may
// write whole 16-byte blocks past the end of a run; it is cut off at the end.
constexpr std::size_t kSlack = 32;

// No command yields more than 257 output bytes per input byte it consumes
// (a 4-byte command with a 1028-byte run), so an input of n bytes can never
// unpack to more than 257 * n. A hostile header may declare up to 4 GiB: the
// buffer is allocated at once only up to kEagerOutput (or 8 times the input)
// and otherwise grows as output is really produced, never past either bound.
// Every check still compares against the declared size.
constexpr std::uint64_t kMaxOutputPerInputByte = 257;
constexpr std::uint64_t kEagerOutput = 64u << 20;

template <typename Variant>
base::ErrValue<VlorexError> fail(Variant v) {
  return Err(VlorexError{std::move(v)});
}

// Copies `run` bytes that start `distance` bytes back from `dst`. The result
// is that of a byte-by-byte copy: when the distance is shorter than the run,
// the copy reads bytes it has just written and repeats the pattern. Blocks
// are copied whenever every byte of a block's source was written before the
// block (distance at least the block size); may write up to 15 bytes past
// the run, into space that later commands or the slack overwrite.
inline void copy_back_reference(std::uint8_t* dst, std::size_t distance, std::size_t run) {
  const std::uint8_t* src = dst - distance;
  if (distance >= 16) {
    std::uint8_t* const end = dst + run;
    do {
      std::memcpy(dst, src, 16);
      dst += 16;
      src += 16;
    } while (dst < end);
  } else if (distance == 1) {
    std::memset(dst, *src, run);
  } else if (distance >= 8) {
    std::uint8_t* const end = dst + run;
    do {
      std::memcpy(dst, src, 8);
      dst += 8;
      src += 8;
    } while (dst < end);
  } else {
    for (std::size_t i = 0; i < run; ++i) dst[i] = src[i];
  }
}

// Makes room for output up to `need` (which the checks have kept within
// `bound`); returns the buffer's new start.
[[gnu::noinline]] std::uint8_t* grow_output(std::vector<std::uint8_t>& out, std::uint64_t need,
                                            std::uint64_t bound, std::uint64_t& limit) {
  limit = std::min(bound, std::max(need, limit * 2));
  out.resize(static_cast<std::size_t>(limit) + kSlack);
  return out.data();
}

}  // namespace

std::string VlorexError::message() const {
  struct Visitor {
    std::string operator()(const TruncatedHeader&) const { return "TruncatedHeader"; }
    std::string operator()(const InvalidSignature& e) const {
      return fmt::format("InvalidSignature({})", e.signature);
    }
    std::string operator()(const TruncatedInput&) const { return "TruncatedInput"; }
    std::string operator()(const InvalidBackReference& e) const {
      return fmt::format("InvalidBackReference {{ distance: {}, output_len: {} }}", e.distance,
                         e.output_len);
    }
    std::string operator()(const OutputTooLarge& e) const {
      return fmt::format("OutputTooLarge {{ declared: {}, actual: {} }}", e.declared, e.actual);
    }
    std::string operator()(const SizeMismatch& e) const {
      return fmt::format("SizeMismatch {{ declared: {}, actual: {} }}", e.declared, e.actual);
    }
  };
  return std::visit(Visitor{}, value);
}

bool has_vlorex_signature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && (bytes[0] & 0x3E) == 0x10 && bytes[1] == 0xFB;
}

base::Result<std::vector<std::uint8_t>, VlorexError> decompress_packed_entry(
    std::span<const std::uint8_t> input) {
  const std::uint8_t* const in = input.data();
  const std::size_t n = input.size();
  if (n < 2) return fail(VlorexError::TruncatedHeader{});
  if (!has_vlorex_signature(input)) {
    return fail(VlorexError::InvalidSignature{static_cast<std::uint16_t>((in[0] << 8) | in[1])});
  }

  const std::size_t width = (in[0] & 0x80) != 0 ? 4 : 3;
  // A packed-size field may precede the unpacked size; nothing checks it.
  const std::size_t size_at = (in[0] & 0x01) != 0 ? 2 + width : 2;
  const std::size_t header_end = size_at + width;
  if (n < header_end) return fail(VlorexError::TruncatedHeader{});
  std::uint64_t declared = 0;
  for (std::size_t i = 0; i < width; ++i) declared = (declared << 8) | in[size_at + i];

  const std::uint64_t body = n - header_end;
  const std::uint64_t reachable =
      body > std::numeric_limits<std::uint64_t>::max() / kMaxOutputPerInputByte
          ? std::numeric_limits<std::uint64_t>::max()
          : body * kMaxOutputPerInputByte;
  const std::uint64_t bound = std::min(declared, reachable);
  std::uint64_t limit = std::min(bound, std::max(kEagerOutput, body * 8));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(limit) + kSlack);
  std::uint8_t* o = out.data();
  std::size_t ip = header_end;
  std::uint64_t op = 0;
  for (;;) {
    if (ip >= n) return fail(VlorexError::TruncatedInput{});
    const unsigned c = in[ip];
    std::size_t literals = 0;
    std::size_t distance = 0;
    std::size_t run = 0;
    std::size_t command_len = 0;
    if (c < 0x80) {
      if (n - ip < 2) return fail(VlorexError::TruncatedInput{});
      const unsigned b1 = in[ip + 1];
      literals = c & 0x03;
      distance = ((c & 0x60u) << 3) + b1 + 1;
      run = ((c >> 2) & 0x07u) + 3;
      command_len = 2;
    } else if (c < 0xC0) {
      if (n - ip < 3) return fail(VlorexError::TruncatedInput{});
      const unsigned b1 = in[ip + 1];
      const unsigned b2 = in[ip + 2];
      literals = b1 >> 6;
      distance = ((b1 & 0x3Fu) << 8) + b2 + 1;
      run = (c & 0x3Fu) + 4;
      command_len = 3;
    } else if (c < 0xE0) {
      if (n - ip < 4) return fail(VlorexError::TruncatedInput{});
      const unsigned b1 = in[ip + 1];
      const unsigned b2 = in[ip + 2];
      const unsigned b3 = in[ip + 3];
      literals = c & 0x03;
      distance = ((c & 0x10u) << 12) + (b1 << 8) + b2 + 1;
      run = ((c & 0x0Cu) << 6) + b3 + 5;
      command_len = 4;
    } else {
      // A literal run (0xE0 to 0xFB) or the stop command with up to 3
      // literals (0xFC to 0xFF).
      const bool stop = c >= 0xFC;
      literals = stop ? (c & 0x03) : ((c & 0x1Fu) << 2) + 4;
      ++ip;
      if (n - ip < literals) return fail(VlorexError::TruncatedInput{});
      if (op + literals > declared) {
        return fail(VlorexError::OutputTooLarge{declared, op + literals});
      }
      if (op + literals > limit) [[unlikely]]
        o = grow_output(out, op + literals, bound, limit);
      std::memcpy(o + op, in + ip, literals);
      op += literals;
      ip += literals;
      if (stop) {
        if (op != declared) return fail(VlorexError::SizeMismatch{declared, op});
        out.resize(static_cast<std::size_t>(op));
        return out;
      }
      continue;
    }

    ip += command_len;
    if (n - ip < literals) return fail(VlorexError::TruncatedInput{});
    if (op + literals > declared) {
      return fail(VlorexError::OutputTooLarge{declared, op + literals});
    }
    if (op + literals > limit) [[unlikely]]
      o = grow_output(out, op + literals, bound, limit);
    // At most three literals: one 4-byte copy when the input has the bytes
    // (the output always has the slack).
    if (n - ip >= 4) {
      std::memcpy(o + op, in + ip, 4);
    } else {
      std::memcpy(o + op, in + ip, literals);
    }
    op += literals;
    ip += literals;
    if (distance > op) return fail(VlorexError::InvalidBackReference{distance, op});
    if (op + run > declared) return fail(VlorexError::OutputTooLarge{declared, op + run});
    if (op + run > limit) [[unlikely]]
      o = grow_output(out, op + run, bound, limit);
    copy_back_reference(o + op, distance, run);
    op += run;
  }
}

}  // namespace tarvo2::formats::vlorex