#include "lib/tarvo2-formats/src/cac_parts/cac_backend.hpp"

#include <utility>

#include "lib/tarvo2-base/src/byte_hash.hpp"
#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo2::formats::cac_parts {

using base::Err;
using base::Result;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::size_t kSectionHeaderSize = 16;

static_assert(base::fold33(0xFFFFFFFFU, "CACBackEnd::Data",
                           [](char c) { return static_cast<std::uint8_t>(c); }) ==
              kCacBackendSectionTag);

base::ErrValue<CacPayloadError> fail(const char* text) { return Err(CacPayloadError{text}); }

// One tuple of the section's content: its data and where the next begins.
struct Tuple {
  std::span<const std::uint8_t> data;
  std::size_t next = 0;
};

Result<Tuple, CacPayloadError> tuple_at(std::span<const std::uint8_t> content, std::size_t at) {
  const base::ByteReader in(content);
  const auto length = in.read_u32_be_at(at);
  if (!length) return fail(length.error().overflows() ? "size overflow" : "truncated CAC data");
  const auto data = in.read_bytes_at(at + 4, *length);
  if (!data) return fail(data.error().overflows() ? "size overflow" : "truncated CAC data");
  return Tuple{*data, at + 4 + *length};
}

// The content after the header, once the version and the valid-flag tuple
// have been checked; `flag` is the first tuple.
struct Opened {
  std::span<const std::uint8_t> content;
  Tuple flag;
};

Result<Opened, CacPayloadError> open_section(std::span<const std::uint8_t> section) {
  if (section.size() < 8) return fail("truncated u32");
  if (base::load_u32_be(section, 4) != kCacBackendVersion)
    return fail("unsupported CAC backend version");
  const auto content =
      section.size() > kSectionHeaderSize ? section.subspan(kSectionHeaderSize) : section.last(0);
  const Tuple flag = TARVO2_TRY(tuple_at(content, 0));
  if (flag.data.size() != 1) return fail("invalid CAC valid tuple");
  return Opened{content, flag};
}

}  // namespace

Result<std::optional<CacRecord>, CacPayloadError> read_cac_backend_section(
    std::span<const std::uint8_t> section) {
  const Opened s = TARVO2_TRY(open_section(section));
  if (s.flag.data[0] == 0) return std::optional<CacRecord>{};
  const Tuple record = TARVO2_TRY(tuple_at(s.content, s.flag.next));
  return std::optional<CacRecord>(TARVO2_TRY(decode_cac_record(record.data)));
}

Result<std::vector<Bytes>, CacPayloadError> rewrite_cac_backend_tuples(
    std::span<const std::uint8_t> section, Bytes record) {
  const Opened s = TARVO2_TRY(open_section(section));
  std::size_t at = s.flag.next;
  if (s.flag.data[0] != 0) at = TARVO2_TRY(tuple_at(s.content, at)).next;
  std::vector<Bytes> tuples;
  tuples.push_back({1});
  tuples.push_back(std::move(record));
  for (;;) {
    const Tuple t = TARVO2_TRY(tuple_at(s.content, at));
    if (t.data.empty()) break;
    tuples.emplace_back(t.data.begin(), t.data.end());
    at = t.next;
  }
  return tuples;
}

std::vector<Bytes> new_cac_backend_tuples(Bytes record) {
  std::vector<Bytes> tuples;
  tuples.push_back({1});
  tuples.push_back(std::move(record));
  tuples.push_back({0, 0, 0, 2});
  for (int group = 0; group < 4; ++group) {
    tuples.emplace_back(0x15000, 0);
    tuples.emplace_back(4, 0);
    tuples.emplace_back(256, 0);
  }
  return tuples;
}

}  // namespace tarvo2::formats::cac_parts
