#include "lib/tarvo2-formats/src/cac_parts/cac_record.hpp"

#include <algorithm>
#include <utility>

#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo2::formats::cac_parts {

using base::Err;
using base::Result;

namespace {

constexpr std::size_t kOwnedAreaSize = kCacOwnedSlotCapacity * kCacPartIdSize;  // 96000

base::ErrValue<CacPayloadError> fail(const char* text) { return Err(CacPayloadError{text}); }

// Reads of the record: every short read is "truncated CAC data".
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : reader_(bytes) {}

  Result<std::uint32_t, CacPayloadError> u32() { return check(reader_.read_u32_be()); }
  Result<std::uint64_t, CacPayloadError> u64() { return check(reader_.read_u64_be()); }
  Result<std::uint8_t, CacPayloadError> u8() { return check(reader_.read_u8()); }
  Result<std::span<const std::uint8_t>, CacPayloadError> bytes(std::size_t n) {
    return check(reader_.read_bytes(n));
  }
  Result<PartId, CacPayloadError> part_id() {
    PartId id{};
    for (auto& w : id) w = TARVO2_TRY(u64());
    return id;
  }
  std::size_t remaining() const { return reader_.remaining(); }
  std::span<const std::uint8_t> rest() const {
    return reader_.data().subspan(reader_.position());
  }

 private:
  template <typename T>
  static Result<T, CacPayloadError> check(Result<T, base::ReadError> r) {
    if (!r) return fail("truncated CAC data");
    return *r;
  }
  base::ByteReader reader_;
};

void put_be(std::vector<std::uint8_t>& out, std::uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_id(std::vector<std::uint8_t>& out, const PartId& id) {
  put_be(out, id[0], 8);
  put_be(out, id[1], 8);
}

// The outfits' end inside the closet, after checking the closet's versions.
Result<std::size_t, CacPayloadError> closet_outfits_end(std::span<const std::uint8_t> closet) {
  if (closet.size() < 4) return fail("truncated u32");
  if (base::load_u32_be(closet, 0) != kClosetVersion) return fail("unsupported closet version");
  if (closet.size() < 16) return fail("truncated u32");
  const std::uint64_t outfits = base::load_u32_be(closet, 12);
  if (outfits * kOutfitSize > closet.size() - 16) return fail("truncated closet");
  for (std::uint64_t i = 0; i < outfits; ++i) {
    if (base::load_u32_be(closet, 16 + i * kOutfitSize) != kOutfitVersion)
      return fail("unsupported outfit version");
  }
  return static_cast<std::size_t>(16 + outfits * kOutfitSize);
}

}  // namespace

std::size_t owned_part_count(const CacRecord& record) {
  std::size_t n = 0;
  for (const auto& list : record.owned_parts) n += list.size();
  return n;
}

Result<CacRecord, CacPayloadError> decode_cac_record(std::span<const std::uint8_t> bytes) {
  Cursor in(bytes);
  if (TARVO2_TRY(in.u32()) != kCacRecordVersion) return fail("unsupported CACRecord version");
  const std::uint32_t size_a = TARVO2_TRY(in.u32());
  if (TARVO2_TRY(in.u32()) != kRecipeDataVersion) return fail("unsupported RecipeData version");
  const std::uint32_t size_b = TARVO2_TRY(in.u32());
  if (size_a != size_b || size_b > kMaxCacRecipeSize) return fail("invalid CAC recipe size");

  CacRecord r;
  const auto recipe = TARVO2_TRY(in.bytes(size_b));
  r.recipe.assign(recipe.begin(), recipe.end());
  for (auto& w : r.words) w = TARVO2_TRY(in.u32());
  r.flag = TARVO2_TRY(in.u8());
  const auto block = TARVO2_TRY(in.bytes(kCacOpaqueBlockSize));
  r.opaque_block.assign(block.begin(), block.end());
  r.word = TARVO2_TRY(in.u32());
  for (auto& id : r.part_slots) id = TARVO2_TRY(in.part_id());

  std::size_t total = 0;
  for (auto& list : r.owned_parts) {
    const std::uint32_t count = TARVO2_TRY(in.u32());
    if (__builtin_add_overflow(total, std::size_t{count}, &total))
      return fail("owned part count overflow");
    if (total > kCacOwnedSlotCapacity) return fail("CAC owned parts exceed native capacity");
    // The capacity check bounds the list before it is allocated.
    list.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) list.push_back(TARVO2_TRY(in.part_id()));
  }
  const auto unused = TARVO2_TRY(in.bytes(kOwnedAreaSize - kCacPartIdSize * total));
  r.unused_slots.assign(unused.begin(), unused.end());
  for (auto& v : r.values) v = TARVO2_TRY(in.u64());
  const auto tail = TARVO2_TRY(in.bytes(r.opaque_tail.size()));
  std::copy(tail.begin(), tail.end(), r.opaque_tail.begin());
  if (in.remaining() < 16) return fail("missing CAC closet/customizations");
  const auto closet = in.rest();
  r.closet.assign(closet.begin(), closet.end());
  return r;
}

Result<std::vector<std::uint8_t>, CacPayloadError> encode_cac_record(const CacRecord& r) {
  const std::size_t owned = owned_part_count(r);
  if (owned >= kCacOwnedSlotCapacity || r.recipe.size() > kMaxCacRecipeSize ||
      r.opaque_block.size() != kCacOpaqueBlockSize)
    return fail("CAC record exceeds native capacity");
  if (r.unused_slots.size() != kOwnedAreaSize - kCacPartIdSize * owned)
    return fail("owned part edits require rebuilding native unused slots");

  std::vector<std::uint8_t> out;
  out.reserve(111737 + r.recipe.size() + r.closet.size());
  put_be(out, kCacRecordVersion, 4);
  put_be(out, r.recipe.size(), 4);
  put_be(out, kRecipeDataVersion, 4);
  put_be(out, r.recipe.size(), 4);
  out.insert(out.end(), r.recipe.begin(), r.recipe.end());
  for (const auto w : r.words) put_be(out, w, 4);
  out.push_back(r.flag);
  out.insert(out.end(), r.opaque_block.begin(), r.opaque_block.end());
  put_be(out, r.word, 4);
  for (const auto& id : r.part_slots) put_id(out, id);
  for (const auto& list : r.owned_parts) {
    put_be(out, list.size(), 4);
    for (const auto& id : list) put_id(out, id);
  }
  out.insert(out.end(), r.unused_slots.begin(), r.unused_slots.end());
  for (const auto v : r.values) put_be(out, v, 8);
  out.insert(out.end(), r.opaque_tail.begin(), r.opaque_tail.end());
  out.insert(out.end(), r.closet.begin(), r.closet.end());
  return out;
}

CacRecord new_cac_record(std::vector<std::uint8_t> recipe, const std::array<std::uint32_t, 9>& words,
                         std::uint8_t flag, const PartId& empty_id,
                         std::vector<std::uint8_t> closet) {
  CacRecord r;
  r.recipe = std::move(recipe);
  r.words = words;
  r.flag = flag;
  r.opaque_block.assign(kCacOpaqueBlockSize, 0);
  r.part_slots.fill(empty_id);
  r.values.fill(~std::uint64_t{0});
  r.closet = std::move(closet);
  rebuild_unused_slots(r, empty_id).value();
  return r;
}

Result<void, CacPayloadError> rebuild_unused_slots(CacRecord& r, const PartId& empty_id) {
  const std::size_t owned = owned_part_count(r);
  if (owned >= kCacOwnedSlotCapacity) return fail("CAC owned parts exceed native capacity");
  std::vector<std::uint8_t> unused;
  unused.reserve(kOwnedAreaSize - kCacPartIdSize * owned);
  for (std::size_t i = owned; i < kCacOwnedSlotCapacity; ++i) put_id(unused, empty_id);
  r.unused_slots = std::move(unused);
  return base::Ok();
}

Result<std::span<const std::uint8_t>, CacPayloadError> read_closet(const CacRecord& r) {
  const std::size_t end = TARVO2_TRY(closet_outfits_end(r.closet));
  return std::span<const std::uint8_t>(r.closet).subspan(end);
}

Result<void, CacPayloadError> replace_customizations(CacRecord& r,
                                                     std::span<const std::uint8_t> bytes) {
  const std::size_t end = TARVO2_TRY(closet_outfits_end(r.closet));
  // Built apart first: `bytes` may be a view of the closet itself.
  std::vector<std::uint8_t> closet(r.closet.begin(), r.closet.begin() + static_cast<std::ptrdiff_t>(end));
  closet.insert(closet.end(), bytes.begin(), bytes.end());
  r.closet = std::move(closet);
  return base::Ok();
}

}  // namespace tarvo2::formats::cac_parts
