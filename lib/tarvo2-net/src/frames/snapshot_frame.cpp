#include "lib/tarvo2-net/src/frames/snapshot_frame.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

namespace tarvo2::net::frames {

using base::Err;
using base::Ok;
using codec::BitContext;
using codec::ComponentModels;
using codec::IntegerModel;
using Quaternion = std::array<std::int32_t, 4>;

namespace {

constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();

constexpr std::array<std::uint32_t, kMaxWordList> kZeroWords{};

// ctx(a, b): the bit length of |a - b|, capped at 7; picks one model of a
// group of eight, so that values far from their prediction do not disturb
// the statistics of values close to it.
unsigned ctx_of(std::int32_t a, std::int32_t b) {
  const std::int64_t d = static_cast<std::int64_t>(a) - b;
  const auto m = static_cast<std::uint64_t>(d < 0 ? -d : d);
  return std::min(static_cast<unsigned>(std::bit_width(m)), 7u);
}

base::Result<std::int32_t, FrameError> add_delta(std::int32_t prediction, std::int64_t delta) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(static_cast<std::int64_t>(prediction), delta, &sum) ||
      sum < std::numeric_limits<std::int32_t>::min() ||
      sum > std::numeric_limits<std::int32_t>::max()) {
    return Err(FrameError("value out of range"));
  }
  return static_cast<std::int32_t>(sum);
}

// The encoder and the decoder walk the same field order through one
// template, so that they cannot drift apart. Every operation takes the value
// to send (ignored when decoding) and gives back the value coded (the
// decoded one when decoding); `store` writes only into a decoded snapshot.
class FrameWriter {
 public:
  static constexpr bool kDecoding = false;
  explicit FrameWriter(codec::RangeEncoder& encoder) : enc_(encoder) {}

  unsigned bit(BitContext& ctx, bool value) {
    codec::encode_bit(enc_, ctx, value ? 1u : 0u);
    return value ? 1u : 0u;
  }
  std::uint64_t length(IntegerModel& model, std::uint64_t n) {
    codec::encode_unsigned(enc_, model, n);
    return n;
  }
  base::Result<std::uint32_t, FrameError> tick(IntegerModel& model, std::uint32_t previous,
                                               std::uint32_t tick) {
    // 1 to 2^32: a step of 0 cannot occur.
    codec::encode_magnitude(enc_, model, std::uint64_t{tick - previous - 1u} + 1u);
    return tick;
  }
  base::Result<std::int32_t, FrameError> delta(IntegerModel& model, std::int32_t prediction,
                                               std::int32_t value) {
    codec::encode_signed(enc_, model, static_cast<std::int64_t>(value) - prediction);
    return value;
  }
  base::Result<Quaternion, FrameError> quaternion(const Quaternion& value,
                                                  const Quaternion& reference,
                                                  const Quaternion& context,
                                                  ComponentModels& models, IntegerModel& largest,
                                                  std::int64_t norm) {
    codec::encode_unit_quaternion(enc_, value, reference, context, models, largest, norm);
    return value;
  }
  base::Result<void, FrameError> changed_words(std::span<const std::uint32_t> reference,
                                               std::span<const std::uint32_t> words,
                                               IntegerModel& count, IntegerModel& gap) {
    codec::encode_changed_words(enc_, words, reference, count, gap);
    return Ok{};
  }

 private:
  codec::RangeEncoder& enc_;
};

class FrameReader {
 public:
  static constexpr bool kDecoding = true;
  explicit FrameReader(codec::RangeDecoder& decoder) : dec_(decoder) {}

  unsigned bit(BitContext& ctx, bool) { return codec::decode_bit(dec_, ctx); }
  std::uint64_t length(IntegerModel& model, std::uint64_t) {
    return codec::decode_unsigned(dec_, model);
  }
  base::Result<std::uint32_t, FrameError> tick(IntegerModel& model, std::uint32_t previous,
                                               std::uint32_t) {
    const std::uint64_t m = codec::decode_magnitude(dec_, model);
    if (m == kAllOnes) {
      (void)codec::decode_direct_bits(dec_, 1);
      return Err(FrameError("tick gap"));
    }
    if (m - 1 >= (std::uint64_t{1} << 32)) return Err(FrameError("tick gap"));
    return static_cast<std::uint32_t>(previous + m);
  }
  base::Result<std::int32_t, FrameError> delta(IntegerModel& model, std::int32_t prediction,
                                               std::int32_t) {
    const std::int64_t d = TARVO2_TRY(codec::decode_signed(dec_, model));
    return add_delta(prediction, d);
  }
  base::Result<Quaternion, FrameError> quaternion(const Quaternion&, const Quaternion& reference,
                                                  const Quaternion& context,
                                                  ComponentModels& models, IntegerModel& largest,
                                                  std::int64_t norm) {
    return codec::decode_unit_quaternion(dec_, reference, context, models, largest, norm);
  }
  base::Result<void, FrameError> changed_words(std::span<const std::uint32_t> reference,
                                               std::span<std::uint32_t> words, IntegerModel& count,
                                               IntegerModel& gap) {
    return codec::decode_changed_words(dec_, reference, words, count, gap);
  }

 private:
  codec::RangeDecoder& dec_;
};

void store(std::int32_t& field, std::int32_t value) {
  field = value;
}
void store(const std::int32_t&, std::int32_t) {}
void store(std::uint32_t& field, std::uint32_t value) {
  field = value;
}
void store(const std::uint32_t&, std::uint32_t) {}

template <typename T>
void resize_list(std::vector<T>& list, std::size_t n) {
  list.resize(n);
}
template <typename T>
void resize_list(const std::vector<T>&, std::size_t) {}

// A value as its difference from the prediction, with the model of the
// group picked by how far the context lies from the prediction.
template <typename Coder, typename Field>
base::Result<void, FrameError> code_delta(Coder& c, ComponentModels& group, std::int32_t prediction,
                                          std::int32_t context, Field& field) {
  store(field, TARVO2_TRY(c.delta(group[ctx_of(context, prediction)], prediction, field)));
  return Ok{};
}

// A list length: a same-length bit when there is a reference list, then
// the length itself unless it matched.
template <typename Coder>
base::Result<std::size_t, FrameError> code_length(Coder& c, FrameModels& m, std::size_t n,
                                                  std::optional<std::size_t> reference,
                                                  std::size_t limit) {
  std::uint64_t coded = 0;
  if (reference && c.bit(m.same_length, n == *reference) == 1) {
    coded = *reference;
  } else {
    if (!Coder::kDecoding && n > limit) return Err(FrameError("count out of range"));
    coded = c.length(m.list_length, n);
  }
  if (coded > limit) return Err(FrameError("count out of range"));
  return static_cast<std::size_t>(coded);
}

template <typename Coder, typename Words>
base::Result<void, FrameError> code_word_list(Coder& c, FrameModels& m, Words& words,
                                              const std::vector<std::uint32_t>* reference,
                                              std::size_t limit, IntegerModel& count,
                                              IntegerModel& gap) {
  const std::size_t r = reference ? reference->size() : 0;
  const std::size_t n = TARVO2_TRY(code_length(c, m, words.size(), r, limit));
  resize_list(words, n);
  const std::span<const std::uint32_t> ref =
      reference && n == r ? std::span<const std::uint32_t>(*reference)
                          : std::span<const std::uint32_t>(kZeroWords).first(n);
  return c.changed_words(ref, words, count, gap);
}

std::array<std::int32_t, 8> motion_values(const QuantizedSnapshot& s) {
  return {s.orientation[0], s.orientation[1], s.orientation[2], s.orientation[3],
          s.position[0],    s.position[1],    s.position[2],    s.scalar};
}

template <typename Coder, typename Transform>
base::Result<void, FrameError> code_transform(Coder& c, FrameModels& m, Transform& t,
                                              const PoseTransform& prediction,
                                              const PoseTransform& context) {
  for (std::size_t v = 0; v < 4; ++v) {
    TARVO2_TRY(code_delta(c, m.transform_scale, prediction[v], context[v], t[v]));
  }
  const Quaternion q = TARVO2_TRY(c.quaternion(
      {t[4], t[5], t[6], t[7]}, {prediction[4], prediction[5], prediction[6], prediction[7]},
      {context[4], context[5], context[6], context[7]}, m.transform_rotation, m.rotation_largest,
      1024));
  for (std::size_t v = 0; v < 4; ++v) store(t[4 + v], q[v]);
  for (std::size_t v = 8; v < 12; ++v) {
    TARVO2_TRY(code_delta(c, m.transform_translation, prediction[v], context[v], t[v]));
  }
  return Ok{};
}

template <typename Coder, typename Block>
base::Result<void, FrameError> code_pose_block(Coder& c, FrameModels& m, Block& b,
                                               std::uint32_t tick, const RollingReferences& refs) {
  const PoseBlock* p2 = refs.r2.block;
  // R3 only ever extends R2.
  const PoseBlock* p3 = p2 ? refs.r3.block : nullptr;
  const auto size_of = [](const PoseBlock* p, auto member) -> std::optional<std::size_t> {
    if (!p) return std::nullopt;
    return (p->*member).size();
  };

  // Transforms.
  std::size_t n =
      TARVO2_TRY(code_length(c, m, b.pose_transforms.size(),
                             size_of(p2, &PoseBlock::pose_transforms), kMaxPoseTransforms));
  resize_list(b.pose_transforms, n);
  const std::vector<PoseTransform>* pt =
      p2 && p2->pose_transforms.size() == n ? &p2->pose_transforms : nullptr;
  const std::vector<PoseTransform>* qt =
      pt && p3 && p3->pose_transforms.size() == n ? &p3->pose_transforms : nullptr;
  for (std::size_t j = 0; j < n; ++j) {
    PoseTransform prediction = kDefaultPoseTransform;
    PoseTransform context = kDefaultPoseTransform;
    if (pt) {
      prediction = context = (*pt)[j];
      if (qt) {
        for (std::size_t v = 0; v < 12; ++v) {
          prediction[v] =
              extrapolate_value(tick, (*pt)[j][v], refs.r2.tick, (*qt)[j][v], refs.r3.tick);
        }
      }
    }
    TARVO2_TRY(code_transform(c, m, b.pose_transforms[j], prediction, context));
  }

  // Scalars.
  for (std::size_t k = 0; k < 4; ++k) {
    const std::int32_t prediction = p2 ? p2->pose_scalars[k] : 0;
    const std::int32_t context = p3 ? p3->pose_scalars[k] : prediction;
    TARVO2_TRY(code_delta(c, m.pose_scalars, prediction, context, b.pose_scalars[k]));
  }

  // Pose values.
  n = TARVO2_TRY(code_length(c, m, b.pose_values.size(), size_of(p2, &PoseBlock::pose_values),
                             kMaxPoseValues));
  resize_list(b.pose_values, n);
  const bool same_p2 = p2 && p2->pose_values.size() == n;
  const bool same_p3 = p3 && p3->pose_values.size() == n;
  for (std::size_t k = 0; k < n; ++k) {
    const std::int32_t prediction = same_p2 ? p2->pose_values[k] : 0;
    const std::int32_t context = same_p3 ? p3->pose_values[k] : prediction;
    TARVO2_TRY(code_delta(c, m.pose_values, prediction, context, b.pose_values[k]));
  }

  // Mixed values.
  n = TARVO2_TRY(code_length(c, m, b.mixed_values.size(), size_of(p2, &PoseBlock::mixed_values),
                             kMaxMixedValues));
  resize_list(b.mixed_values, n);
  const std::vector<std::int32_t>* pm =
      p2 && p2->mixed_values.size() == n ? &p2->mixed_values : nullptr;
  const std::vector<std::int32_t>* qm =
      pm && p3 && p3->mixed_values.size() == n ? &p3->mixed_values : nullptr;
  const auto predict = [&](std::size_t k) -> std::int32_t {
    if (!pm) return 0;
    if (!qm) return (*pm)[k];
    return extrapolate_value(tick, (*pm)[k], refs.r2.tick, (*qm)[k], refs.r3.tick);
  };
  const auto context_of = [&](std::size_t k) -> std::int32_t { return pm ? (*pm)[k] : 0; };
  const auto code_entry = [&](std::size_t k) -> base::Result<void, FrameError> {
    return code_delta(c, m.mixed_values, predict(k), context_of(k), b.mixed_values[k]);
  };
  if (n == 8) {
    // Entries 3 to 6 are a unit quaternion at 16384.
    for (const std::size_t k : {0u, 1u, 2u, 7u}) TARVO2_TRY(code_entry(k));
    const Quaternion q = TARVO2_TRY(
        c.quaternion({b.mixed_values[3], b.mixed_values[4], b.mixed_values[5], b.mixed_values[6]},
                     {predict(3), predict(4), predict(5), predict(6)},
                     {context_of(3), context_of(4), context_of(5), context_of(6)}, m.mixed_rotation,
                     m.mixed_largest, 16384));
    for (std::size_t v = 0; v < 4; ++v) store(b.mixed_values[3 + v], q[v]);
  } else {
    for (std::size_t k = 0; k < n; ++k) TARVO2_TRY(code_entry(k));
  }
  return Ok{};
}

template <typename Coder, typename Snapshot>
base::Result<void, FrameError> code_snapshot(Coder& c, FrameModels& m, Snapshot& s,
                                             const QuantizedSnapshot* previous,
                                             RollingReferences& refs) {
  if (previous) store(s.tick, TARVO2_TRY(c.tick(m.tick_step, previous->tick, s.tick)));

  // Motion: from nothing, held at R0, or extrapolated from R1 through R0.
  std::array<std::int32_t, 8> prediction{};
  std::array<std::int32_t, 8> context{};
  if (refs.r0) {
    prediction = context = motion_values(*refs.r0);
    if (refs.r1) {
      const std::array<std::int32_t, 8> older = motion_values(*refs.r1);
      for (std::size_t k = 0; k < 8; ++k) {
        prediction[k] =
            extrapolate_value(s.tick, context[k], refs.r0->tick, older[k], refs.r1->tick);
      }
    }
  }
  const Quaternion q = TARVO2_TRY(
      c.quaternion(s.orientation, {prediction[0], prediction[1], prediction[2], prediction[3]},
                   {context[0], context[1], context[2], context[3]}, m.orientation,
                   m.orientation_largest, 32768));
  for (std::size_t k = 0; k < 4; ++k) store(s.orientation[k], q[k]);
  for (std::size_t k = 0; k < 3; ++k) {
    TARVO2_TRY(code_delta(c, m.position, prediction[4 + k], context[4 + k], s.position[k]));
  }
  TARVO2_TRY(code_delta(c, m.scalar, prediction[7], context[7], s.scalar));

  static constexpr std::array<std::uint32_t, 12> kZeroState{};
  TARVO2_TRY(c.changed_words(refs.r0 ? refs.r0->state_words : kZeroState, s.state_words,
                             m.state_count, m.state_gap));
  TARVO2_TRY(code_word_list(c, m, s.word_list, refs.r0 ? &refs.r0->word_list : nullptr,
                            kMaxWordList, m.word_count, m.word_gap));
  TARVO2_TRY(code_word_list(c, m, s.short_word_list, refs.r0 ? &refs.r0->short_word_list : nullptr,
                            kMaxShortWordList, m.short_word_count, m.short_word_gap));

  if (c.bit(m.pose_block, s.pose_block != nullptr) == 1) {
    if constexpr (Coder::kDecoding) {
      PoseBlock block;
      TARVO2_TRY(code_pose_block(c, m, block, s.tick, refs));
      s.pose_block = std::make_shared<const PoseBlock>(std::move(block));
    } else {
      TARVO2_TRY(code_pose_block(c, m, *s.pose_block, s.tick, refs));
    }
  }
  advance_frame_references(refs, s);
  return Ok{};
}

template <typename Coder, typename Snapshot>
base::Result<void, FrameError> code_frame(Coder& c, std::span<Snapshot> snapshots,
                                          const FrameReferences& references) {
  // About 18 KB of models: kept off the stack of the network thread.
  const auto models = std::make_unique<FrameModels>();
  RollingReferences refs = rolling_references(references);
  const QuantizedSnapshot* previous = nullptr;
  for (Snapshot& s : snapshots) {
    TARVO2_TRY(code_snapshot(c, *models, s, previous, refs));
    previous = &s;
  }
  return Ok{};
}

}  // namespace

bool same_snapshot(const QuantizedSnapshot& a, const QuantizedSnapshot& b) {
  const bool same_pose = a.pose_block == b.pose_block ||
                         (a.pose_block && b.pose_block && *a.pose_block == *b.pose_block);
  return same_pose && a.word_list == b.word_list && a.short_word_list == b.short_word_list &&
         a.state_words == b.state_words && a.tick == b.tick && a.orientation == b.orientation &&
         a.position == b.position && a.scalar == b.scalar;
}

std::int32_t extrapolate_value(std::uint32_t t, std::int32_t v0, std::uint32_t t0, std::int32_t v1,
                               std::uint32_t t1) {
  const auto dt = static_cast<std::int64_t>(static_cast<std::uint32_t>(t - t0));
  const std::uint32_t raw_span = t0 - t1;
  const std::int64_t span = raw_span == 0 ? 1 : static_cast<std::int64_t>(raw_span);
  const std::int64_t change = static_cast<std::int64_t>(v0) - v1;
  std::int64_t p = 0;
  if (__builtin_mul_overflow(dt, change, &p)) p = change > 0 ? kMax64 : kMin64;
  if (__builtin_add_overflow(p, span / 2, &p)) p = kMax64;
  std::int64_t q = p / span;
  if (p % span != 0 && p < 0) --q;  // towards minus infinity
  std::int64_t r = 0;
  if (__builtin_add_overflow(static_cast<std::int64_t>(v0), q, &r)) r = q > 0 ? kMax64 : kMin64;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      r, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

RollingReferences rolling_references(const FrameReferences& references) {
  RollingReferences refs;
  refs.r0 = references.snapshots[0];
  refs.r1 = references.snapshots[1];
  for (std::size_t k = 2; k < 4; ++k) {
    const QuantizedSnapshot* s = references.snapshots[k];
    PoseReference& r = k == 2 ? refs.r2 : refs.r3;
    if (s && s->pose_block) r = PoseReference{s->tick, s->pose_block.get()};
  }
  return refs;
}

void advance_frame_references(RollingReferences& references, const QuantizedSnapshot& coded) {
  references.r1 = references.r0;
  references.r0 = &coded;
  if (coded.pose_block) {
    references.r3 = references.r2;
    references.r2 = PoseReference{coded.tick, coded.pose_block.get()};
  }
}

base::Result<void, FrameError> encode_snapshot_frame(codec::RangeEncoder& encoder,
                                                     std::span<const QuantizedSnapshot> snapshots,
                                                     const FrameReferences& references) {
  FrameWriter writer(encoder);
  return code_frame(writer, snapshots, references);
}

base::Result<void, FrameError> decode_snapshot_frame(codec::RangeDecoder& decoder,
                                                     std::span<QuantizedSnapshot> snapshots,
                                                     const FrameReferences& references) {
  FrameReader reader(decoder);
  return code_frame(reader, snapshots, references);
}

std::optional<SnapshotFrame> pack_snapshot_frame(std::span<const QuantizedSnapshot> snapshots,
                                                 const FrameReferences& references) {
  if (snapshots.empty() || snapshots.size() > kMaxFrameSnapshots) return std::nullopt;
  for (std::size_t i = 1; i < snapshots.size(); ++i) {
    if (!tick_older(snapshots[i - 1].tick, snapshots[i].tick)) return std::nullopt;
  }
  codec::RangeEncoder encoder;
  if (!encode_snapshot_frame(encoder, snapshots, references)) return std::nullopt;
  SnapshotFrame frame;
  frame.payload = codec::flush_range_encoder(encoder);
  for (std::size_t k = 0; k < 4; ++k) {
    if (const QuantizedSnapshot* r = references.snapshots[k]) frame.references[k] = r->tick;
  }
  frame.first_tick = snapshots.front().tick;
  frame.count = static_cast<std::uint8_t>(snapshots.size());
  return frame;
}

base::Result<std::vector<QuantizedSnapshot>, FrameError> unpack_snapshot_frame(
    const SnapshotFrame& frame, const FrameReferences& references) {
  if (frame.count == 0 || frame.count > kMaxFrameSnapshots) return Err(FrameError("run length"));
  std::vector<QuantizedSnapshot> snapshots(frame.count);
  snapshots.front().tick = frame.first_tick;
  codec::RangeDecoder decoder(frame.payload);
  TARVO2_TRY(decode_snapshot_frame(decoder, snapshots, references));
  return snapshots;
}

std::string format_malformed_message(std::string_view reason) {
  std::string text = "malformed online message: ";
  text += reason;
  return text;
}

}  // namespace tarvo2::net::frames
