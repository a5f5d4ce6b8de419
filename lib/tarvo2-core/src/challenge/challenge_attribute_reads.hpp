#pragma once

// Typed reads of the challenge attribute database: a found attribute turned
// into the position of its value (inline, in the collection's layout record,
// in the class's static record or behind a pointer slot), and the value read
// as text, bytes, key pairs, blobs or array counts. Stored numbers are
// big-endian; callers decode `element_size` bytes at the located position.
//
// Every read reports absence (a missing record, an unresolvable pointer, a
// value that does not fit its block, a text without terminator or not UTF-8)
// as none or 0, never as an error. Texts and blobs are views of the shared
// immutable blocks and live as long as the database; only the byte copies,
// the visit and the value-string lists allocate.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/tarvo2-core/src/challenge/challenge_attribute_database.hpp"

namespace tarvo2::core::challenge {

// A pointer slot at `offset` of a copied value and the text it leads to.
struct ChallengeValueString {
  std::uint32_t offset = 0;
  std::string text;
  bool operator==(const ChallengeValueString&) const = default;
};

// Receives a whole value from visit_challenge_attribute; each call's result
// is handed back by the visit.
class ChallengeAttributeVisitor {
 public:
  virtual ~ChallengeAttributeVisitor() = default;
  // An inline value that is a text.
  virtual std::uint64_t visit_text(std::string_view text) = 0;
  // An inline value that is not a text: its four bytes as stored, the first
  // stored byte in the lowest 8 bits.
  virtual std::uint64_t visit_word(std::uint32_t word) = 0;
  // A stored scalar: a copy of its `element_size` bytes.
  virtual std::uint64_t visit_bytes(std::vector<std::uint8_t> bytes,
                                    std::vector<ChallengeValueString> strings) = 0;
  // An array: count x element size bytes of elements.
  virtual std::uint64_t visit_array(std::uint16_t count, std::uint16_t element_size,
                                    std::vector<std::uint8_t> bytes,
                                    std::vector<ChallengeValueString> strings) = 0;
};

struct ChallengeVisitResult {
  bool found = false;
  std::uint64_t result = 0;
  bool operator==(const ChallengeVisitResult&) const = default;
};

std::optional<ChallengeDataLocation> resolve_challenge_attribute_storage(
    const ChallengeAttributeHandle& handle, std::optional<ChallengeDataLocation> layout);

// Element `index` of the value (the index is ignored for a value that is not
// an array).
std::optional<ChallengeDataLocation> locate_challenge_attribute_value(
    const ChallengeAttributeHandle& handle, std::uint32_t index);

std::optional<ChallengeDataLocation> challenge_attribute_array_location(
    const ChallengeAttributeHandle& handle);

// 1 for a scalar; the header's count for an array; 0 when it cannot be read.
std::uint32_t challenge_attribute_count(const ChallengeAttributeHandle& handle);

std::optional<std::string_view> read_challenge_attribute_string(
    const ChallengeAttributeHandle& handle, std::uint32_t index);
std::optional<std::string_view> read_optional_challenge_attribute_string(
    const std::optional<ChallengeAttributeHandle>& handle);
std::optional<std::vector<std::uint8_t>> read_challenge_attribute_bytes(
    const ChallengeAttributeHandle& handle, std::uint32_t index);
// Two big-endian 64-bit keys, usually (class key, collection key).
std::optional<std::pair<std::uint64_t, std::uint64_t>> read_challenge_attribute_key_pair(
    const ChallengeAttributeHandle& handle, std::uint32_t index);
std::optional<std::span<const std::uint8_t>> read_challenge_attribute_blob(
    const ChallengeAttributeHandle& handle);

// The NUL-terminated UTF-8 text that the pointer slot at `at` leads to.
std::optional<std::string_view> challenge_db_string_at(const ChallengeAttributeDatabase& database,
                                                       ChallengeDataLocation at);

// Fields of a collection's layout record; a slot is 4 bytes.
std::uint8_t read_challenge_record_u8(const ChallengeAttributeDatabase& database,
                                      std::uint64_t class_key, std::uint64_t collection_key,
                                      std::uint32_t byte_offset);
std::optional<std::string_view> read_challenge_record_string(
    const ChallengeAttributeDatabase& database, std::uint64_t class_key,
    std::uint64_t collection_key, std::uint32_t slot);
std::uint32_t read_challenge_record_u32(const ChallengeAttributeDatabase& database,
                                        std::uint64_t class_key, std::uint64_t collection_key,
                                        std::uint32_t slot);

ChallengeVisitResult visit_challenge_attribute(const ChallengeAttributeDatabase& database,
                                               std::uint64_t class_key,
                                               std::uint64_t collection_key,
                                               std::uint64_t attribute_key,
                                               ChallengeAttributeVisitor& visitor);

// The texts that the 4-byte slots of a value of `length` bytes lead to.
std::vector<ChallengeValueString> collect_challenge_value_strings(
    const ChallengeAttributeDatabase& database, ChallengeDataLocation start, std::uint32_t length);

}  // namespace tarvo2::core::challenge
